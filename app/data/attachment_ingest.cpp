/*
 * Stores picked files for a phrase and deletes the picker's temporary copies. ingestPicked sorts
 * each item by name: picture bytes are read on a worker thread and go to the picture store, other
 * kinds go to the phrase store by path, and each item ends in one list or counter of the result.
 * discardPickerCopies removes source files, so it must not run until the ingest of the same items
 * has finished.
 */
#include "data/attachment_ingest.h"
#include "foundation/logging.h"

#include "data/image_store.h"
#include "data/phrase_attachments.h"
#include "data/phrase_store.h"
#include "foundation/app_error.h"
#include "foundation/app_paths.h"
#include "foundation/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {

// An empty error means success, so an empty file still counts as read.
struct ReadOutcome {
    QByteArray bytes;
    QString error;
};

// Only a regular file is read: a picked FIFO or device would block the ingest for ever.
ReadOutcome readWhole(const QString &path)
{
    QString why;
    UniqueFd fd = openRegularFile(path, true, &why);
    if (!fd.valid())
        return {{}, why};
    QFile file;
    if (!file.open(fd.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {{}, file.errorString()};
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so only this check tells a cut-off read
    // from a whole one.
    if (file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    return {bytes, {}};
}

// The path with its folder's links and ".." resolved; the last part is kept as it is, so a link
// that was picked is judged by where the link lies, not by its target.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // The canonical path is empty when the folder does not exist; discardPickerCopies then skips
    // the item.
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + info.fileName();
}

bool strictlyBelow(const QString &path, const QString &root)
{
    // The closing slash keeps look-alike folders out: for root "/a/tmp", "/a/tmp/x" passes, while
    // "/a/tmp2/x" and "/a/tmp" itself do not.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.size() > prefix.size() && path.startsWith(prefix);
}

}  // namespace

bool isPictureName(const QString &fileName)
{
    static const QStringList pictures{"jpg", "jpeg", "png", "heic", "heif", "webp", "gif", "bmp"};
    return pictures.contains(AttachmentRules::extensionOf(fileName));
}

QCoro::Task<IngestResult> ingestPicked(PhraseStore *store, QList<PickedItem> items, int heldCount)
{
    IngestResult result;
    // Grows only when a file is stored. With 7 held and three good files, two are taken (8, 9) and
    // the third is over the limit; had one failed, the third would get its place.
    int count = heldCount;
    for (const PickedItem &item : items) {
        const bool picture = isPictureName(item.name);
        // Tested before the limit, so an unknown type counts as unsupported even when the phrase
        // is full.
        if (!picture && !AttachmentRules::kindOf(item.name)) {
            ++result.unsupported;
            continue;
        }
        if (count >= kPhraseFileLimit) {
            ++result.overLimit;
            continue;
        }
        try {
            if (picture) {
                const QString path = item.path;
                auto future = QtConcurrent::run(readWhole, path);
                const ReadOutcome read = co_await future;
                // Thrown so that a failed read is logged and counted below like a failed store.
                if (!read.error.isEmpty())
                    throw AppError(AppError::Kind::storage, read.error);
                const QString name = co_await store->imageStore()->add(read.bytes);
                result.images.append(name);
            } else {
                const PhraseAttachment attachment = co_await store->addAttachmentFromPath(item.path, item.name);
                result.attachments.append(attachment);
            }
            ++count;
        } catch (const AttachmentRejected &rejected) {
            if (rejected.tooBig())
                ++result.tooBig;
            else
                ++result.unsupported;
        } catch (const std::exception &e) {
            qCWarning(lcStorage, "cannot add %s: %s", qPrintable(item.name), e.what());
            ++result.failed;
        }
    }
    co_return result;
}

QCoro::Task<QStringList> pickerCacheRoots()
{
    QStringList candidates;
    try {
        candidates.append(privateTempDir());
    } catch (const std::exception &e) {
        // Without the temporary folder, the cache folder still serves as a root.
        qCWarning(lcStorage, "%s", e.what());
    }
    candidates.append(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    QStringList roots;
    for (const QString &candidate : std::as_const(candidates)) {
        if (candidate.isEmpty() || !QDir::isAbsolutePath(candidate))
            continue;
        // Roots need the same link-free form as resolvedPath gives, or the prefix comparison would
        // miss files reached through a link.
        const QString canonical = QFileInfo(candidate).canonicalFilePath();
        const QString root = canonical.isEmpty() ? QDir::cleanPath(candidate) : canonical;
        if (!roots.contains(root))
            roots.append(root);
    }
    co_return roots;
}

QCoro::Task<int> discardPickerCopies(QList<PickedItem> items)
{
    const QStringList roots = co_await pickerCacheRoots();
    int deleted = 0;
    for (const PickedItem &item : std::as_const(items)) {
        const QString path = resolvedPath(item.path);
        if (path.isEmpty())
            continue;
        const bool inside =
            std::any_of(roots.cbegin(), roots.cend(), [&](const QString &root) { return strictlyBelow(path, root); });
        // exists() follows links and is false for a dangling one, hence the separate link test.
        // Real folders are left alone; a link to a folder may go, as removing it leaves the target
        // in place.
        const QFileInfo info(path);
        if (!inside || !(info.exists() || info.isSymLink()) || (info.isDir() && !info.isSymLink()))
            continue;
        if (QFile::remove(path))
            ++deleted;
    }
    co_return deleted;
}
