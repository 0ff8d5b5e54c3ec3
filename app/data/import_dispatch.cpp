/*
 * Routes a picked file to the first import format that accepts it. Both entry points fill one
 * shared ImportSource and pass it to dispatch, which opens the archive on a worker when the
 * extension calls for one. This has to happen before the formats are asked, since they receive the
 * source with its archive already set or null. Shared ownership keeps the source alive across the
 * suspensions.
 */
#include "data/import_dispatch.h"

#include "data/legacy_backup_import.h"
#include "data/table_zip_import.h"
#include "data/table_zip_reader.h"
#include "data/text_file_import.h"
#include "data/workbook_import.h"
#include "data/zip_archive.h"
#include "foundation/worker_task.h"

#include <QFileInfo>

namespace {

QCoro::Task<ImportResult> dispatch(PhraseStore &store, std::shared_ptr<ImportSource> source, ImportOptions options)
{
    if (source->isArchiveName()) {
        const ImportLimits limits = options.limits;
        // Tasks are named locals: GCC 12 mishandles temporaries inside a co_await expression.
        QCoro::Task<std::shared_ptr<ZipReader>> opening = runOnWorker([source, limits]() -> std::shared_ptr<ZipReader> {
            // A source in memory got its size in importAnyFile; for a path it is measured here,
            // before the allowance is computed from it.
            if (!source->path.isEmpty())
                source->size = QFileInfo(source->path).size();
            const ImportAmounts allowance = ImportAmounts::allowance(limits, source->size);
            // With the default limits a 10 MiB file may inflate to 160 MiB (16 times its size),
            // while a 1 MiB file gets the minimum of 64 MiB.
            const auto budget = std::make_shared<InflateBudget>(allowance.inflatedBytes);
            try {
                if (source->path.isEmpty())
                    return ZipReader::openBytes(source->bytes, budget, allowance.entries);
                return ZipReader::openFile(source->path, budget, allowance.entries);
            } catch (const ZipError &e) {
                // Passing a limit must stop the import; returning null here would present the file
                // as no archive at all.
                if (e.reason() == ZipError::Reason::tooManyEntries)
                    throw BackupFormatException(BackupFormatException::Reason::tooMuchContent, e.detail());
                return nullptr;  // no archive: the older-backup reader reports it
            }
        });
        source->archive = co_await std::move(opening);
    }
    // The first match wins, so the order of importFormats() matters. options is moved only in the
    // branch that returns, hence at most once.
    for (const ImportFormat *format : importFormats()) {
        if (format->supports(*source))
            co_return co_await format->importInto(store, source, std::move(options));
    }
    throw BackupFormatException(BackupFormatException::Reason::noPhrases);
}

}  // namespace

QString ImportSource::extension() const { return importExtension(fileName); }

bool ImportSource::isArchiveName() const
{
    const QString ext = extension();
    return ext == QLatin1String("zip") || ext == QLatin1String("xlsx");
}

const QList<const ImportFormat *> &importFormats()
{
    // Static, because the list holds their addresses: they are built on the first call, and later
    // calls return the same list.
    static const WorkbookImport workbook;
    static const TableZipImport tableZip;
    static const LegacyBackupImport legacy;
    static const TextFileImport text;
    static const QList<const ImportFormat *> formats{&workbook, &tableZip, &legacy, &text};
    return formats;
}

QCoro::Task<ImportResult> importAnyFileFromPath(PhraseStore &store, QString fileName, QString path,
                                                ImportOptions options)
{
    auto source = std::make_shared<ImportSource>();
    source->fileName = std::move(fileName);
    source->path = std::move(path);
    co_return co_await dispatch(store, std::move(source), std::move(options));
}

QCoro::Task<ImportResult> importAnyFile(PhraseStore &store, QString fileName, QByteArray bytes, ImportOptions options)
{
    auto source = std::make_shared<ImportSource>();
    source->fileName = std::move(fileName);
    source->bytes = std::move(bytes);
    // Read from source->bytes, since the parameter has been moved from.
    source->size = source->bytes.size();
    co_return co_await dispatch(store, std::move(source), std::move(options));
}
