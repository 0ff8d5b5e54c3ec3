/*
 * Turns the bytes of a csv or txt file into table groups on a worker, then merges them into the
 * store. The bytes come from the source's path or, when that is empty, from its memory, and both
 * routes meet the same byte limit before decoding. The extension picks the reader, and the merge
 * gets an empty ArchiveFiles.
 */
#include "data/text_file_import.h"

#include "data/csv_reader.h"
#include "data/table_merge.h"
#include "foundation/file_system.h"
#include "foundation/worker_task.h"

#include <cerrno>
#include <unistd.h>

QByteArray readFileCapped(const QString &path, qint64 maxBytes)
{
    QString why;
    const UniqueFd fd = openRegularFile(path, true, &why);
    if (!fd.valid())
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot read %1: %2").arg(path, why));
    QByteArray bytes;
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.data(), size_t(chunk.size()));
        // A signal that interrupts the read is no failure: the same chunk is asked for again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw AppError(AppError::Kind::storage, QStringLiteral("cannot read %1: %2").arg(path, errnoText(errno)));
        if (n == 0)
            break;
        // Tested before the append, so the buffer does not grow past maxBytes; a file of exactly
        // maxBytes still passes.
        if (bytes.size() + n > maxBytes)
            throw BackupFormatException(BackupFormatException::Reason::tooMuchContent,
                                        QStringLiteral("%1 holds more than %2 bytes").arg(path).arg(maxBytes));
        bytes.append(chunk.constData(), n);
    }
    return bytes;
}

bool TextFileImport::supports(const ImportSource &source) const { return !source.isArchiveName(); }

QCoro::Task<ImportResult> TextFileImport::importInto(PhraseStore &store, std::shared_ptr<ImportSource> source,
                                                     ImportOptions options) const
{
    // Tasks and arguments are named locals: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<TableZip> read =
        runOnWorker([source, vocabulary = options.vocabulary, limits = options.limits] {
            const QByteArray bytes =
                source->path.isEmpty() ? source->bytes : readFileCapped(source->path, limits.maxTextFileBytes);
            // Bytes held in memory have not gone through readFileCapped, so they meet the limit
            // here.
            if (bytes.size() > limits.maxTextFileBytes)
                throw BackupFormatException(BackupFormatException::Reason::tooMuchContent);
            ReadBudget budget(limits, bytes.size());
            TableZip out;
            out.groups =
                groupsFromTextFile(source->extension(), decodeUtf8(bytes), vocabulary, budget, &out.skippedRows);
            return out;
        });
    TableZip text = co_await std::move(read);
    // The worker took copies of the vocabulary and limits, so options is still whole and can be
    // moved.
    QCoro::Task<ImportResult> merging =
        mergeTableImport(store, std::move(text.groups), ArchiveFiles{}, std::move(options), text.skippedRows);
    co_return co_await std::move(merging);
}
