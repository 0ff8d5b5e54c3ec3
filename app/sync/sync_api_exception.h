#pragma once

#include "foundation/app_error.h"

#include <QString>

// A failed call to one of the service's own paths: the HTTP status of a refusal (0 when the
// service could not be reached or the exchange broke off), the message for the user, finished in
// the interface language that was current when the failure was made, and the service's own
// reason code ("detail"), empty when there is none. Its text (what()) is exactly the message.
class SyncApiException : public AppError {
public:
    SyncApiException(int status, const QString &message, QString detail = {})
        : AppError(Kind::network, message, message), m_status(status), m_detail(std::move(detail))
    {
    }

    int status() const { return m_status; }
    const QString &message() const { return userMessage(); }
    // The service's reason code. (AppError::detail(), the text for logs, equals the message here.)
    const QString &detail() const { return m_detail; }

private:
    int m_status;
    QString m_detail;
};

// A failed transfer to or from a pre-signed storage address. Kept apart from SyncApiException
// because the storage's statuses mean nothing about the session: a 401 or 403 from storage must
// never sign the user out or pause sync. status is the storage's answer, 0 when none came;
// timedOut tells a stalled transfer from a broken one; reason says what happened, for logs. Its
// text (what()) is the message, like SyncApiException's.
class StorageTransferException : public AppError {
public:
    StorageTransferException(int status, const QString &message, QString reason, bool timedOut = false)
        : AppError(Kind::network, message, message), m_status(status), m_reason(std::move(reason)), m_timedOut(timedOut)
    {
    }

    int status() const { return m_status; }
    const QString &message() const { return userMessage(); }
    const QString &reason() const { return m_reason; }
    bool timedOut() const { return m_timedOut; }

private:
    int m_status;
    QString m_reason;
    bool m_timedOut;
};
