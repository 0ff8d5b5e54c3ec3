#pragma once

#include <QByteArray>
#include <QString>

// Blocking file steps of the libraries, meant to run on a background worker. None throws; each
// reports its outcome.
namespace libraryfiles {

struct Outcome {
    enum Status { ok, exists, tooBig, failed } status = ok;
    qint64 bytes = 0;   // bytes written
    QString error;      // for failed: what failed ("cannot write <path>")
    int errorCode = 0;  // for failed: the errno value of the failing call, or 0 when none applies

    // Throws the StorageError of a failed outcome.
    [[noreturn]] void raise() const;
};

// Creates a new file (never replacing one) with the bytes, flushed to disk.
Outcome writeNew(const QString &path, const QByteArray &bytes);

// Writes the bytes to the path, replacing any file there, flushed to disk.
Outcome writeReplacing(const QString &path, const QByteArray &bytes);

// Copies source into a new file at target chunk by chunk, each chunk written before the next is
// read. Stops with tooBig as soon as more than cap bytes were read. On any failure the target is
// removed.
Outcome copyCapped(const QString &source, const QString &target, qint64 cap);

}  // namespace libraryfiles
