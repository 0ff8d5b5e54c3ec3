#pragma once

#include <QString>

#include <stdexcept>

// The one base of every failure the program raises on purpose. The kind tells the screen layer
// how to word it for the user (see the screen layer's message function); the detail is for logs
// and never shown as it is. Where the kind alone is too coarse for the user's message, a reason
// names the cause more finely ("groupDepth", "unreadableImage"). A few failures arrive already
// worded for the user (the service's own messages, for one): they carry that text in
// userMessage(), which then wins over kind and reason.
class AppError : public std::runtime_error {
public:
    enum class Kind {
        storage,   // a file could not be read or written (disk full, no permission, I/O error)
        format,    // stored or received data is malformed or of an unknown shape
        rejected,  // the input was refused by a rule (too big, wrong type, a bad name)
        network,   // the service could not be reached or answered with a failure
        platform,  // a desktop facility failed (clipboard, file manager, key grab, keyring)
        state,     // the operation does not fit the current state (not open, already running)
    };

    AppError(Kind kind, const QString &detail, QString userMessage = {})
        : std::runtime_error(detail.toStdString()), m_kind(kind), m_userMessage(std::move(userMessage))
    {
    }

    // The same with a finer cause than the kind.
    static AppError withReason(Kind kind, QString reason, const QString &detail)
    {
        AppError error(kind, detail);
        error.m_reason = std::move(reason);
        return error;
    }

    Kind kind() const { return m_kind; }
    // A short stable name of the cause, or empty.
    const QString &reason() const { return m_reason; }
    QString detail() const { return QString::fromUtf8(what()); }
    // A finished text for the user, or empty when the screen layer words it from the kind.
    const QString &userMessage() const { return m_userMessage; }

private:
    Kind m_kind;
    QString m_userMessage;
    QString m_reason;
};
