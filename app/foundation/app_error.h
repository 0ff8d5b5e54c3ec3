#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

// The one base of every failure the program raises on purpose. The kind tells the screen layer
// how to word it for the user (see the screen layer's message function); the detail is for logs
// and never shown as it is. Where the kind alone is too coarse, a reason names the cause more
// finely (a full disk, a group too deep); each reason belongs to one kind, which it sets. A few
// failures arrive already worded for the user (the service's own messages, for one): they carry
// that text in userMessage(), which then wins over kind and reason.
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

    // Grouped by the kind they belong to (kindOf).
    enum class Reason {
        // storage
        diskFull,      // no space left on the device, or the user's quota is used up
        noPermission,  // the file or its folder may not be read or written by the user
        readOnly,      // the file lies on a file system mounted read-only
        missing,       // the file or a folder on its path is not there
        ioError,       // the device failed, or a cause with no finer name
        // format
        notUtf8,             // a stored text document is not valid UTF-8
        unreadableImage,     // the bytes hold no picture that can be decoded
        itemWithoutAddress,  // the service named no address for one library item's transfer
        // rejected
        attachmentTooBig,       // over the size cap of its attachment kind
        attachmentUnsupported,  // a file type that cannot be attached
        // network
        transfersLeft,   // some library transfers failed; the rest went through
        itemIncomplete,  // one library item's download came short
        // state
        groupDepth,           // a group asked for under a group of the deepest level
        noGroup,              // a phrase saved with no group to go in
        libraryChanged,       // the library changed during its sync, or must be recovered first
        feedbackNeedsSignIn,  // feedback is sent from an account, and nobody is signed in
    };

    static constexpr Kind kindOf(Reason reason)
    {
        switch (reason) {
        case Reason::diskFull:
        case Reason::noPermission:
        case Reason::readOnly:
        case Reason::missing:
        case Reason::ioError:
            return Kind::storage;
        case Reason::notUtf8:
        case Reason::unreadableImage:
        case Reason::itemWithoutAddress:
            return Kind::format;
        case Reason::attachmentTooBig:
        case Reason::attachmentUnsupported:
            return Kind::rejected;
        case Reason::transfersLeft:
        case Reason::itemIncomplete:
            return Kind::network;
        case Reason::groupDepth:
        case Reason::noGroup:
        case Reason::libraryChanged:
        case Reason::feedbackNeedsSignIn:
            return Kind::state;
        }
        return Kind::state;
    }

    AppError(Kind kind, const QString &detail, QString userMessage = {})
        : std::runtime_error(detail.toStdString()), m_kind(kind), m_userMessage(std::move(userMessage))
    {
    }

    // A failure with a finer cause than the kind; the kind is the reason's.
    AppError(Reason reason, const QString &detail)
        : std::runtime_error(detail.toStdString()), m_kind(kindOf(reason)), m_reason(reason)
    {
    }

    Kind kind() const { return m_kind; }
    // The finer cause, or nothing when the kind is all that is known.
    std::optional<Reason> reason() const { return m_reason; }
    QString detail() const { return QString::fromUtf8(what()); }
    // A finished text for the user, or empty when the screen layer words it from the kind.
    const QString &userMessage() const { return m_userMessage; }

private:
    Kind m_kind;
    QString m_userMessage;
    std::optional<Reason> m_reason;
};
