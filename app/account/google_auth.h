#pragma once

#include "account/google_auth_client.h"
#include "account/google_models.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <variant>

class RemoteSignInConfigService;
class SyncApi;

// What went wrong in a browser sign-in or link, each with a finished text for the user (or the
// service's refusal, which the screen layer words).
enum class GoogleFailure {
    cancelled,
    timeout,
    unavailable,
    network,
    disabled,
    emailExists,
    googleAlreadyRegistered,
    googleAlreadyLinked,
    appleAlreadyLinked,
    accountAlreadyLinked,
    conflict,
    emailUnverified,
    ticketInvalid,
    rateLimited,
    serverBusy,
    reauthFailed,
    failed,
};

struct GoogleFailureInfo {
    GoogleFailure failure = GoogleFailure::failed;
    QString message;  // in the interface language of the moment it was made; empty with a refusal
    std::optional<SyncApiException> refusal = std::nullopt;  // the service's own failure, when that is what to show
};

// A link the service holds until the user confirms it: the provider account's e-mail, and the
// call that confirms it (it fails with the service's failure).
struct GoogleLinkPrepared {
    QString email;
    std::function<QCoro::Task<>()> confirm;
};

// What a sign-in ends in.
struct GoogleSignedIn {
    GoogleSession session;
};
struct GoogleFallback {
    GoogleFailureInfo info;  // go back to e-mail sign-in and show the message
};
struct GoogleSilentEnd {};  // another place has taken the flow over
using GoogleLoginOutcome = std::variant<GoogleSignedIn, GoogleFallback, GoogleSilentEnd>;

// What a link preparation ends in.
struct GoogleLinkReady {
    GoogleLinkPrepared prepared;
};
struct GoogleLinkFailed {
    GoogleFailureInfo info;
};
using GoogleLinkOutcome = std::variant<GoogleLinkReady, GoogleLinkFailed>;

QString googleFailureMessage(GoogleFailure failure);
// A service failure (SyncApiException) by its status and reason code; any other failure reads as
// the network failure.
GoogleFailureInfo googleFailureFromException(const std::exception &error);
// The same for an Apple link and its confirmation.
GoogleFailureInfo appleFailureFromException(const SyncApiException &error);
QString appleFailureMessageFor(const GoogleAuthResult &result);

// Whether a Google entry is offered at all: a usable client and the service's switches, verified,
// allowing it. Unverified switches offer nothing.
bool googleEntryVisible(const GoogleAuthClient *client, const RemoteSignInConfigService *config);
// The same for Apple, which exists only as a browser sign-in.
bool appleWebVisible(const GoogleAuthClient *client, const RemoteSignInConfigService *config);

// Drives one browser sign-in or one link for one provider ("google" or "apple") over a client and
// the service client, and turns every answer into an outcome with a finished text. It keeps no
// state of a flow: the client does. The client and the service client must outlive it; a result
// that arrives after the controller is gone is still returned to its awaiter.
class GoogleLoginController : public QObject {
    Q_OBJECT
public:
    GoogleLoginController(SyncApi *api, GoogleAuthClient *client, QString provider = QStringLiteral("google"),
                          QObject *parent = nullptr);

    SyncApi *api() const { return m_api; }
    GoogleAuthClient *client() const { return m_client; }
    const QString &provider() const { return m_provider; }

    QCoro::Task<GoogleLoginOutcome> login();
    // Finishes the saved login flow with the code typed into the stale-sign-in banner.
    QCoro::Task<GoogleLoginOutcome> resumePending(QString code);
    // Finishes a flow the sign-in screen's recovery obtained.
    QCoro::Task<GoogleLoginOutcome> finishAdopted(GoogleAuthSuccess success);
    // Runs a link flow up to the user's confirmation.
    QCoro::Task<GoogleLinkOutcome> prepareLink(std::optional<QString> password, QString token);
    bool submitManualCode(const QString &code);
    void cancel();
    // For Apple every "Google" in the text reads "Apple".
    QString brand(const QString &text) const;

Q_SIGNALS:
    // At the start and the end of every sign-in or link.
    void changed();

private:
    QCoro::Task<GoogleLoginOutcome> guardLogin(QCoro::Task<GoogleAuthResult> result);
    QCoro::Task<GoogleLoginOutcome> finishLogin(GoogleAuthResult result);
    QCoro::Task<GoogleLinkOutcome> link(std::optional<QString> password, QString token);
    QCoro::Task<GoogleAuthResult> authorize(GoogleAuthIntent intent, std::optional<QString> password,
                                            std::optional<QString> token);
    void notifyChanged(QPointer<GoogleLoginController> self);

    SyncApi *m_api;
    GoogleAuthClient *m_client;
    QString m_provider;
};
