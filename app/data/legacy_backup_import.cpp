#include "data/legacy_backup_import.h"

#include "data/legacy_backup_reader.h"
#include "data/zip_archive.h"
#include "foundation/worker_task.h"

#include <QFileInfo>
#include <QSet>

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

}  // namespace

bool LegacyBackupImport::supports(const ImportSource &source) const { return source.isArchiveName(); }

QCoro::Task<ImportResult> LegacyBackupImport::importInto(PhraseStore &store, std::shared_ptr<ImportSource> source,
                                                         ImportOptions options) const
{
    const ImportLimits limits = options.limits;
    // Tasks are named locals: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<Opened> reading = runOnWorker([source, limits] { return open(*source, limits); });
    Opened opened = co_await std::move(reading);
    const std::shared_ptr<ZipReader> archive = opened.archive;

    QSet<QString> missing;
    QSet<QString> existing;
    qint64 done = 0;
    const qint64 total = opened.backup.pictures.size();
    for (const QString &name : std::as_const(opened.backup.pictures)) {
        if (options.progress)
            options.progress(++done, total);
        const ZipEntry *entry = archive->find(QStringLiteral("images/") + name);
        if (!entry || !entry->isFile()) {
            missing.insert(name);
            continue;
        }
        if (QFileInfo::exists(store.imageFile(name))) {
            existing.insert(name);
            continue;
        }
        QByteArray bytes;
        try {
            const int index = entry->index;
            QCoro::Task<QByteArray> read = runOnWorker([archive, index, limits] {
                return archive->readAll(archive->entries().at(index), limits.maxPictureBytes);
            });
            bytes = co_await std::move(read);
        } catch (const ZipError &e) {
            if (e.reason() == ZipError::Reason::inflateLimit)
                throw BackupFormatException(Reason::backupTooLarge, e.detail());
            missing.insert(name);
            continue;
        }
        co_await store.saveImageFile(name, std::move(bytes));
    }

    QList<ImportGroup> groups = std::move(opened.backup.groups);
    for (ImportGroup &group : groups) {
        for (ImportPhrase &phrase : group.phrases)
            phrase.images.removeIf([&missing](const QString &name) { return missing.contains(name); });
    }
    // Pictures that were there before belong to the library: a duplicate phrase must not take them along.
    co_return co_await store.mergeImport(std::move(groups), existing);
}
