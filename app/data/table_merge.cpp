#include "data/table_merge.h"

#include "data/phrase_attachments.h"
#include "data/zip_archive.h"
#include "foundation/app_paths.h"
#include "foundation/file_names.h"
#include "foundation/worker_task.h"

#include <QDebug>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kMaxFilesPerPhrase = 9;

// Stops the import when the archives' shared budget runs out; any other failure of one file only
// makes that file missing.
[[noreturn]] void rethrowIfFatal(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ZipError &e) {
        if (e.reason() == ZipError::Reason::inflateLimit)
            throw BackupFormatException(BackupFormatException::Reason::tooMuchContent, e.detail());
        throw;
    }
}

bool isFatal(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ZipError &e) {
        return e.reason() == ZipError::Reason::inflateLimit;
    } catch (...) {
        return false;
    }
}

// Copies an attachment entry into a new file of a private staging folder, inflating at most cap
// bytes. Returns the file's path.
QString stageAttachment(const std::shared_ptr<ZipReader> &archive, int index, const QString &folder, const QString &key,
                        qint64 cap)
{
    const ZipEntry &entry = archive->entries().at(index);
    const QString path = folder + QLatin1Char('/') + (isPlainFileName(key) ? key : QStringLiteral("attachment"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot stage %1: %2").arg(path, file.errorString()));
    archive->read(entry, cap, [&file, &path](QByteArrayView chunk) {
        if (file.write(chunk.constData(), chunk.size()) != chunk.size())
            throw AppError(AppError::Kind::storage,
                           QStringLiteral("cannot stage %1: %2").arg(path, file.errorString()));
    });
    if (!file.flush())
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot stage %1").arg(path));
    return path;
}

}  // namespace

QCoro::Task<ImportResult> mergeTableImport(PhraseStore &store, QList<ImportGroup> groups, ArchiveFiles files,
                                           ImportOptions options)
{
    if (groups.isEmpty())
        throw BackupFormatException(BackupFormatException::Reason::noPhrases);

    qint64 total = 0;
    for (const ImportGroup &g : std::as_const(groups)) {
        for (const ImportPhrase &p : g.phrases)
            total += p.images.size() + p.attachmentNames.size();
    }
    qint64 done = 0;
    const auto step = [&] {
        ++done;
        if (options.progress)
            options.progress(done, total);
    };

    int missing = 0;
    // Pictures stored in this import by key (nothing when storing failed), so a picture that many
    // rows name is compressed and stored once.
    QHash<QString, std::optional<QString>> stored;
    const std::shared_ptr<ImageStore> images = store.imageStore();
    const qint64 maxPicture = options.limits.maxPictureBytes;

    QList<ImportGroup> rebuilt;
    rebuilt.reserve(groups.size());
    for (const ImportGroup &group : std::as_const(groups)) {
        ImportGroup out{group.name, group.parents, {}};
        out.phrases.reserve(group.phrases.size());
        for (const ImportPhrase &phrase : group.phrases) {
            QStringList pictures;
            for (const QString &name : phrase.images) {
                step();
                const QString key = importFileKey(name);
                const auto entry = files.pictures.constFind(key);
                if (entry == files.pictures.constEnd()) {
                    ++missing;
                    continue;
                }
                auto known = stored.constFind(key);
                if (known == stored.constEnd()) {
                    std::optional<QString> storedName;
                    try {
                        const std::shared_ptr<ZipReader> archive = files.archive;
                        const int index = *entry;
                        QCoro::Task<QByteArray> read = runOnWorker([archive, index, maxPicture] {
                            return archive->readAll(archive->entries().at(index), maxPicture);
                        });
                        QByteArray bytes = co_await std::move(read);
                        storedName = co_await images->add(std::move(bytes));
                    } catch (...) {
                        const std::exception_ptr error = std::current_exception();
                        if (isFatal(error))
                            rethrowIfFatal(error);
                    }
                    known = stored.insert(key, storedName);
                }
                if (*known)
                    pictures.append(**known);
                else
                    ++missing;
            }

            QList<PhraseAttachment> attachments;
            for (const QString &name : phrase.attachmentNames) {
                step();
                const QString key = importFileKey(name);
                const auto entry = files.attachments.constFind(key);
                const QString title = files.titles.value(key, name);
                const std::optional<AttachmentKind> kind = AttachmentRules::kindOf(title);
                const bool fits = pictures.size() + attachments.size() < kMaxFilesPerPhrase;
                if (entry == files.attachments.constEnd() || !fits || !kind
                    || files.archive->entries().at(*entry).declaredSize > AttachmentRules::capFor(*kind)) {
                    ++missing;
                    continue;
                }
                try {
                    QTemporaryDir staging(privateTempDir() + QStringLiteral("/import_att_XXXXXX"));
                    if (!staging.isValid())
                        throw AppError(AppError::Kind::storage, QStringLiteral("cannot create a staging folder"));
                    const std::shared_ptr<ZipReader> archive = files.archive;
                    const int index = *entry;
                    const QString folder = staging.path();
                    const qint64 cap = AttachmentRules::capFor(*kind);
                    QCoro::Task<QString> stage = runOnWorker([archive, index, folder, key, cap] {
                        return stageAttachment(archive, index, folder, key, cap);
                    });
                    const QString path = co_await std::move(stage);
                    const PhraseAttachment taken = co_await store.addAttachmentFromPath(path, title);
                    attachments.append(taken);
                } catch (...) {
                    const std::exception_ptr error = std::current_exception();
                    if (isFatal(error))
                        rethrowIfFatal(error);
                    ++missing;
                }
            }
            out.phrases.append(ImportPhrase{phrase.content, pictures, {}, attachments});
        }
        rebuilt.append(std::move(out));
    }
    const QSet<QString> noneKept;
    const ImportResult result = co_await store.mergeImport(std::move(rebuilt), noneKept);
    co_return result.withMissingImages(missing);
}
