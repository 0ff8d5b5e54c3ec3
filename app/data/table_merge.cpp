#include "data/table_merge.h"

#include "data/import_files.h"
#include "data/import_staging.h"
#include "data/phrase_attachments.h"
#include "data/zip_archive.h"
#include "foundation/worker_task.h"

#include <QPointer>

#include <atomic>

namespace {

constexpr int kMaxFilesPerPhrase = 9;

// The archives passing their shared allowance end the import; any other failure of one file only
// makes that file missing.
void rethrowIfFatal(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ZipError &e) {
        if (e.reason() == ZipError::Reason::inflateLimit)
            throw BackupFormatException(BackupFormatException::Reason::tooMuchContent, e.detail());
    } catch (...) {
    }
}

// An attachment a row names that the file offers, in a kind whose size cap its entry may meet.
struct WantedAttachment {
    int entry = -1;
    QString title;
    AttachmentKind kind = AttachmentKind::file;
    QString name;  // the stored name it gets, given on the UI thread
};

// What the rows ask of the file, worked out off the UI thread.
struct FilePlan {
    QList<FileToStage> pictures;  // each picture once, in the order the rows first name it
    // Per group, per phrase: its pictures (indexes into `pictures`) and its attachments.
    QList<QList<QList<int>>> phrasePictures;
    QList<QList<QList<WantedAttachment>>> phraseAttachments;
    int missing = 0;  // names the file does not offer (or not in a usable kind and size)
    qint64 steps = 0;
};

FilePlan planFiles(const QList<ImportGroup> &groups, const ArchiveFiles &files)
{
    FilePlan plan;
    QHash<QString, int> pictureOf;
    for (const ImportGroup &group : groups) {
        QList<QList<int>> &groupPictures = plan.phrasePictures.emplace_back();
        QList<QList<WantedAttachment>> &groupAttachments = plan.phraseAttachments.emplace_back();
        for (const ImportPhrase &phrase : group.phrases) {
            QList<int> &pictures = groupPictures.emplace_back();
            for (const QString &name : phrase.images) {
                const QString key = importFileKey(name);
                const auto entry = files.pictures.constFind(key);
                if (entry == files.pictures.constEnd()) {
                    ++plan.missing;
                    continue;
                }
                auto known = pictureOf.constFind(key);
                if (known == pictureOf.constEnd()) {
                    known = pictureOf.insert(key, int(plan.pictures.size()));
                    plan.pictures.append(FileToStage{*entry, QString()});
                }
                pictures.append(*known);
            }
            QList<WantedAttachment> &attachments = groupAttachments.emplace_back();
            for (const QString &name : phrase.attachmentNames) {
                ++plan.steps;
                const QString key = importFileKey(name);
                const auto entry = files.attachments.constFind(key);
                const QString title = files.titles.value(key, name);
                const std::optional<AttachmentKind> kind = AttachmentRules::kindOf(title);
                if (entry == files.attachments.constEnd() || !kind
                    || files.archive->entries().at(*entry).declaredSize > AttachmentRules::capFor(*kind)) {
                    ++plan.missing;
                    continue;
                }
                attachments.append(WantedAttachment{*entry, title, *kind, QString()});
            }
        }
    }
    plan.steps += plan.pictures.size();
    return plan;
}

// Copies the attachments that still fit their phrase's nine files into the staging folder and
// rebuilds the groups with the staged names of their files. Blocking.
StagedImport assemble(const QList<ImportGroup> &groups, const FilePlan &plan, const QList<bool> &stored,
                      ZipReader &archive, const ImportStaging &staging, int skippedRows,
                      const std::function<void()> &step)
{
    StagedImport out;
    out.missing = plan.missing;
    out.skippedRows = skippedRows;
    for (qsizetype i = 0; i < plan.pictures.size(); ++i) {
        if (stored[i])
            out.files.append(plan.pictures[i].name);
    }
    out.groups.reserve(groups.size());
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const ImportGroup &group = groups[g];
        ImportGroup rebuilt{group.name, group.parents, {}, group.siblings};
        rebuilt.phrases.reserve(group.phrases.size());
        for (qsizetype p = 0; p < group.phrases.size(); ++p) {
            const ImportPhrase &phrase = group.phrases[p];
            QStringList names;
            for (const int index : plan.phrasePictures[g][p]) {
                if (stored[index])
                    names.append(plan.pictures[index].name);
                else
                    ++out.missing;
            }
            QList<PhraseAttachment> attachments;
            const QList<WantedAttachment> &wanted = plan.phraseAttachments[g][p];
            // The named attachments the file does not offer were counted and stepped over already.
            for (qsizetype k = wanted.size(); k < phrase.attachmentNames.size(); ++k)
                step();
            for (const WantedAttachment &a : wanted) {
                step();
                if (names.size() + attachments.size() >= kMaxFilesPerPhrase) {
                    ++out.missing;
                    continue;
                }
                try {
                    const qint64 size = stageEntry(archive, {a.entry, a.name}, staging, AttachmentRules::capFor(a.kind));
                    attachments.append(PhraseAttachment(a.name, a.kind, a.title, size));
                    out.files.append(a.name);
                } catch (...) {
                    rethrowIfFatal(std::current_exception());
                    ++out.missing;
                }
            }
            if (phrase.content.isEmpty() && names.isEmpty() && attachments.isEmpty()) {
                // A row of files none of which could be taken: nothing is left to add.
                ++out.skippedRows;
                continue;
            }
            rebuilt.phrases.append(ImportPhrase{phrase.content, names, {}, attachments});
        }
        out.groups.append(std::move(rebuilt));
    }
    return out;
}

// Stores the files the phrases name in the staging folder and rebuilds the groups with their
// staged names. The UI thread only hands out the new names.
QCoro::Task<StagedImport> stageTableFiles(PhraseStore &store, QList<ImportGroup> groups, ArchiveFiles files,
                                          ImportOptions options, int skippedRows,
                                          std::shared_ptr<ImportStaging> staging)
{
    auto shared = std::make_shared<const QList<ImportGroup>>(std::move(groups));
    const auto archived = std::make_shared<const ArchiveFiles>(std::move(files));
    // Tasks are named locals: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<FilePlan> planning = runOnWorker([shared, archived] { return planFiles(*shared, *archived); });
    FilePlan plan = co_await std::move(planning);
    QPointer<PhraseStore> alive(&store);
    if (!alive)
        throw AppError(AppError::Kind::state, QStringLiteral("the phrase store closed during an import"));
    const std::shared_ptr<ImageStore> images = alive->imageStore();
    for (FileToStage &picture : plan.pictures)
        picture.name = images->newPictureName();
    for (auto &group : plan.phraseAttachments) {
        for (auto &phrase : group) {
            for (WantedAttachment &a : phrase)
                a.name = alive->newAttachmentName(a.title);
        }
    }

    auto done = std::make_shared<std::atomic<qint64>>(0);
    const ImportProgress progress = options.progress;
    const qint64 total = plan.steps;
    const auto step = [done, total, progress] {
        const qint64 n = ++*done;
        if (progress)
            progress(n, total);
    };
    const std::shared_ptr<ZipReader> archive = archived->archive;
    const auto planned = std::make_shared<const FilePlan>(std::move(plan));
    QCoro::Task<StagedImport> staging_ =
        runOnWorker([shared, planned, archive, staging, limits = options.limits, skippedRows, step] {
            QList<bool> stored;
            if (!planned->pictures.isEmpty()) {
                try {
                    stored = stagePictures(*archive, planned->pictures, *staging, limits, step);
                } catch (...) {
                    rethrowIfFatal(std::current_exception());
                    throw;
                }
            }
            return assemble(*shared, *planned, stored, *archive, *staging, skippedRows, step);
        });
    co_return co_await std::move(staging_);
}

}  // namespace

QCoro::Task<ImportResult> mergeTableImport(PhraseStore &store, QList<ImportGroup> groups, ArchiveFiles files,
                                           ImportOptions options, int skippedRows)
{
    if (groups.isEmpty())
        throw BackupFormatException(BackupFormatException::Reason::noPhrases);
    const QString pictureFolder = store.imageStore()->directory();
    // Tasks are named locals: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<std::shared_ptr<ImportStaging>> creating =
        runOnWorker([pictureFolder] { return ImportStaging::create(pictureFolder); });
    const std::shared_ptr<ImportStaging> staging = co_await std::move(creating);
    QCoro::Task<StagedImport> work =
        stageTableFiles(store, std::move(groups), std::move(files), std::move(options), skippedRows, staging);
    QCoro::Task<ImportResult> merging = mergeStagedImport(store, staging, std::move(work));
    co_return co_await std::move(merging);
}
