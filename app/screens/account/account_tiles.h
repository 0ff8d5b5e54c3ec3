#pragma once

#include "account/google_auth.h"
#include "widgets/screen_state.h"
#include "widgets/user_flow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Dialogs;
class GoogleAuthClient;
class RemoteSignInConfigService;
class SyncService;
class TimerFactory;

// The account card's rows for the sign-in methods: link or unlink Google, link Apple (Apple has no
// unlink). Each runs the browser flow with the intent to link under the waiting dialog, after the
// user has proved to be the owner: with the account's password, or, for an account without one,
// by a sign-in on this device at most 300 s ago or a fresh browser sign-in to the same e-mail with
// a method the account already has. AccountTiles.qml shows it.
//
// Google is never offered to be unlinked while it is the account's only way to sign in.
class AccountTilesState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(bool googleShown READ googleShown NOTIFY changed)
    Q_PROPERTY(bool googleLinked READ googleLinked NOTIFY changed)
    Q_PROPERTY(QString googleTitle READ googleTitle NOTIFY changed)
    // Whether the row reacts to a tap at all, and whether its flow is running.
    Q_PROPERTY(bool googleInteractive READ googleInteractive NOTIFY changed)
    Q_PROPERTY(bool googleBusy READ googleBusy NOTIFY changed)
    Q_PROPERTY(bool appleShown READ appleShown NOTIFY changed)
    Q_PROPERTY(bool appleLinked READ appleLinked NOTIFY changed)
    Q_PROPERTY(QString appleTitle READ appleTitle NOTIFY changed)
    Q_PROPERTY(bool appleInteractive READ appleInteractive NOTIFY changed)
    Q_PROPERTY(bool appleBusy READ appleBusy NOTIFY changed)
public:
    static constexpr int kToastMs = 2500;

    struct Deps {
        SyncService *service = nullptr;
        Dialogs *dialogs = nullptr;
        Toasts *toasts = nullptr;
        RemoteSignInConfigService *signInConfig = nullptr;
        GoogleAuthClient *googleClient = nullptr;
        GoogleAuthClient *appleClient = nullptr;
        std::shared_ptr<TimerFactory> timers;  // the waiting dialog's; default: the system's
    };

    explicit AccountTilesState(Deps deps, QObject *parent = nullptr);
    ~AccountTilesState() override;

    bool googleShown() const;
    bool googleLinked() const;
    QString googleTitle() const;
    bool googleInteractive() const;
    bool googleBusy() const { return m_googleBusy.isSet(); }
    bool appleShown() const;
    bool appleLinked() const;
    QString appleTitle() const;
    bool appleInteractive() const { return !appleLinked(); }
    bool appleBusy() const { return m_appleBusy.isSet(); }

    // A tap on the Google row: unlink when linked, link otherwise.
    Q_INVOKABLE void tapGoogle();
    // A tap on the Apple row: link (nothing once linked).
    Q_INVOKABLE void tapApple();

    QCoro::Task<> linkGoogleAsync();
    QCoro::Task<> unlinkGoogleAsync();
    QCoro::Task<> linkAppleAsync();

Q_SIGNALS:
    void changed();

private:
    bool lacksPassword() const;
    bool googleIsOnlyMethod() const;
    GoogleAuthClient *clientFor(const QString &provider) const;
    // The owner's proof before a change of the sign-in methods: the password for an account with
    // one; for an account without, a sign-in on this device at most 300 s ago or a fresh browser
    // sign-in with `reauthProvider`. None: the user gave up or the proof failed (already said).
    struct ProofSpec {
        QString title;
        QString passwordMessage;
        QString reauthProvider;
        QString reauthMessage;
        bool recentWithPassword = true;  // a recent sign-in also spares an account with a password
    };
    struct Proof {
        std::optional<QString> password;
    };
    QCoro::Task<std::optional<Proof>> prove(FlowScope &scope, ProofSpec spec);
    // A fresh browser sign-in with `provider` to the account's own e-mail, which renews the session.
    QCoro::Task<bool> reauthenticate(FlowScope &scope, QString provider, QString title, QString message);
    QCoro::Task<GoogleLinkOutcome> prepareLink(FlowScope &scope, GoogleLoginController *controller,
                                               std::optional<QString> password, QString token);
    QCoro::Task<> refreshQuietly();

    Deps m_deps;
    QPointer<SyncService> m_service;
    BusyFlag m_googleBusy;
    BusyFlag m_appleBusy;
    GoogleLoginController *m_google = nullptr;  // made on first use, lives with the rows
};
