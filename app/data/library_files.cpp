#include "data/library_files.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace libraryfiles {
namespace {

constexpr qint64 kChunk = 256 * 1024;

Outcome failure(const QString &what, const QString &path, int err)
{
    return {Outcome::failed, 0,
            QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)))};
}

// Writes everything, retrying short writes and interrupted calls. Returns 0 or an errno value.
int writeAll(int fd, const char *p, qint64 left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

Outcome writeWith(const QString &path, const QByteArray &bytes, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return {Outcome::exists, 0, {}};
        return failure(QStringLiteral("cannot write"), path, errno);
    }
    int err = writeAll(fd, bytes.constData(), bytes.size());
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(name.constData());
        return failure(QStringLiteral("cannot write"), path, err);
    }
    return {Outcome::ok, bytes.size(), {}};
}

}  // namespace

Outcome writeNew(const QString &path, const QByteArray &bytes) { return writeWith(path, bytes, O_EXCL); }

Outcome writeReplacing(const QString &path, const QByteArray &bytes) { return writeWith(path, bytes, O_TRUNC); }

Outcome copyCapped(const QString &source, const QString &target, qint64 cap)
{
    const QByteArray src = QFile::encodeName(source);
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failure(QStringLiteral("cannot read"), source, errno);
    const QByteArray dst = QFile::encodeName(target);
    const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        if (err == EEXIST)
            return {Outcome::exists, 0, {}};
        return failure(QStringLiteral("cannot write"), target, err);
    }
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    Outcome result{Outcome::ok, 0, {}};
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), static_cast<size_t>(kChunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = failure(QStringLiteral("cannot read"), source, errno);
            break;
        }
        if (n == 0)
            break;
        total += n;
        if (total > cap) {
            result = {Outcome::tooBig, total, {}};
            break;
        }
        if (const int err = writeAll(out, buffer.constData(), n); err != 0) {
            result = failure(QStringLiteral("cannot write"), target, err);
            break;
        }
    }
    ::close(in);
    if (result.status == Outcome::ok && ::fsync(out) != 0)
        result = failure(QStringLiteral("cannot write"), target, errno);
    if (::close(out) != 0 && result.status == Outcome::ok)
        result = failure(QStringLiteral("cannot write"), target, errno);
    if (result.status != Outcome::ok) {
        ::unlink(dst.constData());
        return result;
    }
    result.bytes = total;
    return result;
}

}  // namespace libraryfiles
