/*
 * Reads and parses the zip on a worker, then hands the groups and the file lookup to
 * mergeTableImport, which does the writing to the store.
 */
#include "data/table_zip_import.h"

#include "data/table_merge.h"
#include "data/table_zip_reader.h"
#include "data/zip_archive.h"
#include "foundation/worker_task.h"

bool TableZipImport::supports(const ImportSource &source) const
{
    return source.archive && !source.archive->find(QStringLiteral("data.json"));
}

QCoro::Task<ImportResult> TableZipImport::importInto(PhraseStore &store, std::shared_ptr<ImportSource> source,
                                                     ImportOptions options) const
{
    const std::shared_ptr<ZipReader> archive = source->archive;
    // Tasks are named locals: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<TableZip> read =
        runOnWorker([archive, vocabulary = options.vocabulary, limits = options.limits, size = source->size] {
        // The worker has its own copies of the vocabulary and limits, so options is still whole
        // when it moves into the merge; the budget covers only this reading step.
        ReadBudget budget(limits, size);
        return readTableZip(archive, vocabulary, budget);
    });
    TableZip zip = co_await std::move(read);
    QCoro::Task<ImportResult> merging =
        mergeTableImport(store, std::move(zip.groups), std::move(zip.files), std::move(options), zip.skippedRows);
    co_return co_await std::move(merging);
}
