/*
 * Keeps named files in one folder, doing the disk work of saving and listing on worker threads.
 * saveRaw and saveStream check the name, create the folder, then write through a hidden part file
 * that ends up under the final name. add compresses a picture first, takes a name from the clock
 * and a counter, and goes through saveRaw. Listing and deleting work from an opened folder
 * descriptor instead of a path. The counter has no lock, so calls of newPictureName must not
 * overlap.
 */
#include "data/image_store.h"

#include "data/image_processor.h"
#include "foundation/file_names.h"
#include "foundation/file_storage.h"
#include "foundation/file_system.h"
#include "foundation/worker_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper bound of one chunk: a file of 600 KiB comes as 256, 256 and 88 KiB, then an empty array.
constexpr qint64 kChunk = 256 * 1024;

// Opens the file on the first next(), so a missing file shows up as StorageError while reading, on
// the reading thread, and not from fileByteStream. The position lives in m_file, so a stream
// serves one reader, once.
class FileByteStream final : public ByteStream {
public:
    explicit FileByteStream(QString path) : m_path(std::move(path)) {}
    QByteArray next() override
    {
        if (!m_file.isOpen()) {
            QString why;
            UniqueFd fd = openRegularFile(m_path, true, &why);
            if (!fd.valid())
                throw StorageError(storageReasonFor(errno), why);
            // release() gives up the descriptor to QFile, which closes it because of
            // AutoCloseHandle; keeping it in fd as well would close it twice.
            if (!m_file.open(fd.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                throw StorageError(m_file, 0, QStringLiteral("cannot read ") + m_path);
        }
        // read() gives an empty array both at the end and on an error, so the file's error state
        // decides which it was. errno is cleared first so that the exception doesn't carry a value
        // left by an earlier call.
        errno = 0;
        QByteArray chunk = m_file.read(kChunk);
        if (m_file.error() != QFileDevice::NoError)
            throw StorageError(m_file, errno, QStringLiteral("cannot read ") + m_path);
        return chunk;
    }

private:
    QString m_path;
    QFile m_file;
};

void checkName(const QString &name)
{
    if (!isPlainFileName(name))
        throw ArgumentError(("not a plain file name: " + name).toStdString());
}

// A hidden sibling: never a plain name, so it never collides with a stored file.
QString partPath(const QString &folder, const QString &name) { return folder + "/." + name + ".part"; }

// Copies the stream into tmp, then renames it over target; the bytes written. Removes tmp on every
// failure. Throws StreamLimitExceeded past maxBytes, StorageError.
qint64 copyStream(const QString &target, const QString &tmp, ByteStream &stream, qint64 maxBytes)
{
    const QByteArray tmpName = QFile::encodeName(tmp);
    // O_TRUNC empties a part file left by an interrupted run, and O_NOFOLLOW makes the open fail
    // when the part name is a symbolic link.
    int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw StorageError(errno, QStringLiteral("cannot write ") + target);
    qint64 written = 0;
    try {
        for (;;) {
            const QByteArray chunk = stream.next();
            if (chunk.isEmpty())
                break;
            // Counted before writing, so the chunk that passes the limit is not written: with
            // maxBytes at 300 KiB and chunks of 256 KiB, the second brings the count to 512 KiB
            // and throws, and the 256 KiB already in tmp are removed below.
            written += chunk.size();
            if (written > maxBytes)
                throw StreamLimitExceeded(maxBytes);
            const char *p = chunk.constData();
            qsizetype left = chunk.size();
            while (left > 0) {
                // write may take fewer bytes than asked, so p and left advance by what it took; an
                // interrupted call took nothing and is repeated.
                const ssize_t n = ::write(fd, p, size_t(left));
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    throw StorageError(errno, QStringLiteral("cannot write ") + target);
                }
                p += n;
                left -= n;
            }
        }
        // The data must be on the disk before the rename, or a crash could leave the target name
        // on a file without its content.
        if (::fsync(fd) != 0)
            throw StorageError(errno, QStringLiteral("cannot flush ") + target);
        // fd becomes -1 before the result is known, so the handler below doesn't close the same
        // number again; by then it could belong to a file another thread opened.
        if (::close(std::exchange(fd, -1)) != 0)
            throw StorageError(errno, QStringLiteral("cannot write ") + target);
        if (::rename(tmpName.constData(), QFile::encodeName(target).constData()) != 0)
            throw StorageError(errno, QStringLiteral("cannot replace ") + target);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmpName.constData());
        throw;
    }
    return written;
}

}  // namespace

StreamLimitExceeded::StreamLimitExceeded(qint64 maxBytes)
    : ArgumentError("Attachment exceeds " + std::to_string(maxBytes) + " bytes"), m_max(maxBytes)
{
}

std::unique_ptr<ByteStream> fileByteStream(const QString &path) { return std::make_unique<FileByteStream>(path); }

FileImageStore::FileImageStore(QString directory, std::shared_ptr<Clock> clock)
    : m_directory(std::move(directory)), m_clock(std::move(clock))
{
}

QString FileImageStore::pathOf(const QString &name) const
{
    checkName(name);
    return m_directory + QLatin1Char('/') + name;
}

QString FileImageStore::file(const QString &name) const
{
    const QString path = pathOf(name);
    // lstat looks at the entry itself, so a link is refused even when it leads to a regular file.
    // When lstat fails, as for a missing file, the path is returned all the same and the caller
    // meets the error on opening it.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        throw ArgumentError(("not a regular file: " + name).toStdString());
    return path;
}

QCoro::Task<> FileImageStore::deleteFile(QString name)
{
    if (!isPlainFileName(name))
        co_return;
    // Relative to the folder opened without following a link: a picture folder that is a link
    // never leads a deletion outside the data folder.
    QString why;
    const UniqueFd dir = openDirectory(m_directory, Ownership::user, &why);
    if (!dir.valid()) {
        // Without the folder there is no file either, so this counts as already deleted.
        if (errno == ENOENT)
            co_return;
        throw StorageError(storageReasonFor(errno),
                           QStringLiteral("cannot delete ") + name + QStringLiteral(": ") + why);
    }
    // With flags 0 this removes a link itself, not its target, and fails for a sub-folder of that
    // name.
    if (::unlinkat(dir.get(), QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
        throw StorageError(errno, QStringLiteral("cannot delete ") + name);
}

QCoro::Task<> FileImageStore::saveRaw(QString name, QByteArray bytes)
{
    // Comes before ensureFolder, so a refused name doesn't even create the folder.
    const QString target = pathOf(name);
    FileStorage::ensureFolder(m_directory);
    const QString tmp = partPath(m_directory, name);
    // The job owns copies of the paths and the moved bytes, so it doesn't touch this object from
    // the worker thread.
    QCoro::Task<> writing = runOnWorker([target, tmp, bytes = std::move(bytes)] {
        try {
            FileStorage::writeFileAtomically(target, bytes, tmp);
        } catch (...) {
            ::unlink(QFile::encodeName(tmp).constData());
            throw;
        }
    });
    co_await std::move(writing);
}

QCoro::Task<QString> FileImageStore::add(QByteArray picture)
{
    const QByteArray jpeg = co_await processImage(std::move(picture));
    // The name is taken once the compression is done, in the same step as the counter moves.
    const QString name = newPictureName();
    co_await saveRaw(name, jpeg);
    co_return name;
}

// The counter keeps names apart within one microsecond or when the clock steps back: at
// 1700000000000000 µs with the counter at 3 the name is "1700000000000000_3.jpg", and the next
// ends in "_4.jpg". The counter restarts at 0 with each store object, where the clock part tells
// names apart.
QString FileImageStore::newPictureName()
{
    return QString::number(m_clock->nowMicros()) + QLatin1Char('_') + QString::number(m_pictureCounter++)
        + QStringLiteral(".jpg");
}

QCoro::Task<qint64> FileImageStore::saveStream(QString name, std::shared_ptr<ByteStream> stream, qint64 maxBytes)
{
    const QString target = pathOf(name);
    FileStorage::ensureFolder(m_directory);
    const QString tmp = partPath(m_directory, name);
    // The job shares ownership of the stream, which therefore lives until the copy has ended.
    QCoro::Task<qint64> copying =
        runOnWorker([target, tmp, stream, maxBytes] { return copyStream(target, tmp, *stream, maxBytes); });
    co_return co_await std::move(copying);
}

QCoro::Task<QHash<QString, QDateTime>> FileImageStore::listFiles()
{
    const QString folder = m_directory;
    // The files, or the errno value and text of a failure.
    struct Listing {
        QHash<QString, QDateTime> files;
        int error = 0;
        QString why;
    };
    QFuture<Listing> job = QtConcurrent::run([folder]() -> Listing {
        QHash<QString, QDateTime> files;
        QString why;
        const UniqueFd dirfd = openDirectory(folder, Ownership::user, &why);
        if (!dirfd.valid()) {
            // Saved at once, since building the message may change errno. A missing folder becomes
            // error 0 with no files, which the caller sees as an empty listing.
            const int err = errno;
            return {files, err == ENOENT ? 0 : err, "cannot list " + folder + ": " + why};
        }
        // fdopendir takes over the descriptor it gets and closedir closes it; the duplicate leaves
        // dirfd valid for fstatat and for its own closing.
        const int listfd = ::dup(dirfd.get());
        DIR *dir = listfd < 0 ? nullptr : ::fdopendir(listfd);
        if (!dir) {
            const int err = errno;
            if (listfd >= 0)
                ::close(listfd);
            return {files, err, "cannot list " + folder};
        }
        while (dirent *entry = ::readdir(dir)) {
            struct stat st {};
            // Links are judged as links and skipped; so is an entry deleted since readdir returned
            // it.
            if (::fstatat(dirfd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                continue;
            const QString name = QFile::decodeName(entry->d_name);
            // Also drops the hidden part files of writes under way.
            if (!isPlainFileName(name))
                continue;
            // Whole milliseconds: 12 s and 345,678,901 ns give 12,345 ms.
            files.insert(
                name,
                QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000));
        }
        ::closedir(dir);
        return {files, 0, {}};
    });
    const Listing listed = co_await job;
    if (listed.error != 0)
        throw StorageError(listed.error, listed.why);
    co_return listed.files;
}
