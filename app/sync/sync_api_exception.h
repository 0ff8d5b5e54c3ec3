#pragma once

#include "foundation/app_error.h"

#include <QString>

// A failed call to one of the service's own paths: the HTTP status of a refusal (0 when the
// service could not be reached or the exchange broke off), what went wrong as a code the screen
// layer words, and the service's own reason code ("detail"), empty when there is none. Its text
// (what()) is for logs.
class SyncApiException : public AppError {
public:
    enum class Code {
        // The exchange itself failed (status 0).
        unreachable,         // no connection: refused, closed before the answer, no such host, a proxy
        insecureConnection,  // the TLS handshake failed
        exchangeFailed,      // a time-out, a broken protocol, a reply too large, anything else
        // The service refused, naming its reason.
        invalidEmail,            // "invalid email"
        emailRegistered,         // "email already registered"
        codeTooSoon,             // "please wait before requesting another code"
        codeExpired,             // "code expired or not requested"
        tooManyAttempts,         // "too many attempts, request a new code"
        wrongCode,               // "wrong code"
        wrongCredentials,        // "wrong email or password"
        wrongPassword,           // "wrong password"
        notSignedIn,             // "not signed in"
        tooManyFeedbacks,        // "too many feedbacks, try again later"
        librarySyncClosed,       // "file sync not open yet"
        deleteFailed,            // "delete failed"
        libraryItemDeleted,      // "library item deleted"
        emailTaken,              // "email_taken"
        privateRelayNotAllowed,  // "private_relay_not_allowed"
        passwordAlreadySet,      // "password_already_set"
        emailNotConfigured,      // "email sending is not configured"
        // The service refused for a reason this client does not name.
        invalidInput,  // 422: the input broke one of the service's rules
        refused,       // any other status; worded with the status
    };

    // cause: what the network layer said, for logs.
    SyncApiException(int status, Code code, QString detail = {}, const QString &cause = {});

    int status() const { return m_status; }
    Code code() const { return m_code; }
    // The service's reason code. (AppError::detail(), the text for logs, is what() here.)
    const QString &detail() const { return m_detail; }

private:
    int m_status;
    Code m_code;
    QString m_detail;
};

// A failed transfer to or from a pre-signed storage address. Kept apart from SyncApiException
// because the storage's statuses mean nothing about the session: a 401 or 403 from storage must
// never sign the user out or pause sync. status is the storage's answer, 0 when none came;
// timedOut tells a stalled transfer from a broken one; reason says what happened, for logs, and
// is its text (what()).
class StorageTransferException : public AppError {
public:
    enum class Direction { upload, download };

    StorageTransferException(Direction direction, int status, QString reason, bool timedOut = false)
        : AppError(Kind::network, reason), m_direction(direction), m_status(status), m_reason(std::move(reason)),
          m_timedOut(timedOut)
    {
    }

    Direction direction() const { return m_direction; }
    int status() const { return m_status; }
    const QString &reason() const { return m_reason; }
    bool timedOut() const { return m_timedOut; }

private:
    Direction m_direction;
    int m_status;
    QString m_reason;
    bool m_timedOut;
};
