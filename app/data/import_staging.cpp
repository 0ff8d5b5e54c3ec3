/*
 * Moves the files of an import from a staging folder into the picture folder and clears away what
 * an import leaves behind. Staging begins with create; commit flushes the files, records their
 * target names and moves them; remove or discard ends it. The record links a running import to the
 * start-up sweep: discardFolder reads it to learn which picture files an unfinished import put
 * there. mergeStagedImport runs these steps around the store's merge, with the file work on a
 * worker and the store used between the awaits.
 */
#include "data/import_staging.h"

#include "data/phrase_store.h"
#include "foundation/app_error.h"
#include "foundation/app_paths.h"
#include "foundation/file_names.h"
#include "foundation/file_storage.h"
#include "foundation/file_system.h"
#include "foundation/phrase_storage.h"
#include "foundation/logging.h"
#include "foundation/worker_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A read that would take the record past this size ends the reading; the names gathered up to
// there still count.
constexpr qint64 kMaxRecordBytes = 64LL << 20;

// Takes the errno value as a copy, so building the exception cannot change it. It never returns,
// so callers need no branch after it.
[[noreturn]] void fail(const QString &what, int error)
{
    throw StorageError(error, what);
}

// The later calls work relative to the returned descriptor, so they stay with the folder that was
// checked here even if its path comes to name another one.
UniqueFd openFolder(const QString &path, Ownership need)
{
    QString why;
    UniqueFd fd = openDirectory(path, need, &why);
    if (!fd.valid())
        throw StorageError(storageReasonFor(errno), QStringLiteral("cannot open %1: %2").arg(path, why));
    return fd;
}

void writeAll(int fd, const QByteArray &bytes, const QString &what)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    // One write may take fewer bytes than asked, so the loop goes on from where it stopped, and a
    // call interrupted by a signal is repeated. Empty input writes nothing.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(what, errno);
        p += n;
        left -= n;
    }
}

// "x.jpg" -> "x_1.jpg"; "x" -> "x_1".
QString withSuffix(const QString &name, int n)
{
    // Only the last dot counts: "a.tar.gz" with 2 becomes "a.tar_2.gz". A dot in first place
    // starts no extension, so ".jpg" becomes ".jpg_2".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QLatin1Char('_') + QString::number(n);
    return dot > 0 ? name.left(dot) + suffix + name.mid(dot) : name + suffix;
}

// Moves one file between two open folders unless the target exists: false with EEXIST then.
bool moveNoReplace(int fromDir, const QByteArray &from, int toDir, const QByteArray &to)
{
    // The kernel checks and renames in one step, so a file that appears after the caller's own
    // look is not overwritten.
    if (::renameat2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Any other error, EEXIST among them, goes back to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link cannot replace either.
    if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) != 0)
        return false;
    ::unlinkat(fromDir, from.constData(), 0);
    // The move counts as done once the link exists; a staged name that could not be unlinked goes
    // later with the staging folder.
    return true;
}

// Reads back what commit wrote, one name a line. Without a record the list is empty, which means
// that no move had begun.
QStringList readRecord(int stagingDir)
{
    const UniqueFd fd = openRegularFileAt(stagingDir, QFile::encodeName(ImportStaging::movedRecordName()));
    if (!fd.valid())
        return {};
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the file, a read error and the size cap all end the loop the same way.
        if (n <= 0 || bytes.size() + n > kMaxRecordBytes)
            break;
        bytes.append(chunk, n);
    }
    QStringList names;
    for (const QByteArray &line : bytes.split('\n')) {
        const QString name = QFile::decodeName(line);
        // The names are later deleted relative to the picture folder, so a line that is not a
        // plain file name is dropped.
        if (isPlainFileName(name))
            names.append(name);
    }
    return names;
}

// Deletes from the picture folder the recorded names that `keep` does not name, then the staging
// folder itself.
int discardFolder(const QString &pictureFolder, const QString &folder, const QSet<QString> &keep)
{
    int deleted = 0;
    QString why;
    const UniqueFd staging = openDirectory(folder, Ownership::user, &why);
    if (staging.valid()) {
        // The record lies inside the staging folder, so it must be read before the tree is removed
        // below.
        const QStringList moved = readRecord(staging.get());
        const UniqueFd images = moved.isEmpty() ? UniqueFd() : openDirectory(pictureFolder, Ownership::user, &why);
        for (const QString &name : moved) {
            if (!images.valid() || keep.contains(name))
                continue;
            const QByteArray raw = QFile::encodeName(name);
            struct stat st {};
            // A recorded name need not have been moved: an import killed between the record and
            // the move leaves names with no file. Those are passed over, as are links and folders.
            if (::fstatat(images.get(), raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (::unlinkat(images.get(), raw.constData(), 0) == 0)
                ++deleted;
        }
    }
    removeTreeNoFollow(folder);
    // The common folder goes with its last staging folder.
    ::rmdir(QFile::encodeName(QFileInfo(folder).absolutePath()).constData());
    return deleted;
}

}  // namespace

ImportStaging::ImportStaging(QString pictureFolder, QString folder)
    : m_pictureFolder(std::move(pictureFolder)), m_folder(std::move(folder))
{
}

QString ImportStaging::stagingRoot(const QString &pictureFolder)
{
    // For "/data/pics" this gives "/data/import_staging".
    return QFileInfo(pictureFolder).absolutePath() + QStringLiteral("/import_staging");
}

QString ImportStaging::movedRecordName() { return QStringLiteral(".moved"); }

std::shared_ptr<ImportStaging> ImportStaging::create(const QString &pictureFolder)
{
    const QString root = stagingRoot(pictureFolder);
    if (!makePrivateDir(root))
        throw StorageError(errno, QStringLiteral("cannot create folder ") + root);
    // The root must be a real folder of the user's, not a link planted to send the files elsewhere.
    openFolder(root, Ownership::privateToUser);
    // mkdtemp replaces the six X in place with a unique ending and makes the folder for its owner
    // only, so afterwards the buffer holds the real path.
    QByteArray pattern = QFile::encodeName(root + QStringLiteral("/import-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        fail(QStringLiteral("cannot create a staging folder in ") + root, errno);
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<ImportStaging>(new ImportStaging(pictureFolder, QFile::decodeName(pattern)));
}

QString ImportStaging::pathOf(const QString &name) const { return m_folder + QLatin1Char('/') + name; }

// The order is what makes a killed import recoverable: flush the contents, choose the targets,
// record them, and only then move.
QHash<QString, QString> ImportStaging::commit(const QStringList &names)
{
    QHash<QString, QString> moved;
    if (names.isEmpty())
        return moved;
    FileStorage::ensureFolder(m_pictureFolder);
    const UniqueFd images = openFolder(m_pictureFolder, Ownership::user);
    const UniqueFd staging = openFolder(m_folder, Ownership::privateToUser);

    // On the disk before they are moved (their writing out began as they were staged), several at
    // once, so that a library naming them never names a file a crash could have left empty.
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // Shared by the pool's threads. If several files fail, one of their errors is reported, and
    // any failure stops the import before a name is recorded or a file moved.
    std::atomic<int> flushError = 0;
    const int stagingFd = staging.get();
    // blockingMap returns only when every name is done, so the captured reference stays valid.
    QtConcurrent::blockingMap(&pool, names, [stagingFd, &flushError](const QString &name) {
        const UniqueFd fd(::openat(stagingFd, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid() || ::fdatasync(fd.get()) != 0)
            flushError = errno;
    });
    if (flushError != 0)
        fail(QStringLiteral("cannot write the files of an import"), flushError);

    // The names the files take: their own unless the picture folder has one already.
    const auto taken = [&images](const QString &name) {
        // Links are not followed, so a link whose target is missing still takes its name.
        struct stat st {};
        return ::fstatat(images.get(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            || errno != ENOENT;
    };
    QStringList targets;
    targets.reserve(names.size());
    for (const QString &name : names) {
        QString target = name;
        // The suffix goes on the original name each time: with "x.jpg" and "x_1.jpg" taken, the
        // result is "x_2.jpg", not "x_1_2.jpg".
        for (int n = 1; taken(target); ++n)
            target = withSuffix(name, n);
        targets.append(target);
    }

    const QByteArray recordName = QFile::encodeName(movedRecordName());
    // Opened for appending, so names chosen during the moves below follow those written first.
    const UniqueFd record(
        ::openat(staging.get(), recordName.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    const QString recordWhat = QStringLiteral("cannot record the files of an import");
    if (!record.valid())
        fail(recordWhat, errno);
    writeAll(record.get(), QFile::encodeName(targets.join(QLatin1Char('\n'))) + '\n', recordWhat);
    // The record must reach the disk before the first move, or a crash could leave moved files
    // that no record names.
    if (::fsync(record.get()) != 0)
        fail(recordWhat, errno);

    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray from = QFile::encodeName(names[i]);
        QString target = targets[i];
        // Taken in the moment since it was looked at: another name, recorded before the move.
        int n = 0;
        // The targets were checked against the folder only, not against each other. With "x.jpg"
        // taken there, staged "x.jpg" and "x_1.jpg" both get the target "x_1.jpg"; the second move
        // then meets EEXIST and goes on to "x_1_1.jpg".
        while (!moveNoReplace(staging.get(), from, images.get(), QFile::encodeName(target))) {
            // Only a taken name is worth another try. Any other error ends the commit, and the
            // files already moved stay in the record for discard.
            if (errno != EEXIST)
                fail(QStringLiteral("cannot move ") + names[i] + QStringLiteral(" into ") + m_pictureFolder, errno);
            // n keeps its value between tries, so a suffix that has failed is not tried again.
            do
                target = withSuffix(targets[i], ++n);
            while (taken(target));
            writeAll(record.get(), QFile::encodeName(target) + '\n', recordWhat);
        }
        moved.insert(names[i], target);
    }
    ::fsync(images.get());
    // Holds every name, also those that kept their own; a caller finds the renamed ones by
    // comparing key and value.
    return moved;
}

// Also works when commit never ran: there is no record then, and only the staging folder goes.
int ImportStaging::discard(const QSet<QString> &keep) { return discardFolder(m_pictureFolder, m_folder, keep); }

void ImportStaging::remove()
{
    // The record is not read here, since the moved files now belong to the library. The rmdir
    // after it fails while another import still has a folder in the root, which leaves that one
    // alone.
    removeTreeNoFollow(m_folder);
    ::rmdir(QFile::encodeName(stagingRoot(m_pictureFolder)).constData());
}

bool hasImportLeftovers(const QString &pictureFolder)
{
    // Hidden entries and stray files count too, so whatever lies in the root leads to a sweep.
    const QDir root(ImportStaging::stagingRoot(pictureFolder));
    return root.exists() && !root.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

int removeImportLeftovers(const QString &pictureFolder, const QSet<QString> &referenced)
{
    const QString root = ImportStaging::stagingRoot(pictureFolder);
    QString why;
    const UniqueFd rootFd = openDirectory(root, Ownership::user, &why);
    if (!rootFd.valid()) {
        // Not a folder of the user's (a link, say): it is no staging of ours, only removed.
        if (errno != ENOENT)
            removeTreeNoFollow(root);
        return 0;
    }
    QStringList folders;
    QStringList others;
    {
        // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
        // duplicate; rootFd stays open for the fstatat calls.
        const int listFd = ::dup(rootFd.get());
        DIR *dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            return 0;
        }
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            // A link to a folder is not taken for a folder: it goes to the others, and no record
            // is read through it.
            const bool folder =
                ::fstatat(rootFd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            (folder ? folders : others).append(root + QLatin1Char('/') + QFile::decodeName(name));
        }
        ::closedir(dir);
    }
    int deleted = 0;
    // Stray entries are removed without adding to the count, which covers picture files only.
    for (const QString &path : std::as_const(others))
        removeTreeNoFollow(path);
    for (const QString &path : std::as_const(folders))
        deleted += discardFolder(pictureFolder, path, referenced);
    ::rmdir(QFile::encodeName(root).constData());
    return deleted;
}

QCoro::Task<int> sweepImportLeftovers(PhraseStore &store)
{
    // Copied before the first await, because the store may be gone when the coroutine resumes.
    const QString folder = store.imageStore()->directory();
    QPointer<PhraseStore> alive(&store);
    // Tasks are named locals: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<bool> looking = runOnWorker([folder] { return hasImportLeftovers(folder); });
    if (!co_await std::move(looking) || !alive)
        co_return 0;
    // Asked for only when there is something to sweep, and handed to the worker as a copy, so the
    // worker never touches the store.
    const QSet<QString> referenced = alive->referencedFileNames();
    QCoro::Task<int> removing = runOnWorker([folder, referenced] { return removeImportLeftovers(folder, referenced); });
    co_return co_await std::move(removing);
}

QCoro::Task<ImportResult> mergeStagedImport(PhraseStore &store, std::shared_ptr<ImportStaging> staging,
                                            QCoro::Task<StagedImport> work)
{
    QPointer<PhraseStore> alive(&store);
    // Called after each await that precedes a use of the store. The exception it throws lands in
    // the catch below, so a closed store gets the same clean-up as any other failure.
    const auto stillOpen = [&alive] {
        if (!alive)
            throw AppError(AppError::Kind::state, QStringLiteral("the phrase store closed during an import"));
    };
    // co_await is not allowed inside a catch block, so the failure is kept here and raised again
    // after the clean-up.
    std::exception_ptr failure;
    ImportResult result;
    try {
        StagedImport staged = co_await std::move(work);
        stillOpen();
        // Tasks are named locals: GCC 12 mishandles temporaries inside a co_await expression.
        const QStringList files = staged.files;
        QCoro::Task<QHash<QString, QString>> committing = runOnWorker([staging, files] { return staging->commit(files); });
        const QHash<QString, QString> moved = co_await std::move(committing);
        stillOpen();
        // A name taken in the picture folder meanwhile made its file move under another.
        bool renamed = false;
        for (auto it = moved.cbegin(); it != moved.cend() && !renamed; ++it)
            renamed = it.key() != it.value();
        if (renamed) {
            for (ImportGroup &group : staged.groups) {
                for (ImportPhrase &phrase : group.phrases) {
                    // A name that commit did not move, such as a reused library file, is missing
                    // from the map and stays as it is.
                    for (QString &name : phrase.images)
                        name = moved.value(name, name);
                    for (PhraseAttachment &a : phrase.attachments) {
                        const QString name = moved.value(a.name(), a.name());
                        if (name != a.name())
                            a = PhraseAttachment(name, a.kind(), a.title(), a.size());
                    }
                }
            }
        }
        QCoro::Task<ImportResult> merging = alive->mergeImport(std::move(staged.groups), staged.keepFiles);
        result = co_await std::move(merging);
        result.missingImages = staged.missing;
        result.rowsSkipped = staged.skippedRows;
    } catch (...) {
        failure = std::current_exception();
    }
    // Stays empty when the store is gone, and then discard deletes every recorded file it finds.
    // After a success it is not used.
    QSet<QString> referenced;
    if (failure && alive)
        referenced = alive->referencedFileNames();
    const bool failed = bool(failure);
    QCoro::Task<> cleaning = runOnWorker([staging, referenced, failed] {
        if (failed)
            staging->discard(referenced);
        else
            staging->remove();
    });
    // A failed clean-up is only logged, so it neither turns a finished import into a failure nor
    // hides the first error.
    try {
        co_await std::move(cleaning);
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "the staging folder of an import could not be removed: %s", e.what());
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}
