#pragma once

#include "foundation/app_error.h"
#include "foundation/phrase_storage.h"
#include "foundation/timing.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// A bad argument: a stored name that is not a plain file name (or names something that is not a
// regular file), or a stream over its limit.
class ArgumentError : public AppError {
public:
    explicit ArgumentError(const std::string &detail) : AppError(Kind::rejected, QString::fromStdString(detail)) {}
};

// saveStream stopped because the stream passed its maximum ("Attachment exceeds N bytes").
class StreamLimitExceeded : public ArgumentError {
public:
    explicit StreamLimitExceeded(qint64 maxBytes);
    qint64 maxBytes() const { return m_max; }

private:
    qint64 m_max;
};

// A source of bytes read chunk by chunk. next() runs on a background worker; it gives an empty
// array at the end and throws (std::exception) on a read error.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual QByteArray next() = 0;
};

// The bytes of a file, read in chunks (opened on the first read; StorageError when it cannot be,
// also for a FIFO, device or folder, which is refused instead of waited on).
std::unique_ptr<ByteStream> fileByteStream(const QString &path);

// The folder of phrase pictures and attachment files. Only plain file names (isPlainFileName) are
// stored or opened: file, saveRaw and saveStream refuse any other name with ArgumentError and
// write nothing; deleteFile ignores it. Listing and deleting go through the folder opened without
// following a link, so a picture folder that is a link (or belongs to someone else) is never
// listed or emptied: whatever it points to lies outside the program's data.
class ImageStore {
public:
    virtual ~ImageStore() = default;

    // The checked lookup, the one way a stored name becomes a path for reading: folder path + "/" +
    // name. The file need not exist, but an entry of that name must be a regular file (not a link,
    // FIFO or folder). Throws ArgumentError otherwise and for a name that is not plain.
    virtual QString file(const QString &name) const = 0;
    // Deletes the file when it exists; a missing file is no error.
    virtual QCoro::Task<> deleteFile(QString name) = 0;
    // Writes the bytes under the name, replacing any file of that name (whole or not at all),
    // creating the folder.
    virtual QCoro::Task<> saveRaw(QString name, QByteArray bytes) = 0;
    // Compresses a picture (processImage) and stores it under a new "<µs>_<n>.jpg" name, which it
    // returns. Throws AppError (reason unreadableImage) for bytes that are no picture, and stores nothing then.
    virtual QCoro::Task<QString> add(QByteArray picture) = 0;
    // A new name for a picture, as add gives them, for a file written elsewhere first (an import's
    // staging folder) and moved in later.
    virtual QString newPictureName() = 0;
    // The folder's path.
    virtual QString directory() const = 0;
    // Copies a stream under the name; fails with StreamLimitExceeded once more than maxBytes came
    // (exactly maxBytes is fine). Leaves no partial file on any failure. Returns the bytes written.
    virtual QCoro::Task<qint64> saveStream(QString name, std::shared_ptr<ByteStream> stream, qint64 maxBytes) = 0;
    // Plain files directly in the folder (no sub-folders, no links) with their modification time;
    // empty when the folder does not exist. Throws StorageError when the folder is a link or not
    // the user's.
    virtual QCoro::Task<QHash<QString, QDateTime>> listFiles() = 0;
};

class FileImageStore : public ImageStore {
public:
    explicit FileImageStore(QString directory, std::shared_ptr<Clock> clock = Clock::system());

    QString directory() const override { return m_directory; }

    QString file(const QString &name) const override;
    QCoro::Task<> deleteFile(QString name) override;
    QCoro::Task<> saveRaw(QString name, QByteArray bytes) override;
    QCoro::Task<QString> add(QByteArray picture) override;
    QString newPictureName() override;
    QCoro::Task<qint64> saveStream(QString name, std::shared_ptr<ByteStream> stream, qint64 maxBytes) override;
    QCoro::Task<QHash<QString, QDateTime>> listFiles() override;

private:
    // Folder path + "/" + name for a plain name (unchecked on disk: writers replace what is there).
    QString pathOf(const QString &name) const;

    QString m_directory;
    std::shared_ptr<Clock> m_clock;
    qint64 m_pictureCounter = 0;
};
