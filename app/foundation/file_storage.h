#pragma once

#include "foundation/phrase_storage.h"

#include <QByteArray>

// A document kept as a named UTF-8 file, by default in the application-support folder.
//
// A write goes into "<name>.tmp", is flushed to disk (fsync) and then renamed over the file, so a
// reader sees the old or the new text whole, never a mixture. Reads and writes run one after
// another on a background worker in the order they were asked for, so writes of one file never
// interleave and a read sees every write asked for before it. Nothing is cached.
class FileStorage : public PhraseStorage {
public:
    explicit FileStorage(QString fileName, std::optional<QString> directory = std::nullopt);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString text) override;

    // The same operations on bytes, for callers that serialise off the UI thread.
    QCoro::Task<std::optional<QByteArray>> readBytes();
    QCoro::Task<> writeBytes(QByteArray utf8);

    QCoro::Task<std::optional<QByteArray>> readUtf8() override;
    // Maps the file (on the I/O worker, in turn with the writes) instead of copying it.
    QCoro::Task<std::shared_ptr<const PaddedBytes>> readPadded(size_t padding) override;
    // Runs `produce` on the I/O worker, in turn with every other read and write, then writes.
    QCoro::Task<> writeUtf8(std::function<QByteArray()> produce) override;
    // Deletes the file and a left-over "<name>.tmp", in turn with every other read and write.
    QCoro::Task<> remove() override;
    QString location() const override;

    const QString &fileName() const { return m_fileName; }
    const std::optional<QString> &directory() const { return m_directory; }
    // Folder path + "/" + file name; creates the folder. Throws StorageError.
    QString filePath() const;

    // Synchronous forms used by the worker (and by tests that need to bypass the queue).
    static std::optional<QByteArray> readFileNow(const QString &path);
    static void writeFileNow(const QString &path, const QByteArray &bytes);
    // Writes `bytes` into tmpPath (mode 0600), fsyncs it, renames it over path and fsyncs the
    // folder: after a crash the file holds the old or the new bytes whole. Throws StorageError.
    static void writeFileAtomically(const QString &path, const QByteArray &bytes, const QString &tmpPath);
    // Deletes the file (a missing one is no failure); never follows a link. Throws StorageError.
    static void removeFileNow(const QString &path);
    // Creates the folder (with its parents) when missing. Throws StorageError.
    static void ensureFolder(const QString &folder);
    static QString decodeUtf8Strict(const QByteArray &bytes, const QString &path);

private:
    QString m_fileName;
    std::optional<QString> m_directory;
};
