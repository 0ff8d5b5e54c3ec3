/*
 * Keeps one document in one file and moves its disk work onto a single worker thread. Each
 * asynchronous method works out the path first, then hands a job to that thread; the jobs call the
 * static functions, which block and throw StorageError on failure. A missing file comes back as an
 * empty optional or a null pointer, not as an error. The text methods sit on the byte methods and
 * add only the UTF-8 conversion.
 */
#include "foundation/file_storage.h"

#include "foundation/app_paths.h"
#include "foundation/padded_bytes.h"
#include "foundation/worker_task.h"

#include "embedder/settings_file.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One worker thread for all document I/O keeps every read and write in the order asked.
QThreadPool &ioPool()
{
    // Allocated once and never deleted, so no pool destructor runs during static teardown at exit.
    // The expiry of -1 keeps the idle thread alive between jobs.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Takes the error number as an argument because building the message could itself change errno.
[[noreturn]] void fail(const QString &what, const QString &path, int err)
{
    throw StorageError(err, what + QLatin1Char(' ') + path);
}

}  // namespace

FileStorage::FileStorage(QString fileName, std::optional<QString> directory)
    : m_fileName(std::move(fileName)), m_directory(std::move(directory))
{
}

QString FileStorage::filePath() const
{
    const QString folder = m_directory ? *m_directory : appSupportDir();
    ensureFolder(folder);
    return folder + QLatin1Char('/') + m_fileName;
}

void FileStorage::ensureFolder(const QString &folder)
{
    if (QDir(folder).exists())
        return;
    // Cleared so that a stale value from an earlier call is not reported; if mkpath() fails
    // without setting errno, EIO stands in.
    errno = 0;
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot create folder"), folder, errno != 0 ? errno : EIO);
}

// Does not create a folder given to the constructor, and falls back to the bare file name when the
// default folder cannot be had, so it can be used while reporting another failure.
QString FileStorage::location() const
{
    try {
        return (m_directory ? *m_directory : appSupportDir()) + QLatin1Char('/') + m_fileName;
    } catch (const std::exception &) {
        return m_fileName;
    }
}

std::optional<QByteArray> FileStorage::readFileNow(const QString &path)
{
    // A missing file gives nullopt, while an existing empty file gives an empty array; callers can
    // tell the two apart.
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(file, errno, QStringLiteral("cannot read ") + path);
    errno = 0;
    QByteArray data = file.readAll();
    // readAll() returns whatever it got before an error, so without this check a truncated
    // document would pass as whole.
    if (file.error() != QFileDevice::NoError)
        throw StorageError(file, errno, QStringLiteral("cannot read ") + path);
    return data;
}

void FileStorage::writeFileNow(const QString &path, const QByteArray &bytes)
{
    // The temporary file sits beside the target because rename() cannot cross file systems.
    writeFileAtomically(path, bytes, path + QStringLiteral(".tmp"));
}

void writeSettingsFile(const QString &path, const QByteArray &bytes) { FileStorage::writeFileNow(path, bytes); }

void FileStorage::writeFileAtomically(const QString &path, const QByteArray &bytes, const QString &tmpPath)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray tmp = QFile::encodeName(tmpPath);
    // O_TRUNC matters for a left-over file: 40 new bytes over 100 old ones would otherwise keep 60
    // stale bytes at the end. O_NOFOLLOW makes the open fail if the temporary name is a symbolic
    // link.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fail(QStringLiteral("cannot write"), path, errno);
    // A left-over temporary file may have been created with other rights.
    ::fchmod(fd, 0600);
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    // write() may accept less than asked: of 10000 bytes it may take 4096, and the next round
    // starts at that offset with 5904 left.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since close() may overwrite errno.
            const int err = errno;
            ::close(fd);
            fail(QStringLiteral("cannot write"), path, err);
        }
        p += n;
        left -= n;
    }
    // Must come before the rename; otherwise a crash could leave the final name pointing at data
    // that never reached the disk.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail(QStringLiteral("cannot flush"), path, err);
    }
    if (::close(fd) != 0)
        fail(QStringLiteral("cannot write"), path, errno);
    // Replaces the target in one step. If the target is a symbolic link, the link itself is
    // replaced, not the file it points to.
    if (::rename(tmp.constData(), target.constData()) != 0)
        fail(QStringLiteral("cannot replace"), path, errno);
    // Make the rename itself durable.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // Best effort: the new content is already in place by now, so a failure here is not reported.
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void FileStorage::removeFileNow(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("cannot delete"), path, errno);
}

QString FileStorage::decodeUtf8Strict(const QByteArray &bytes, const QString &path)
{
    // Keep a leading byte-order mark: a read gives exactly the text that was written.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a proxy and the decoding happens in the conversion to QString, so
    // hasError() has to be asked after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw StorageError(AppError::Reason::notUtf8, QStringLiteral("not valid UTF-8: ") + path);
    return text;
}

QCoro::Task<std::optional<QByteArray>> FileStorage::readBytes()
{
    const QString path = filePath();
    QCoro::Task<std::optional<QByteArray>> reading = runOnWorker([path] { return readFileNow(path); }, &ioPool());
    co_return co_await std::move(reading);
}

QCoro::Task<> FileStorage::writeBytes(QByteArray utf8)
{
    const QString path = filePath();
    QCoro::Task<> writing = runOnWorker([path, utf8 = std::move(utf8)] { writeFileNow(path, utf8); }, &ioPool());
    co_await std::move(writing);
}

QCoro::Task<std::optional<QByteArray>> FileStorage::readUtf8() { return readBytes(); }

QCoro::Task<std::shared_ptr<const PaddedBytes>> FileStorage::readPadded(size_t padding)
{
    const QString path = filePath();
    QCoro::Task<std::shared_ptr<const PaddedBytes>> mapping = runOnWorker(
        [path, padding]() -> std::shared_ptr<const PaddedBytes> {
            // Tested inside the job, not before queuing it, so that a write or removal queued
            // earlier has already taken effect.
            if (!QFileInfo::exists(path))
                return nullptr;
            return PaddedBytes::mapFile(path, padding);
        },
        &ioPool());
    co_return co_await std::move(mapping);
}

QCoro::Task<> FileStorage::writeUtf8(std::function<QByteArray()> produce)
{
    const QString path = filePath();
    // `produce` runs on the worker, so whatever it captures must be usable from that thread. It
    // finishes before writeFileNow() starts; if it throws, the existing file is untouched.
    QCoro::Task<> writing =
        runOnWorker([path, produce = std::move(produce)] { writeFileNow(path, produce()); }, &ioPool());
    co_await std::move(writing);
}

QCoro::Task<> FileStorage::remove()
{
    const QString path = filePath();
    QCoro::Task<> removing = runOnWorker(
        [path] {
            // The temporary file goes first: if deleting it throws, the document itself is still
            // there.
            removeFileNow(path + QStringLiteral(".tmp"));
            removeFileNow(path);
        },
        &ioPool());
    co_await std::move(removing);
}

QCoro::Task<std::optional<QString>> FileStorage::read()
{
    const std::optional<QByteArray> bytes = co_await readBytes();
    if (!bytes)
        co_return std::nullopt;
    // The error message gets the file name only, without its folder.
    co_return decodeUtf8Strict(*bytes, m_fileName);
}

QCoro::Task<> FileStorage::write(QString text)
{
    // Encodes before the job is queued, on the calling thread; writeUtf8() is the way to do that
    // work on the worker.
    QByteArray utf8 = text.toUtf8();
    co_await writeBytes(std::move(utf8));
}
