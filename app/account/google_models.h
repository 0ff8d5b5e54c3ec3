#pragma once

#include "sync/sync_api_exception.h"

#include <QString>

#include <optional>
#include <variant>

// The records that the service client, the browser sign-in clients, the sign-in controller and
// the sync engine hand each other for a Google or Apple sign-in. Plain values.

// How a client signs in. Every client of this build uses the browser; sdk names a native sign-in
// method that none has.
enum class GoogleAuthMethod { browser, sdk };

// What a flow is for: signing in (or creating the account), or attaching the provider's account
// to the signed-in one.
enum class GoogleAuthIntent { login, link };
// "login" or "link": what the service and the pending-flow file receive.
QString googleAuthIntentName(GoogleAuthIntent intent);
std::optional<GoogleAuthIntent> googleAuthIntentFromName(const QString &name);

enum class GoogleRedeemStatus { signedIn, pendingConfirm, cancelled, failed };

struct GoogleAuthRequest {
    GoogleAuthIntent intent = GoogleAuthIntent::login;
    QString edition = QStringLiteral("global");
    std::optional<QString> token;     // the session token, when linking
    std::optional<QString> password;  // the account password, when linking
};

// A started browser flow: its id and the address of the provider's sign-in page.
struct GoogleWebStart {
    QString flowId;
    QString authUrl;
};

// A finished sign-in. The token is a secret: it is handed on, never shown or logged.
struct GoogleSession {
    QString token;
    QString email;
    bool operator==(const GoogleSession &) const = default;
};

struct GoogleRedeemResponse {
    GoogleRedeemStatus status = GoogleRedeemStatus::failed;
    std::optional<GoogleSession> session;  // for signedIn
    std::optional<QString> email;          // the provider account's e-mail, for pendingConfirm
};

struct GoogleLoginResponse {
    GoogleSession session;
};

// What a browser client answers for one flow.
struct GoogleAuthSuccess {
    QString flowId;
    QString code;  // empty when the flow was claimed after a "ready" probe
    QString appVerifier;
};
struct GoogleAuthCancelled {};
struct GoogleAuthTimedOut {};
struct GoogleAuthNetworkError {};
struct GoogleAuthUnavailable {
    // "edition", "no browser", "claimed", "web flow failed", "google error", "not ready",
    // "no pending flow", "pending flow is not a login flow".
    QString reason;
};
struct GoogleAuthServerError {
    SyncApiException error;
};
using GoogleAuthResult = std::variant<GoogleAuthSuccess, GoogleAuthCancelled, GoogleAuthTimedOut,
                                      GoogleAuthNetworkError, GoogleAuthUnavailable, GoogleAuthServerError>;
