#pragma once

#include <QByteArray>
#include <QString>

#include "foundation/app_error.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class PaddedBytes;
class QFileDevice;

// A failure of reading or writing a stored document (no permission, disk full, invalid UTF-8...).
// Built from the errno value of the failing system call it carries the cause as a storage reason
// (storageReasonFor) and the system's text of it in the detail; with no errno at hand, the caller
// names the reason.
class StorageError : public AppError {
public:
    StorageError(Reason reason, const QString &detail) : AppError(reason, detail) {}
    // "<what>: <the system's text of error>".
    StorageError(int error, const QString &what);
    // For a QFile call that failed: "<what>: <the file's error text>". QFile keeps no errno, so
    // the caller reads errno right after the failing call; 0 leaves the reason to the file's error.
    StorageError(const QFileDevice &file, int error, const QString &what);
};

// The storage reason for an errno value: a full disk or quota, no permission, a read-only file
// system, a missing file or folder; an I/O error for anything else.
AppError::Reason storageReasonFor(int error);
// The same for a QFile call that failed; errno read right after it, or 0 to go by the file's error.
AppError::Reason storageReasonFor(const QFileDevice &file, int error);

// One stored text document, read and written whole.
class PhraseStorage {
public:
    virtual ~PhraseStorage() = default;
    // The stored text, or nothing when nothing is stored. Throws StorageError.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // Replaces the stored text. Throws StorageError.
    virtual QCoro::Task<> write(QString text) = 0;

    // The stored bytes as they are (the caller checks that they are UTF-8), or nothing.
    virtual QCoro::Task<std::optional<QByteArray>> readUtf8();
    // The stored bytes followed by at least `padding` zero bytes, for readers that parse them
    // where they lie; null when nothing is stored. By default a copy of what readUtf8 gives.
    virtual QCoro::Task<std::shared_ptr<const PaddedBytes>> readPadded(size_t padding);
    // Replaces the stored text with the UTF-8 bytes that `produce` makes. An implementation may
    // call `produce` on a background thread, after every write asked for before this one: it must
    // only read data it owns. Throws StorageError (or what `produce` throws).
    virtual QCoro::Task<> writeUtf8(std::function<QByteArray()> produce);
    // Deletes the stored document, in turn with the writes asked for before; nothing stored is no
    // failure. Throws StorageError (by default: this storage deletes nothing).
    virtual QCoro::Task<> remove();

    // Where the document lives, for messages (a file path); empty when it has no such place.
    virtual QString location() const { return {}; }
};
