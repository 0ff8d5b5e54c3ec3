#include "foundation/file_storage.h"

#include "foundation/app_paths.h"
#include "foundation/padded_bytes.h"

#include "embedder/settings_file.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One worker thread for all document I/O keeps every read and write in the order asked.
QThreadPool &ioPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

[[noreturn]] void fail(const QString &what, const QString &path, int err)
{
    throw StorageError(
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err))).toStdString());
}

struct Outcome {
    std::optional<QByteArray> bytes;
    QString error;
};

}  // namespace

FileStorage::FileStorage(QString fileName, std::optional<QString> directory)
    : m_fileName(std::move(fileName)), m_directory(std::move(directory))
{
}

QString FileStorage::filePath() const
{
    QString folder;
    try {
        folder = m_directory ? *m_directory : appSupportDir();
    } catch (const std::exception &e) {
        throw StorageError(e.what());
    }
    ensureFolder(folder);
    return folder + QLatin1Char('/') + m_fileName;
}

void FileStorage::ensureFolder(const QString &folder)
{
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        throw StorageError(("cannot create folder " + folder).toStdString());
}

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
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(("cannot read " + path + ": " + file.errorString()).toStdString());
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StorageError(("cannot read " + path + ": " + file.errorString()).toStdString());
    return data;
}

void FileStorage::writeFileNow(const QString &path, const QByteArray &bytes)
{
    writeFileAtomically(path, bytes, path + QStringLiteral(".tmp"));
}

void writeSettingsFile(const QString &path, const QByteArray &bytes) { FileStorage::writeFileNow(path, bytes); }

void FileStorage::writeFileAtomically(const QString &path, const QByteArray &bytes, const QString &tmpPath)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray tmp = QFile::encodeName(tmpPath);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fail(QStringLiteral("cannot write"), path, errno);
    // A left-over temporary file may have been created with other rights.
    ::fchmod(fd, 0600);
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            fail(QStringLiteral("cannot write"), path, err);
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail(QStringLiteral("cannot flush"), path, err);
    }
    if (::close(fd) != 0)
        fail(QStringLiteral("cannot write"), path, errno);
    if (::rename(tmp.constData(), target.constData()) != 0)
        fail(QStringLiteral("cannot replace"), path, errno);
    // Make the rename itself durable.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

QString FileStorage::decodeUtf8Strict(const QByteArray &bytes, const QString &path)
{
    // Keep a leading byte-order mark: a read gives exactly the text that was written.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw StorageError(("not valid UTF-8: " + path).toStdString());
    return text;
}

QCoro::Task<std::optional<QByteArray>> FileStorage::readBytes()
{
    const QString path = filePath();
    // The future is a named local: GCC 12 mishandles temporaries built inside a co_await expression.
    QFuture<Outcome> job = QtConcurrent::run(&ioPool(), [path]() -> Outcome {
        try {
            return {readFileNow(path), {}};
        } catch (const std::exception &e) {
            return {std::nullopt, QString::fromUtf8(e.what())};
        }
    });
    const Outcome out = co_await job;
    if (!out.error.isEmpty())
        throw StorageError(out.error.toStdString());
    co_return out.bytes;
}

QCoro::Task<> FileStorage::writeBytes(QByteArray utf8)
{
    const QString path = filePath();
    QFuture<QString> job = QtConcurrent::run(&ioPool(), [path, utf8 = std::move(utf8)]() -> QString {
        try {
            writeFileNow(path, utf8);
            return {};
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    });
    const QString error = co_await job;
    if (!error.isEmpty())
        throw StorageError(error.toStdString());
}

QCoro::Task<std::optional<QByteArray>> FileStorage::readUtf8() { return readBytes(); }

QCoro::Task<std::shared_ptr<const PaddedBytes>> FileStorage::readPadded(size_t padding)
{
    const QString path = filePath();
    struct Mapped {
        std::shared_ptr<const PaddedBytes> bytes;
        QString error;
    };
    QFuture<Mapped> job = QtConcurrent::run(&ioPool(), [path, padding]() -> Mapped {
        try {
            if (!QFileInfo::exists(path))
                return {};
            return {PaddedBytes::mapFile(path, padding), {}};
        } catch (const std::exception &e) {
            return {nullptr, QString::fromUtf8(e.what())};
        }
    });
    const Mapped out = co_await job;
    if (!out.error.isEmpty())
        throw StorageError(out.error.toStdString());
    co_return out.bytes;
}

QCoro::Task<> FileStorage::writeUtf8(std::function<QByteArray()> produce)
{
    const QString path = filePath();
    QFuture<QString> job = QtConcurrent::run(&ioPool(), [path, produce = std::move(produce)]() -> QString {
        try {
            writeFileNow(path, produce());
            return {};
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    });
    const QString error = co_await job;
    if (!error.isEmpty())
        throw StorageError(error.toStdString());
}

QCoro::Task<std::optional<QString>> FileStorage::read()
{
    const std::optional<QByteArray> bytes = co_await readBytes();
    if (!bytes)
        co_return std::nullopt;
    co_return decodeUtf8Strict(*bytes, m_fileName);
}

QCoro::Task<> FileStorage::write(QString text)
{
    QByteArray utf8 = text.toUtf8();
    co_await writeBytes(std::move(utf8));
}
