#include "data/backup_export.h"

#include "data/phrase_store.h"
#include "data/table_import.h"
#include "data/xlsx_writer.h"
#include "data/zip_archive.h"
#include "foundation/file_names.h"
#include "foundation/file_system.h"
#include "foundation/worker_task.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr int kMaxAncestors = 3;
constexpr int kColumns = 6;

struct FileToWrite {
    QString entryName;
    QString name;            // the stored name
    bool attachment = false;
    QString title;
    AttachmentKind kind = AttachmentKind::file;
    int uses = 1;  // an import reads a picture once, an attachment once for each phrase naming it
};

struct ExportPlan {
    QList<QStringList> rows;
    int columns = kColumns;
    QList<FileToWrite> files;
    QString sheetName;
};

bool storedUncompressed(const QString &name)
{
    static const QSet<QString> compressed{
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("webp"),
        QStringLiteral("gif"), QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("mp4"),
        QStringLiteral("mov"), QStringLiteral("m4v"),  QStringLiteral("3gp"),  QStringLiteral("webm"),
        QStringLiteral("mkv"), QStringLiteral("zip"),  QStringLiteral("docx"), QStringLiteral("xlsx")};
    return compressed.contains(QFileInfo(name).suffix().toLower());
}

// For each group on the path of an exported phrase, which of the exported groups of its name
// under its parent it is (0 the first), so that sibling groups sharing a name come back apart.
// The names of the group's ancestors through a lookup by id, top level first, at most three.
QStringList ancestorsOf(const QHash<QString, const PhraseGroup *> &byId, const PhraseGroup &group)
{
    QStringList names;
    std::optional<QString> id = group.parentId();
    while (id && names.size() < kMaxAncestors) {
        const PhraseGroup *parent = byId.value(*id);
        if (!parent)
            break;
        names.prepend(parent->name());
        id = parent->parentId();
    }
    return names;
}

// The first group of each id.
QHash<QString, const PhraseGroup *> groupsById(const QList<PhraseGroup> &groups)
{
    QHash<QString, const PhraseGroup *> byId;
    for (const PhraseGroup &g : groups) {
        if (!byId.contains(g.id()))
            byId.insert(g.id(), &g);
    }
    return byId;
}

QHash<QString, int> siblingIndexes(const QList<PhraseGroup> &groups, const QSet<QString> &exported)
{
    QHash<QString, int> index;
    QHash<std::pair<QString, QString>, int> seen;  // (parent id, name) -> groups met so far
    for (const PhraseGroup &g : groups) {
        if (!exported.contains(g.id()) || index.contains(g.id()))
            continue;
        index.insert(g.id(), seen[{g.parentId().value_or(QString()), g.name()}]++);
    }
    return index;
}

ExportPlan planExport(const QList<PhraseGroup> &groups, const QList<Phrase> &phrases, const BackupExportTexts &texts)
{
    ExportPlan plan;
    plan.sheetName = texts.sheetName;
    plan.rows.append(texts.header);

    const QHash<QString, const PhraseGroup *> byId = groupsById(groups);
    QHash<QString, QList<const Phrase *>> byGroup;
    QList<const Phrase *> orphans;
    QSet<QString> exported;
    for (const Phrase &p : phrases) {
        const auto it = byId.constFind(p.groupId());
        if (it == byId.constEnd()) {
            orphans.append(&p);
            continue;
        }
        byGroup[p.groupId()].append(&p);
        // The group and its ancestors (at most three levels are written).
        const PhraseGroup *g = *it;
        for (int level = 0; g && level <= kMaxAncestors && !exported.contains(g->id()); ++level) {
            exported.insert(g->id());
            const std::optional<QString> parent = g->parentId();
            g = parent ? byId.value(*parent) : nullptr;
        }
    }
    const QHash<QString, int> siblings = siblingIndexes(groups, exported);

    QStringList pictures;
    QSet<QString> seenPictures;
    QStringList attachmentOrder;
    QHash<QString, PhraseAttachment> attachments;
    QHash<QString, int> attachmentUses;
    bool siblingColumn = false;
    const auto addRow = [&](const QStringList &path, const QString &siblingText, const Phrase &p) {
        QStringList row;
        for (int i = 0; i < 3; ++i)
            row.append(i < path.size() ? path[i] : QString());
        row.append(p.content());
        row.append(p.images().join(QLatin1Char(';')));
        QStringList names;
        for (const PhraseAttachment &a : p.attachments())
            names.append(a.name());
        row.append(names.join(QLatin1Char(';')));
        if (!siblingText.isEmpty()) {
            row.append(siblingText);
            siblingColumn = true;
        }
        plan.rows.append(row);
        for (const QString &name : p.images()) {
            if (!seenPictures.contains(name)) {
                seenPictures.insert(name);
                pictures.append(name);
            }
        }
        for (const PhraseAttachment &a : p.attachments()) {
            if (!attachments.contains(a.name()))
                attachmentOrder.append(a.name());
            attachments.insert(a.name(), a);
            ++attachmentUses[a.name()];
        }
    };
    for (const Phrase *p : std::as_const(orphans))
        addRow({}, {}, *p);
    QSet<QString> written;
    for (const PhraseGroup &g : groups) {
        if (written.contains(g.id()))
            continue;
        written.insert(g.id());
        const QList<const Phrase *> own = byGroup.value(g.id());
        if (own.isEmpty())
            continue;
        QStringList path = ancestorsOf(byId, g);
        path.append(g.name());
        // Which same-named sibling each level of the written path is.
        QList<int> levels;
        for (const PhraseGroup *at = &g; at && levels.size() < path.size();) {
            levels.prepend(siblings.value(at->id()));
            const std::optional<QString> parent = at->parentId();
            at = parent ? byId.value(*parent) : nullptr;
        }
        const QString siblingText = siblingCell(levels.mid(0, 3));
        for (const Phrase *p : own)
            addRow(path, siblingText, *p);
    }
    if (siblingColumn) {
        plan.columns = kColumns + 1;
        plan.rows[0].append(texts.siblingHeader);
    }

    // Names that are no plain file names cannot be files of the picture folder: they get no entry.
    for (const QString &name : std::as_const(pictures)) {
        if (isPlainFileName(name))
            plan.files.append({QStringLiteral("images/") + name, name, false, {}, {}, 1});
    }
    for (const QString &name : std::as_const(attachmentOrder)) {
        if (!isPlainFileName(name))
            continue;
        const PhraseAttachment &a = attachments[name];
        plan.files.append(
            {QStringLiteral("attachments/") + name, name, true, a.title(), a.kind(), attachmentUses.value(name)});
    }
    return plan;
}

// Opens a stored file for reading when it is a regular file. A missing file, a link, a FIFO or a
// folder is no file of the library: an invalid handle. A file that is there but cannot be opened
// is a failure of the export.
UniqueFd openStoredFile(const QString &folder, const QString &name)
{
    const QString path = folder + QLatin1Char('/') + name;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    QString why;
    UniqueFd fd = openRegularFile(path, false, &why);
    if (!fd.valid() && errno != ENOENT && errno != ELOOP)
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot read %1: %2").arg(path, why));
    return fd;
}

BackupTooLarge tooLarge(const ImportLimits &limits, const QString &detail)
{
    // A phrase is one row of at most eight cells with its gaps; the header is a row too.
    return BackupTooLarge(limits.maxCells / (kColumns + 2) - 1, limits.maxChars, limits.maxEntries - 2, detail);
}

void writeArchive(const ExportPlan &plan, const QString &folder, const QString &path, const ImportLimits &limits,
                  const ExportProgress &progress)
{
    ImportAmounts cost = sheetCost(plan.rows, plan.columns);
    cost.entries = plan.files.size() + 2;
    if (!cost.withinCeilings(limits))
        throw tooLarge(limits, QStringLiteral("%1 cells, %2 characters and %3 files in the backup")
                                   .arg(cost.cells)
                                   .arg(cost.chars)
                                   .arg(cost.entries));

    const QString target = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(target))
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot create folder %1").arg(target));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    {
        // Zip64 only when the archive may pass 4 GiB; smaller archives stay readable everywhere.
        qint64 sourceBytes = 0;
        for (const FileToWrite &f : plan.files)
            sourceBytes += QFileInfo(folder + QLatin1Char('/') + f.name).size();
        ZipWriter zip(&file, sourceBytes > (qint64(3) << 30));
        nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
        const qint64 total = plan.files.size() + 1;
        qint64 done = 0;
        for (const FileToWrite &f : plan.files) {
            const UniqueFd fd = openStoredFile(folder, f.name);
            if (fd.valid()) {
                const qint64 bytes = zip.addFile(f.entryName, fd.get(),
                                                 storedUncompressed(f.name) ? ZipWriter::Method::store
                                                                            : ZipWriter::Method::deflate);
                cost.inflatedBytes += bytes * f.uses;
                if (f.attachment) {
                    manifest[f.name.toStdString()] = {{"title", f.title.toStdString()},
                                                      {"kind", attachmentKindName(f.kind).toStdString()}};
                }
            }
            if (progress)
                progress(++done, total);
        }
        if (!manifest.empty()) {
            const QByteArray json = QByteArray::fromStdString(manifest.dump());
            zip.add(QStringLiteral("attachments/manifest.json"), json);
            cost.inflatedBytes += json.size();
            cost.manifestBytes = json.size();
        }

        // The sheet last, deflated unless its import would then inflate more from the archive
        // than the archive's size allows; stored, the sheet's bytes count once in the size.
        const qint64 before = file.pos();
        const auto costWith = [&](const QByteArray &xlsx) {
            ImportAmounts c = cost;
            const auto parts = ZipReader::openBytes(xlsx, nullptr, 64);
            for (const ZipEntry &e : parts->entries())
                c.inflatedBytes += e.declaredSize;
            c.inflatedBytes += xlsx.size();
            c.workbookBytes = xlsx.size();
            return c;
        };
        QByteArray xlsx = rowsToXlsx(plan.rows, plan.sheetName, plan.columns, true);
        if (!costWith(xlsx).fitsIn(ImportAmounts::allowance(limits, before + xlsx.size()))) {
            xlsx = rowsToXlsx(plan.rows, plan.sheetName, plan.columns, false);
            if (!costWith(xlsx).fitsIn(ImportAmounts::allowance(limits, before + xlsx.size())))
                throw tooLarge(limits, QStringLiteral("the sheet does not fit the allowance of its archive"));
        }
        zip.add(QStringLiteral("phrases.xlsx"), xlsx, ZipWriter::Method::store);
        zip.close();
    }
    if (!file.commit())
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (progress)
        progress(plan.files.size() + 1, plan.files.size() + 1);
}

}  // namespace

QStringList ancestorNames(const QList<PhraseGroup> &groups, const PhraseGroup &group)
{
    return ancestorsOf(groupsById(groups), group);
}

ImportAmounts sheetCost(const QList<QStringList> &rows, int columns)
{
    ImportAmounts cost;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList &row = rows[i];
        qsizetype end = std::min<qsizetype>(row.size(), columns);
        if (i > 0) {
            while (end > 0 && row[end - 1].isEmpty())
                --end;
        }
        cost.cells += 1 + end;
        for (qsizetype j = 0; j < end; ++j)
            cost.chars += row[j].size();
    }
    return cost;
}

QCoro::Task<> exportBackupToFile(PhraseStore &store, QString path, BackupExportTexts texts, ExportProgress progress,
                                 ImportLimits limits)
{
    // Copies that share their data with the store's lists: the rows are made on the worker.
    QList<PhraseGroup> groups = store.groups();
    QList<Phrase> phrases = store.phrases();
    const QString folder = store.imageStore()->directory();
    // A named task: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<> write = runOnWorker(
        [groups = std::move(groups), phrases = std::move(phrases), folder, path, texts, progress, limits]() {
            writeArchive(planExport(groups, phrases, texts), folder, path, limits, progress);
        });
    co_await std::move(write);
}
