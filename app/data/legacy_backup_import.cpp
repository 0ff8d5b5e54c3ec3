#include "data/legacy_backup_import.h"

#include "data/import_files.h"
#include "data/import_staging.h"
#include "data/legacy_backup_reader.h"
#include "data/zip_archive.h"
#include "foundation/worker_task.h"

#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace {

using Reason = BackupFormatException::Reason;

struct Opened {
    std::shared_ptr<ZipReader> archive;
    LegacyBackup backup;
};

// Opens the file again with a budget of the backup's own size limit, counted while inflating.
Opened open(const ImportSource &source, const ImportLimits &limits)
{
    Opened out;
    const auto budget = std::make_shared<InflateBudget>(limits.maxLegacyBackupBytes);
    try {
        out.archive = source.path.isEmpty() ? ZipReader::openBytes(source.bytes, budget, limits.maxEntries)
                                            : ZipReader::openFile(source.path, budget, limits.maxEntries);
    } catch (const ZipError &e) {
        throw BackupFormatException(e.reason() == ZipError::Reason::tooManyEntries ? Reason::backupTooLarge
                                                                                   : Reason::notValidBackup,
                                    e.detail());
    }
    out.backup = readLegacyBackup(*out.archive, limits);
    return out;
}

// The pictures of an older backup, staged under their own names. A name the picture folder
// already has is the library's own picture and is used as it is; a name without an entry, or whose
// entry cannot be read, is left out of its phrases.
struct LegacyPictures {
    QStringList staged;
    QSet<QString> existing;
    QSet<QString> missing;
};

LegacyPictures stagePictures(ZipReader &archive, const QStringList &names, const QString &pictureFolder,
                             const ImportStaging &staging, const ImportLimits &limits, const ImportProgress &progress)
{
    LegacyPictures out;
    qint64 done = 0;
    for (const QString &name : names) {
        if (progress)
            progress(++done, names.size());
        const ZipEntry *entry = archive.find(QStringLiteral("images/") + name);
        if (!entry || !entry->isFile()) {
            out.missing.insert(name);
            continue;
        }
        struct stat st {};
        if (::lstat(QFile::encodeName(pictureFolder + QLatin1Char('/') + name).constData(), &st) == 0) {
            if (S_ISREG(st.st_mode))
                out.existing.insert(name);
            else
                out.missing.insert(name);
            continue;
        }
        try {
            stageEntry(archive, {entry->index, name}, staging, limits.maxPictureBytes);
            out.staged.append(name);
        } catch (const ZipError &e) {
            if (e.reason() == ZipError::Reason::inflateLimit)
                throw BackupFormatException(Reason::backupTooLarge, e.detail());
            QFile::remove(staging.pathOf(name));
            out.missing.insert(name);
        }
    }
    return out;
}

QCoro::Task<StagedImport> stageLegacyBackup(Opened opened, QString pictureFolder, std::shared_ptr<ImportStaging> staging,
                                            ImportOptions options)
{
    const std::shared_ptr<ZipReader> archive = opened.archive;
    const QStringList names = opened.backup.pictures;
    // Tasks are named locals: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<LegacyPictures> staging_ =
        runOnWorker([archive, names, pictureFolder, staging, limits = options.limits, progress = options.progress] {
            return stagePictures(*archive, names, pictureFolder, *staging, limits, progress);
        });
    const LegacyPictures pictures = co_await std::move(staging_);

    StagedImport out;
    out.groups = std::move(opened.backup.groups);
    for (ImportGroup &group : out.groups) {
        for (ImportPhrase &phrase : group.phrases)
            phrase.images.removeIf([&pictures](const QString &name) { return pictures.missing.contains(name); });
    }
    out.files = pictures.staged;
    // Pictures that were there before belong to the library: a duplicate phrase must not take them along.
    out.keepFiles = pictures.existing;
    co_return out;
}

}  // namespace

bool LegacyBackupImport::supports(const ImportSource &source) const { return source.isArchiveName(); }

QCoro::Task<ImportResult> LegacyBackupImport::importInto(PhraseStore &store, std::shared_ptr<ImportSource> source,
                                                         ImportOptions options) const
{
    const ImportLimits limits = options.limits;
    const QString pictureFolder = store.imageStore()->directory();
    // Tasks are named locals: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<Opened> reading = runOnWorker([source, limits] { return open(*source, limits); });
    Opened opened = co_await std::move(reading);
    QCoro::Task<std::shared_ptr<ImportStaging>> creating =
        runOnWorker([pictureFolder] { return ImportStaging::create(pictureFolder); });
    const std::shared_ptr<ImportStaging> staging = co_await std::move(creating);
    QCoro::Task<StagedImport> work = stageLegacyBackup(std::move(opened), pictureFolder, staging, std::move(options));
    QCoro::Task<ImportResult> merging = mergeStagedImport(store, staging, std::move(work));
    ImportResult result = co_await std::move(merging);
    // Pictures missing from an older backup are dropped without a word.
    result.missingImages = 0;
    co_return result;
}

