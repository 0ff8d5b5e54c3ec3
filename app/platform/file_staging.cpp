/*
 * Puts private copies of files into a staging folder and clears them away again. stage() checks
 * and opens the root, opens a sub-folder below it, and either reuses a matching copy or writes a
 * new one under a temporary name and renames it into place. Once the root is open, entries are
 * addressed relative to open descriptors, so swapping a folder's path halfway does not redirect
 * the work. Staging reports failures by throwing, while the clean-up functions and forget() give
 * up quietly when the root cannot be opened.
 */
#include "platform/file_staging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace filestaging {
namespace {

const QByteArray kTouchFile(".touch");

[[noreturn]] void failStorage(const QString &what, const QString &path, int err)
{
    throw AppError(AppError::Kind::storage, QStringLiteral("%1 %2: %3").arg(what, path, errnoText(err)));
}

// Whole seconds decide first and nanoseconds break a tie; equal times are not before each other.
bool timeBefore(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The reason a folder's lstat status makes it unfit for staging; empty when it is fit.
QString unfitReason(const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is not a folder");
    if (st.st_uid != getuid())
        return QStringLiteral("it belongs to another user");
    // The mask covers the group's and others' bits: 0750 leaves 050 and is refused, 0700 leaves 0
    // and passes.
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("others can use it (mode %1)").arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    return {};
}

// The sub-folder `name` of an open staging folder, made when missing. An entry of that name that
// is not a private folder of the user's (a planted link, a file) is removed and made anew.
UniqueFd openSubFolder(int rootfd, const QByteArray &name, const QString &path)
{
    // The first pass may find an unsuitable entry and remove it, and the second then makes the
    // folder. An existing folder is the normal case when a source is staged again, hence the
    // tolerated EEXIST.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::mkdirat(rootfd, name.constData(), 0700) != 0 && errno != EEXIST)
            failStorage(QStringLiteral("cannot create"), path, errno);
        UniqueFd sub = openDirectoryAt(rootfd, name, Ownership::privateToUser);
        if (sub.valid())
            return sub;
        if (!removeEntryAt(rootfd, name.constData()))
            break;
    }
    throw UnsafeFolderError(path, QStringLiteral("it cannot be made a private folder"));
}

// A copy this user staged earlier and that nobody else can have put or linked there.
bool reusable(const struct stat &copy, const struct stat &source)
{
    // A second hard link would let the content change through another name. A copy made at 12:05
    // of a source changed at 12:00 is reused; once the source changes at 12:10 it is not, even at
    // the same size.
    return S_ISREG(copy.st_mode) && copy.st_uid == getuid() && copy.st_nlink == 1 && copy.st_size == source.st_size
        && !timeBefore(copy.st_mtim, source.st_mtim);
}

}  // namespace

UniqueFd openStagingRoot(const QString &root)
{
    const QByteArray path = QFile::encodeName(root);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            failStorage(QStringLiteral("cannot inspect"), root, errno);
        const QString parent = QFileInfo(root).path();
        if (!QDir().mkpath(parent))
            failStorage(QStringLiteral("cannot create"), parent, errno);
        // Another process may create the folder after the first lstat(), so EEXIST is accepted and
        // the second lstat() supplies the status that is judged below.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            failStorage(QStringLiteral("cannot create"), root, errno);
        if (::lstat(path.constData(), &st) != 0)
            failStorage(QStringLiteral("cannot inspect"), root, errno);
    }
    const QString reason = unfitReason(st);
    if (!reason.isEmpty())
        throw UnsafeFolderError(root, reason);
    QString why;
    UniqueFd fd = openDirectory(root, Ownership::privateToUser, &why);
    struct stat opened {};
    // Device and inode must match those inspected above, which proves that the opened folder is
    // the one that was checked.
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        throw UnsafeFolderError(root, why.isEmpty() ? QStringLiteral("it changed while it was opened") : why);
    return fd;
}

namespace {
// Deletes the entries last changed before the cut-off that `pick` accepts.
void cleanOldEntries(const QString &root, qint64 cutoffMs,
                     const std::function<bool(const char *name, const struct stat &st)> &pick)
{
    UniqueFd rootfd = openDirectory(root, Ownership::privateToUser);
    if (!rootfd.valid())
        return;
    // closedir() closes the descriptor it was given, so the listing gets a duplicate and rootfd
    // stays usable for the deletions.
    const int listfd = ::dup(rootfd.get());
    DIR *dir = listfd < 0 ? nullptr : ::fdopendir(listfd);
    if (!dir) {
        if (listfd >= 0)
            ::close(listfd);
        return;
    }
    // Names are gathered first and deleted after the listing is closed, because removing entries
    // while reading could disturb the listing.
    QList<QByteArray> old;
    while (dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(rootfd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // 5 s and 250,000,000 ns give 5250 ms. An entry exactly at the cut-off is kept.
        const qint64 mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
        if (mtimeMs < cutoffMs && (!pick || pick(entry->d_name, st)))
            old << QByteArray(entry->d_name);
    }
    ::closedir(dir);
    for (const QByteArray &name : std::as_const(old)) {
        // The first failure ends the round and leaves the remaining entries in place.
        if (!removeEntryAt(rootfd.get(), name.constData()))
            break;
    }
}
}  // namespace

void cleanOld(const QString &root, qint64 cutoffMs) { cleanOldEntries(root, cutoffMs, {}); }

void cleanOldFolders(const QString &root, qint64 cutoffMs, const QByteArray &prefix)
{
    cleanOldEntries(root, cutoffMs, [&prefix](const char *name, const struct stat &st) {
        return S_ISDIR(st.st_mode) && QByteArray(name).startsWith(prefix);
    });
}

QByteArray makeFreshFolder(int parentfd, const QString &parentPath, const QByteArray &prefix, qint64 micros)
{
    // mkdirat() fails when the name exists, so the returned folder was made by this call. If the
    // name ending in 1000 is taken, 1001 is tried next.
    for (;; ++micros) {
        const QByteArray name = prefix + QByteArray::number(micros);
        if (::mkdirat(parentfd, name.constData(), 0700) == 0)
            return name;
        if (errno != EEXIST)
            failStorage(QStringLiteral("cannot create a folder in"), parentPath, errno);
    }
}

void copyInto(int dirfd, const QByteArray &name, const QString &source)
{
    QString why;
    UniqueFd in = openRegularFile(source, true, &why);
    if (!in.valid())
        throw AppError(AppError::Kind::storage, why);
    // O_EXCL refuses any existing entry, links included, which is why stage() removes a leftover
    // part file first.
    UniqueFd out(::openat(dirfd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        failStorage(QStringLiteral("cannot write"), QFile::decodeName(name), errno);
    const CopyOutcome copied = copyData(in.get(), out.get());
    // A write error may surface only on closing, so the result is checked. release() keeps the
    // destructor from closing the descriptor a second time.
    const int closed = ::close(out.release());
    if (copied.status != CopyOutcome::ok || closed != 0) {
        // Saved before unlinkat(), which can overwrite errno.
        const int err = copied.status != CopyOutcome::ok ? copied.error : errno;
        ::unlinkat(dirfd, name.constData(), 0);
        failStorage(copied.status == CopyOutcome::readFailed ? QStringLiteral("cannot read")
                                                             : QStringLiteral("cannot write"),
                    copied.status == CopyOutcome::readFailed ? source : QFile::decodeName(name), err);
    }
}

QString stage(const QString &source, const QString &root, const QString &subName, const QString &fileName)
{
    UniqueFd rootfd = openStagingRoot(root);
    struct stat srcStat {};
    {
        QString why;
        UniqueFd probe = openRegularFile(source, true, &why);
        // The size and time come from the opened descriptor, so they describe the very file that
        // was opened.
        if (!probe.valid() || ::fstat(probe.get(), &srcStat) != 0)
            throw AppError(AppError::Kind::storage, why.isEmpty() ? QStringLiteral("cannot read ") + source : why);
    }
    const QString subPath = root + QLatin1Char('/') + subName;
    const UniqueFd subfd = openSubFolder(rootfd.get(), QFile::encodeName(subName), subPath);
    const QByteArray name = QFile::encodeName(fileName);
    const QString target = subPath + QLatin1Char('/') + fileName;

    struct stat copy {};
    if (::fstatat(subfd.get(), name.constData(), &copy, AT_SYMLINK_NOFOLLOW) == 0 && reusable(copy, srcStat)) {
        // Reused: mark the sub-folder as in use so that the 24-hour clean-up keeps it.
        const int touch =
            ::openat(subfd.get(), kTouchFile.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A missing marker is no error. Truncating an existing one leaves the folder's own time
        // unchanged, and cleanOld() goes by that time, so futimens() sets it to now.
        if (touch >= 0)
            ::close(touch);
        ::futimens(subfd.get(), nullptr);
        return target;
    }

    // "report.pdf" is written as ".report.pdf.part", so the visible name never shows a
    // half-written copy. A part file left by an interrupted run is removed first.
    const QByteArray part = "." + name + ".part";
    ::unlinkat(subfd.get(), part.constData(), 0);
    copyInto(subfd.get(), part, source);
    // Replaces an older copy; a link of that name is replaced itself, never followed.
    if (::renameat(subfd.get(), part.constData(), subfd.get(), name.constData()) != 0) {
        const int err = errno;
        ::unlinkat(subfd.get(), part.constData(), 0);
        failStorage(QStringLiteral("cannot write"), target, err);
    }
    return target;
}

void forget(const QString &root, const QString &subName)
{
    // Without a root that can be opened there is nothing to remove, and a failed removal is not
    // reported.
    UniqueFd rootfd = openDirectory(root, Ownership::privateToUser);
    if (rootfd.valid())
        removeEntryAt(rootfd.get(), QFile::encodeName(subName).constData());
}

}  // namespace filestaging
