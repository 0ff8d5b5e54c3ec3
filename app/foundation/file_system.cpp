/*
 * Opens, copies and deletes through file descriptors, so that a check and the action after it
 * concern the same object even if the path is changed in between. The open functions pass their
 * raw descriptor to a shared checker, which takes ownership, inspects it with fstat() and returns
 * either a valid UniqueFd or an empty one with errno set. Deletion walks down from an open parent
 * folder, entry by entry. Failures are reported by return value, not by exceptions.
 */
#include "foundation/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kCopyChunk = 1 << 20;

// Empty when the folder's status meets `need`, else the reason (errno is then EPERM).
QString ownershipProblem(const struct stat &st, Ownership need)
{
    if (need == Ownership::any)
        return {};
    if (st.st_uid != getuid()) {
        errno = EPERM;
        return QStringLiteral("it belongs to another user");
    }
    // Any group or other bit is enough to refuse: 0755 & 077 is 055, while 0700 & 077 is 0. The
    // message shows the mode as three octal digits.
    if (need == Ownership::privateToUser && (st.st_mode & 077) != 0) {
        errno = EPERM;
        return QStringLiteral("others can use it (mode %1)").arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    }
    return {};
}

// Takes over `fd`, closing it on refusal. Call it directly after the open, because a negative `fd`
// is explained from the current errno.
UniqueFd checkedDirectory(int fd, Ownership need, const QString &what, QString *why)
{
    if (fd < 0) {
        // Kept aside because formatting the message may change errno, which callers such as
        // restrictToUser() read afterwards.
        const int err = errno;
        if (why)
            *why =
                QStringLiteral("cannot open the folder %1: %2")
                    .arg(what, err == ELOOP || err == ENOTDIR ? QStringLiteral("not a real folder") : errnoText(err));
        errno = err;
        return {};
    }
    UniqueFd handle(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        if (why)
            *why = QStringLiteral("cannot inspect the folder %1: %2").arg(what, errnoText(err));
        errno = err;
        return {};
    }
    const QString problem = ownershipProblem(st, need);
    if (!problem.isEmpty()) {
        if (why)
            *why = QStringLiteral("the folder %1 is refused: %2").arg(what, problem);
        errno = EPERM;
        return {};
    }
    return handle;
}

// Takes over `fd` as checkedDirectory() does, and likewise needs errno untouched since the open.
UniqueFd checkedRegularFile(int fd, const QString &what, QString *why)
{
    if (fd < 0) {
        const int err = errno;
        if (why)
            *why = QStringLiteral("cannot read %1: %2")
                       .arg(what, err == ELOOP ? QStringLiteral("it is a symbolic link") : errnoText(err));
        errno = err;
        return {};
    }
    UniqueFd handle(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        if (why)
            *why = QStringLiteral("cannot read %1: not a regular file").arg(what);
        errno = S_ISREG(st.st_mode) ? err : EINVAL;
        return {};
    }
    // Opened without waiting; reads of a regular file block as usual from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return handle;
}

}  // namespace

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    // Without this test, assigning a handle to itself would close the descriptor and then keep its
    // number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool isLaunchable(const QString &path)
{
    // Only the last suffix counts, in any letter case: "a.txt.Desktop" is launchable.
    const QFileInfo info(path);
    return info.isExecutable() || info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0;
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

UniqueFd openDirectory(const QString &path, Ownership need, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW covers only the last part of the path; links in the parent folders are still
    // followed.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return checkedDirectory(fd, need, path, why);
}

UniqueFd openDirectoryAt(int dirfd, const QByteArray &name, Ownership need, QString *why)
{
    const int fd = ::openat(dirfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return checkedDirectory(fd, need, QFile::decodeName(name), why);
}

UniqueFd openRegularFile(const QString &path, bool followLinks, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK lets the open of a FIFO return at once even with no writer, so the type can be
    // checked afterwards. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    const int fd =
        ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    return checkedRegularFile(fd, path, why);
}

UniqueFd openRegularFileAt(int dirfd, const QByteArray &name, QString *why)
{
    const int fd = ::openat(dirfd, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    return checkedRegularFile(fd, QFile::decodeName(name), why);
}

CopyOutcome copyData(int from, int to, qint64 cap)
{
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    CopyOutcome out;
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), kCopyChunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {CopyOutcome::readFailed, out.bytes, errno};
        }
        if (n == 0)
            return out;
        out.bytes += n;
        // Checked before writing, so `to` never receives more than cap bytes, though `bytes`
        // includes the chunk that went over. With a cap of 1500000, the first 1048576 bytes are
        // written; a second full read brings the count to 2097152 and ends the copy.
        if (cap >= 0 && out.bytes > cap)
            return {CopyOutcome::tooBig, out.bytes, 0};
        // A write may be short, so the rest of the chunk is offered again from `done`.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.constData() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                // `bytes` counts what was read, so here it can exceed what reached `to`.
                return {CopyOutcome::writeFailed, out.bytes, errno};
            }
            done += w;
        }
    }
}

bool removeEntryAt(int dirfd, const char *name)
{
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW describes a link itself, so a link to a folder is not S_ISDIR and is
    // merely unlinked below.
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
    // O_NOFOLLOW again: if the folder was swapped for a link since the check above, this fails
    // instead of descending into the link's target.
    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns `fd` and closedir() closes it; only the failure branch closes it
    // by hand. Each level of recursion holds one descriptor open.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent *entry = ::readdir(dir)) {
        // Following ".." would climb out of the folder and delete its siblings.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The call stands before `&& ok` so that one failed entry does not stop the removal of the
        // others.
        ok = removeEntryAt(fd, entry->d_name) && ok;
    }
    ::closedir(dir);
    return (::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

bool removeTreeNoFollow(const QString &path)
{
    // cleanPath() drops a trailing slash: "/a/b/" gives parent "/a" and name "b". For "/" the name
    // is empty and the call is refused.
    const QFileInfo info(QDir::cleanPath(path));
    const QByteArray parent = QFile::encodeName(info.path());
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    // Links in the parent path are followed here; only the last part is protected. A missing
    // parent counts as already removed.
    const int fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool ok = removeEntryAt(fd, name.constData());
    ::close(fd);
    return ok;
}

bool restrictToUser(const QString &path)
{
    UniqueFd dir = openDirectory(path, Ownership::user);
    // These errors mean there is nothing to change: the folder is missing, is not a real folder,
    // or belongs to someone else. Others, such as EACCES, count as failure.
    if (!dir.valid())
        return errno == ENOENT || errno == ELOOP || errno == ENOTDIR || errno == EPERM;
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0)
        return false;
    if ((st.st_mode & 077) == 0)
        return true;
    // Only owner bits survive and none are added: 0755 becomes 0700 and 0550 becomes 0500. Working
    // on the handle changes the very folder that was checked.
    return ::fchmod(dir.get(), st.st_mode & 0700) == 0;
}
