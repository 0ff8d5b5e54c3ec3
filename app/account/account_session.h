#pragma once

#include "account/account_info.h"
#include "account/feedback_item.h"
#include "account/google_models.h"
#include "sync/sync_api_exception.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Clock;
class SharedCompletion;
class SyncApi;

// What the session needs of the sync engine that holds it.
class AccountSessionHost {
public:
    virtual ~AccountSessionHost() = default;
    // A local wipe runs: nothing of the sign-in changes meanwhile.
    virtual bool wiping() const = 0;
    // Writes the state file (and the token with it); the future ends once written.
    virtual QFuture<void> persistSession() = 0;
    // Tells the screens what changed.
    virtual void notifySession() = 0;
    // A sign-in took effect; another account than before (or one after nobody) starts its sync
    // from scratch.
    virtual void sessionStarted(bool sameAccount) = 0;
    // A stored sign-in asks for its first run.
    virtual void syncForSession() = 0;
    // The sign-in was forgotten (sign-out, deletion, expiry, wipe): its sync state goes with it.
    virtual void sessionForgotten() = 0;
    // The service's failure that ended the sign-in by itself, for the screens to show.
    virtual void sessionEndedWith(SyncApiException failure) = 0;
    // Guest mode on: the first-run samples may be seeded now.
    virtual QCoro::Task<> sessionEnteredGuest() = 0;
};

// The cloud sign-in: the account's e-mail, the session token (kept in the system's credential store
// through the state file, never in a file or a log), the account record, guest mode, and the
// account operations screens call. Service failures reach the caller as SyncApiException and
// leave the sign-in as it was.
//
// The sign-in generation grows with every sign-in and every forgetting of one; work that awaited
// the service tests it afterwards and gives up when the sign-in changed meanwhile.
class AccountSession : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kRecentSignInMs = 300'000;

    AccountSession(SyncApi *api, std::shared_ptr<Clock> clock, AccountSessionHost *host, QObject *parent = nullptr);
    ~AccountSession() override;

    const std::optional<QString> &token() const { return m_token; }
    const std::optional<QString> &email() const { return m_email; }
    const std::optional<AccountInfo> &info() const { return m_info; }
    bool guestMode() const { return m_guestMode; }
    int generation() const { return m_generation; }
    SyncApi *api() const { return m_api; }

    // The sign-in as the state file had it.
    void restore(std::optional<QString> email, std::optional<QString> token, bool guestMode,
                 std::optional<AccountInfo> info);

    QCoro::Task<> login(QString email, QString password);
    QCoro::Task<> registerAccount(QString email, QString code, QString password);
    QCoro::Task<> resetPassword(QString email, QString code, QString newPassword);
    QCoro::Task<> sendCode(QString email, bool isReset);
    QCoro::Task<> signInWithGoogle(GoogleSession session);
    // Adopts a token the service issued for the e-mail (any way of signing in ends here).
    QCoro::Task<> signedInAs(QString email, QString token);
    // Guest mode on (seeding the samples first when the gate allows and the store has no group).
    QCoro::Task<> enterGuest();
    // Signed out here at once; the service hears of it last, and its failure is ignored.
    QCoro::Task<> signOut();
    QCoro::Task<> deleteAccount(QString password);
    // Fetches the account record; concurrent calls under one sign-in share one request.
    QCoro::Task<> refreshAccount();
    // Completes once a running refresh ended, whatever its outcome.
    QCoro::Task<> refreshSettled();
    // Signed in on this device at most 300 s ago (a clock set back counts as recent).
    bool recentlySignedIn() const;
    // Signed out, it fails with the reason feedbackNeedsSignIn and sends nothing.
    QCoro::Task<> sendFeedback(QString message);
    QCoro::Task<QList<FeedbackItem>> myFeedback();
    QCoro::Task<> markFeedbackSeen();

    // Forgets the sign-in and the account record here (no service call); the host forgets the
    // sync state with it.
    void clearLogin();

private:
    QCoro::Task<> refreshAccountFor(QString token, int generation);

    SyncApi *m_api;
    std::shared_ptr<Clock> m_clock;
    AccountSessionHost *m_host;

    std::optional<QString> m_token;
    std::optional<QString> m_email;
    std::optional<QDateTime> m_signedInAt;  // not stored: a restart is no recent sign-in
    bool m_guestMode = false;
    std::optional<AccountInfo> m_info;
    int m_generation = 0;
    std::shared_ptr<SharedCompletion> m_refreshing;
    int m_refreshGeneration = 0;
};
