/*
 * Writes and copies files with plain system calls and returns the result as an Outcome instead of
 * throwing. Both ways of writing and the copy follow one order: open the target, move the bytes,
 * flush, close, and unlink the target when a step after the opening failed, so that no
 * half-written file stays. The first error is the one reported. A caller that wants an exception
 * calls raise() on a failed outcome.
 */
#include "data/library_files.h"

#include "foundation/file_system.h"
#include "foundation/phrase_storage.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace libraryfiles {
namespace {

Outcome failure(const QString &what, const QString &path, int err)
{
    return {Outcome::failed, 0, what + QLatin1Char(' ') + path, err};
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
        // A write may take only part of the bytes: when 3000 of 8192 went out, the next call
        // starts at byte 3000 with 5192 left.
        p += n;
        left -= n;
    }
    return 0;
}

Outcome writeWith(const QString &path, const QByteArray &bytes, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    // The flags decide what happens to an existing file: O_EXCL makes the opening fail with EEXIST
    // and leaves it alone, O_TRUNC empties it at once. A newly created file is open to its owner
    // only.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return {Outcome::exists, 0, {}};
        return failure(QStringLiteral("cannot write"), path, errno);
    }
    int err = writeAll(fd, bytes.constData(), bytes.size());
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    // The descriptor is closed even after a failed write or flush, or it would leak. Its error
    // counts only when nothing failed earlier, since a later errno would hide the real cause.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(name.constData());
        return failure(QStringLiteral("cannot write"), path, err);
    }
    return {Outcome::ok, bytes.size(), {}};
}

}  // namespace

void Outcome::raise() const
{
    // Code 0 means that no system call's errno was recorded, as when the source of a copy is
    // refused, so a general input/output reason is given instead.
    if (errorCode != 0)
        throw StorageError(errorCode, error);
    throw StorageError(AppError::Reason::ioError, error);
}

Outcome writeNew(const QString &path, const QByteArray &bytes) { return writeWith(path, bytes, O_EXCL); }

Outcome writeReplacing(const QString &path, const QByteArray &bytes) { return writeWith(path, bytes, O_TRUNC); }

Outcome copyCapped(const QString &source, const QString &target, qint64 cap)
{
    // Only a regular file is read: a FIFO or device would block the copy for ever.
    QString why;
    UniqueFd in = openRegularFile(source, true, &why);
    if (!in.valid())
        return {Outcome::failed, 0, why};
    const QByteArray dst = QFile::encodeName(target);
    UniqueFd out(::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) {
        // Returns before the unlink at the end is reached, so a file that was already there is
        // never removed by a copy.
        if (errno == EEXIST)
            return {Outcome::exists, 0, {}};
        return failure(QStringLiteral("cannot write"), target, errno);
    }
    const CopyOutcome copied = copyData(in.get(), out.get(), cap);
    Outcome result{Outcome::ok, copied.bytes, {}};
    if (copied.status == CopyOutcome::tooBig)
        result = {Outcome::tooBig, copied.bytes, {}};
    else if (copied.status == CopyOutcome::readFailed)
        result = failure(QStringLiteral("cannot read"), source, copied.error);
    else if (copied.status == CopyOutcome::writeFailed)
        result = failure(QStringLiteral("cannot write"), target, copied.error);
    if (result.status == Outcome::ok && ::fsync(out.get()) != 0)
        result = failure(QStringLiteral("cannot write"), target, errno);
    // Ownership is released first so that the result of close can be checked here: a write error
    // may show up only at this point.
    if (::close(out.release()) != 0 && result.status == Outcome::ok)
        result = failure(QStringLiteral("cannot write"), target, errno);
    if (result.status != Outcome::ok)
        ::unlink(dst.constData());
    return result;
}

}  // namespace libraryfiles
