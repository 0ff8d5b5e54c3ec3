#include "data/text_file_import.h"

#include "data/csv_reader.h"
#include "data/table_merge.h"
#include "foundation/worker_task.h"

#include <QFile>
#include <QFileInfo>

QByteArray readFileCapped(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw AppError(AppError::Kind::storage, QStringLiteral("not a regular file: %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QByteArray bytes;
    for (;;) {
        const QByteArray chunk = file.read(256 * 1024);
        if (file.error() != QFileDevice::NoError)
            throw AppError(AppError::Kind::storage, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        if (chunk.isEmpty())
            break;
        if (bytes.size() + chunk.size() > maxBytes)
            throw BackupFormatException(BackupFormatException::Reason::tooMuchContent,
                                        QStringLiteral("%1 holds more than %2 bytes").arg(path).arg(maxBytes));
        bytes += chunk;
    }
    return bytes;
}

bool TextFileImport::supports(const ImportSource &source) const { return !source.isArchiveName(); }

QCoro::Task<ImportResult> TextFileImport::importInto(PhraseStore &store, std::shared_ptr<ImportSource> source,
                                                     ImportOptions options) const
{
    // Tasks and arguments are named locals: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<QList<ImportGroup>> read =
        runOnWorker([source, vocabulary = options.vocabulary, limits = options.limits] {
            const QByteArray bytes =
                source->path.isEmpty() ? source->bytes : readFileCapped(source->path, limits.maxTextFileBytes);
            if (bytes.size() > limits.maxTextFileBytes)
                throw BackupFormatException(BackupFormatException::Reason::tooMuchContent);
            ReadBudget budget(limits);
            return groupsFromTextFile(source->extension(), decodeUtf8(bytes), vocabulary, budget);
        });
    QList<ImportGroup> groups = co_await std::move(read);
    ArchiveFiles noFiles;
    co_return co_await mergeTableImport(store, std::move(groups), std::move(noFiles), std::move(options));
}
