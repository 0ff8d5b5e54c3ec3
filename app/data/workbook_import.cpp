/*
 * Imports a workbook that is itself the picked file: the worker parses its sheets into groups
 * within a budget, and the merge then receives them without picture sources.
 */
#include "data/workbook_import.h"

#include "data/table_merge.h"
#include "data/xlsx_reader.h"
#include "data/zip_archive.h"
#include "foundation/worker_task.h"

bool WorkbookImport::supports(const ImportSource &source) const
{
    // The content decides, not the extension: a source without an archive, or a zip lacking this
    // part, is refused.
    return source.archive && source.archive->find(QStringLiteral("xl/workbook.xml"));
}

QCoro::Task<ImportResult> WorkbookImport::importInto(PhraseStore &store, std::shared_ptr<ImportSource> source,
                                                     ImportOptions options) const
{
    // The worker's lambda holds its own reference, which keeps the archive open while it is being
    // parsed.
    const std::shared_ptr<ZipReader> archive = source->archive;
    // Tasks and arguments are named locals: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<TableZip> read =
        runOnWorker([archive, vocabulary = options.vocabulary, limits = options.limits, size = source->size] {
            ReadBudget budget(limits, size);
            TableZip out;
            out.groups = groupsFromWorkbook(parseXlsx(*archive, budget), vocabulary, &out.skippedRows);
            return out;
        });
    TableZip read_ = co_await std::move(read);
    QCoro::Task<ImportResult> merging =
        mergeTableImport(store, std::move(read_.groups), ArchiveFiles{}, std::move(options), read_.skippedRows);
    co_return co_await std::move(merging);
}
