#pragma once

#include "foundation/app_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFileDevice>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

// An archive, or one entry of it, cannot be read or written.
class ZipError : public AppError {
public:
    enum class Reason {
        notAnArchive,     // the bytes are no zip archive (or its directory is damaged)
        tooManyEntries,   // more entries than the reader was allowed to list
        entryTooLarge,    // an entry inflated to more than its caller's cap
        inflateLimit,     // the archives of one job inflated more than their shared budget
        unreadableEntry,  // damaged data, a checksum mismatch, encryption or an unsupported method
        writeFailed,      // the archive being written could not be written
    };

    ZipError(Reason reason, const QString &detail)
        : AppError(reason == Reason::writeFailed                                             ? Kind::storage
                       : reason == Reason::notAnArchive || reason == Reason::unreadableEntry ? Kind::format
                                                                                             : Kind::rejected,
                   detail),
          m_reason(reason)
    {
    }
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

// The bytes that one job may inflate, shared by an archive and every archive opened from its
// entries. Counted while inflating, so an entry that lies about its size cannot pass it.
class InflateBudget {
public:
    explicit InflateBudget(qint64 maxBytes) : m_max(maxBytes) {}
    // Counts n more bytes; throws ZipError(inflateLimit) once the total passes the maximum.
    void consume(qint64 n);
    qint64 used() const { return m_used; }
    qint64 maximum() const { return m_max; }

private:
    qint64 m_max;
    qint64 m_used = 0;
};

// One entry of an archive, as its central directory describes it. The sizes are what the archive
// claims, not what reading it gives.
struct ZipEntry {
    int index = 0;
    QString name;        // decoded (see decodeZipEntryName), separators as stored
    QByteArray rawName;  // the bytes stored in the archive
    bool isDirectory = false;
    bool isSymlink = false;
    bool isEncrypted = false;
    quint16 method = 0;
    qint64 declaredSize = 0;
    qint64 compressedSize = 0;
    QDateTime modified;
    // A file entry: neither a folder nor a link.
    bool isFile() const { return !isDirectory && !isSymlink; }

    qint64 dirPosition = 0;  // where the reader finds the entry again
    qint64 dirIndex = 0;
};

// The name of an entry as text: UTF-8 when the archive marks it so (flag 0x800) or carries an
// Info-ZIP Unicode path field for it; otherwise UTF-8 when the bytes are valid UTF-8 (macOS and
// Linux tools), else GB18030 when they decode as that (the Windows shell on Chinese systems), else
// code page 437 (the Windows shell elsewhere). Normalised to NFC, so a name a Mac stored
// decomposed equals the same name typed anywhere else.
QString decodeZipEntryName(const QByteArray &raw, quint16 flags, const QByteArray &extraField);

// Reads a zip archive from a file or from bytes. Entries are only ever read into memory or handed
// to a sink chunk by chunk; nothing here turns an entry's name into a path.
class ZipReader {
public:
    // Opens the archive and lists its entries. Throws ZipError(notAnArchive) when the file is no
    // zip archive, ZipError(tooManyEntries) past maxEntries, and AppError(storage) when the file
    // cannot be opened at all.
    static std::unique_ptr<ZipReader> openFile(const QString &path, std::shared_ptr<InflateBudget> budget,
                                               qint64 maxEntries);
    static std::unique_ptr<ZipReader> openBytes(QByteArray bytes, std::shared_ptr<InflateBudget> budget,
                                                qint64 maxEntries);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // In the order of the archive's central directory.
    const QList<ZipEntry> &entries() const { return m_entries; }
    // The first entry of exactly that name (case-sensitive), or nullptr.
    const ZipEntry *find(const QString &name) const;
    const std::shared_ptr<InflateBudget> &budget() const { return m_budget; }

    // Inflates the entry and hands its bytes to the sink in chunks. Throws ZipError(entryTooLarge)
    // once more than maxBytes came out, ZipError(inflateLimit) past the shared budget,
    // ZipError(unreadableEntry) for damaged, encrypted or unsupported entries, and whatever the sink
    // throws. The sink has seen at most maxBytes when it stops.
    void read(const ZipEntry &entry, qint64 maxBytes, const std::function<void(QByteArrayView)> &sink);
    // The whole entry in memory; the same failures.
    QByteArray readAll(const ZipEntry &entry, qint64 maxBytes);

private:
    ZipReader();
    void list(qint64 maxEntries);

    struct Impl;
    std::unique_ptr<Impl> d;
    QList<ZipEntry> m_entries;
    std::shared_ptr<InflateBudget> m_budget;
};

// Writes a new zip archive into a device (a QSaveFile, a QBuffer). Entry names are stored as UTF-8
// and marked so. The device is opened when it is not open yet and is never closed here, so a
// QSaveFile can be committed or discarded by its owner afterwards.
class ZipWriter {
public:
    enum class Method { deflate, store };

    // Throws ZipError(writeFailed) when the archive cannot be started.
    explicit ZipWriter(QIODevice *device, bool zip64 = false);
    // Abandons an archive that was not closed: what was written stays incomplete.
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    void add(const QString &name, const QByteArray &bytes, Method method = Method::deflate,
             const QDateTime &modified = QDateTime::currentDateTime(),
             QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                 | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Copies an open file in chunks, with its modification time and permissions, and returns the
    // bytes copied. Throws AppError(storage) when the file cannot be read and ZipError(writeFailed).
    qint64 addFile(const QString &name, int fd, Method method = Method::deflate);
    // Writes the central directory. Throws ZipError(writeFailed).
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
