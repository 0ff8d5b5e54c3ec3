#include "data/backup_export.h"

#include "data/phrase_store.h"
#include "data/xlsx_writer.h"
#include "data/zip_archive.h"
#include "foundation/file_names.h"
#include "foundation/worker_task.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <nlohmann/json.hpp>

namespace {

constexpr int kMaxAncestors = 3;

struct FileToWrite {
    QString entryName;
    QString path;
    QString attachmentName;  // set for an attachment: its stored name
    QString title;
    AttachmentKind kind = AttachmentKind::file;
};

struct ExportPlan {
    QList<QStringList> rows;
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

ExportPlan planExport(const PhraseStore &store, const BackupExportTexts &texts)
{
    ExportPlan plan;
    plan.sheetName = texts.sheetName;
    plan.rows.append(texts.header);

    const QList<PhraseGroup> groups = store.groups();
    QHash<QString, qsizetype> groupIndex;
    for (qsizetype i = 0; i < groups.size(); ++i)
        groupIndex.insert(groups[i].id(), i);  // later duplicates do not replace the first
    QHash<QString, QList<const Phrase *>> byGroup;
    QList<const Phrase *> orphans;
    for (const Phrase &p : store.phrases()) {
        if (groupIndex.contains(p.groupId()))
            byGroup[p.groupId()].append(&p);
        else
            orphans.append(&p);
    }

    QStringList pictures;
    QSet<QString> seenPictures;
    QStringList attachmentOrder;
    QHash<QString, PhraseAttachment> attachments;
    const auto addRow = [&](const QStringList &path, const Phrase &p) {
        QStringList row;
        for (int i = 0; i < 3; ++i)
            row.append(i < path.size() ? path[i] : QString());
        row.append(p.content());
        row.append(p.images().join(QLatin1Char(';')));
        QStringList names;
        for (const PhraseAttachment &a : p.attachments())
            names.append(a.name());
        row.append(names.join(QLatin1Char(';')));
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
        }
    };
    for (const Phrase *p : std::as_const(orphans))
        addRow({}, *p);
    QSet<QString> exportedGroups;
    for (const PhraseGroup &g : groups) {
        if (exportedGroups.contains(g.id()))
            continue;
        exportedGroups.insert(g.id());
        QStringList path = ancestorNames(groups, g);
        path.append(g.name());
        for (const Phrase *p : byGroup.value(g.id()))
            addRow(path, *p);
    }

    // Names that are no plain file names cannot be files of the picture folder: they get no entry.
    for (const QString &name : std::as_const(pictures)) {
        if (isPlainFileName(name))
            plan.files.append({QStringLiteral("images/") + name, store.imageFile(name), {}, {}, {}});
    }
    for (const QString &name : std::as_const(attachmentOrder)) {
        if (!isPlainFileName(name))
            continue;
        const PhraseAttachment &a = attachments[name];
        plan.files.append({QStringLiteral("attachments/") + name, store.imageFile(name), name, a.title(), a.kind()});
    }
    return plan;
}

void writeArchive(const ExportPlan &plan, const QString &path, const ExportProgress &progress)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot create folder %1").arg(folder));

    QList<FileToWrite> present;
    qint64 sourceBytes = 0;
    for (const FileToWrite &f : plan.files) {
        const QFileInfo info(f.path);
        if (info.isFile()) {
            present.append(f);
            sourceBytes += info.size();
        }
    }
    const qint64 total = present.size() + 1;
    qint64 done = 0;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    {
        // Zip64 only when the archive may pass 4 GiB; smaller archives stay readable everywhere.
        ZipWriter zip(&file, sourceBytes > (qint64(3) << 30));
        nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
        for (const FileToWrite &f : std::as_const(present)) {
            zip.addFile(f.entryName, f.path,
                        storedUncompressed(f.path) ? ZipWriter::Method::store : ZipWriter::Method::deflate);
            if (!f.attachmentName.isEmpty()) {
                manifest[f.attachmentName.toStdString()] = {{"title", f.title.toStdString()},
                                                            {"kind", attachmentKindName(f.kind).toStdString()}};
            }
            if (progress)
                progress(++done, total);
        }
        if (!manifest.empty())
            zip.add(QStringLiteral("attachments/manifest.json"), QByteArray::fromStdString(manifest.dump()));
        zip.add(QStringLiteral("phrases.xlsx"), rowsToXlsx(plan.rows, plan.sheetName));
        zip.close();
    }
    if (!file.commit())
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (progress)
        progress(total, total);
}

}  // namespace

QStringList ancestorNames(const QList<PhraseGroup> &groups, const PhraseGroup &group)
{
    QStringList names;
    std::optional<QString> id = group.parentId();
    while (id && names.size() < kMaxAncestors) {
        const PhraseGroup *parent = nullptr;
        for (const PhraseGroup &g : groups) {
            if (g.id() == *id) {
                parent = &g;
                break;
            }
        }
        if (!parent)
            break;
        names.prepend(parent->name());
        id = parent->parentId();
    }
    return names;
}

QCoro::Task<> exportBackupToFile(PhraseStore &store, QString path, BackupExportTexts texts, ExportProgress progress)
{
    ExportPlan plan = planExport(store, texts);
    // A named task: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<> write =
        runOnWorker([plan = std::move(plan), path, progress]() { writeArchive(plan, path, progress); });
    co_await std::move(write);
}
