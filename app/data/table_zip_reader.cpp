/*
 * Sorts the entries of a zip in one pass into pictures, attachments, attachment titles and a
 * single sheet, then turns that sheet into import groups. Pictures and attachments are not
 * unpacked here: the result maps their keys to entry indexes and holds the archive for the merge.
 * importFileKey makes these keys, so names from the sheet must go through it too before a lookup.
 * The sheet is read after the pass, within the caller's budget.
 */
#include "data/table_zip_reader.h"

#include "data/csv_reader.h"
#include "data/phrase_attachments.h"
#include "data/xlsx_reader.h"
#include "data/zip_archive.h"
#include "foundation/json_reading.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace {

using Reason = BackupFormatException::Reason;

bool isAttachmentName(const QString &name) { return AttachmentRules::kindOf(name).has_value(); }

bool inAttachmentsFolder(const QString &path)
{
    // Expects a lower-cased path with forward slashes: "backup/attachments/a.pdf" matches,
    // "myattachments/a.pdf" does not.
    return path.startsWith(QLatin1String("attachments/")) || path.contains(QLatin1String("/attachments/"));
}

// Titles of "attachments/manifest.json": {"<stored name>": {"title": "...", "kind": "..."}}. A
// manifest that cannot be read adds nothing.
void readManifest(ZipReader &archive, const ZipEntry &entry, const ImportAmounts &allowance, QHash<QString, QString> &titles)
{
    try {
        const QByteArray bytes = archive.readAll(entry, allowance.manifestBytes);
        const nlohmann::ordered_json root = jsonreading::parse(bytes);
        if (!root.is_object())
            return;
        for (auto it = root.begin(); it != root.end(); ++it) {
            if (!it->is_object())
                continue;
            const auto title = it->find("title");
            if (title == it->end() || !title->is_string())
                continue;
            // Keyed like the attachments, so the manifest may come before or after them in the
            // archive. planFiles later derives the attachment's kind from this title.
            titles.insert(importFileKey(QString::fromStdString(it.key())), jsonreading::text(*title));
        }
    } catch (const std::exception &) {
    }
}

// The sheet's bytes. A damaged workbook entry is a workbook that cannot be opened; a damaged text
// entry fails as the archive's own error.
QByteArray readSheet(ZipReader &archive, const ZipEntry &entry, qint64 cap, bool workbook)
{
    try {
        return archive.readAll(entry, cap);
    } catch (const ZipError &e) {
        if (e.reason() != ZipError::Reason::unreadableEntry)
            throw BackupFormatException(Reason::tooMuchContent, e.detail());
        if (workbook)
            throw BackupFormatException(Reason::excelUnreadable, e.detail());
        throw;
    }
}

}  // namespace

QString importFileKey(const QString &name)
{
    // "Files\Plan.PDF" becomes "plan.pdf"; without a separator lastIndexOf gives -1 and the whole
    // name stays. NFC lets a decomposed accent match a composed one.
    QString key = name.toLower();
    key = key.mid(key.lastIndexOf(QLatin1Char('/')) + 1);
    key = key.mid(key.lastIndexOf(QLatin1Char('\\')) + 1);
    return key.normalized(QString::NormalizationForm_C);
}

QString importExtension(const QString &fileName)
{
    const QString lower = fileName.toLower();
    // A name without a dot comes back whole, in lower case.
    return lower.mid(lower.lastIndexOf(QLatin1Char('.')) + 1);
}

TableZip readTableZip(std::shared_ptr<ZipReader> archive, const ImportVocabulary &vocabulary, ReadBudget &budget)
{
    // The pattern is case-sensitive, so it has to be matched against the lower-cased path.
    static const QRegularExpression pictureName(QStringLiteral("\\.(jpe?g|png|webp|gif|bmp|heic|heif)$"));
    TableZip out;
    out.files.archive = archive;
    const ZipEntry *sheet = nullptr;
    for (const ZipEntry &e : archive->entries()) {
        // macOS puts "._" companions beside zipped files; "._photo.jpg" would otherwise pass as a
        // picture.
        if (!e.isFile() || e.name.startsWith(QLatin1String("__MACOSX")) || e.name.contains(QLatin1String("/._")))
            continue;
        const QString base = importFileKey(e.name);
        if (base.startsWith(QLatin1String("._")))
            continue;  // an AppleDouble file at the top level
        const QString path = e.name.toLower().replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (inAttachmentsFolder(path)) {
            if (base == QLatin1String("manifest.json"))
                readManifest(*archive, e, budget.allowance(), out.files.titles);
            else if (isAttachmentName(base) && !out.files.attachments.contains(base))
                out.files.attachments.insert(base, e.index);
        } else if (pictureName.match(path).hasMatch()) {
            // The first entry with a key wins: after "a/cat.png", "b/Cat.PNG" has the same key and
            // is dropped.
            if (!out.files.pictures.contains(base))
                out.files.pictures.insert(base, e.index);
        } else if (isAttachmentName(base) && !(path.endsWith(QLatin1String(".xlsx")) && !sheet)) {
            // An xlsx gets here only once a sheet is chosen; before that it falls through and
            // becomes the sheet itself. A csv or txt can become the sheet only if AttachmentRules
            // gives its name no kind.
            if (!out.files.attachments.contains(base))
                out.files.attachments.insert(base, e.index);
        } else if (!sheet
                   && (path.endsWith(QLatin1String(".xlsx")) || path.endsWith(QLatin1String(".csv"))
                       || path.endsWith(QLatin1String(".txt")))) {
            sheet = &e;
        }
    }
    if (!sheet)
        throw BackupFormatException(Reason::noSpreadsheetInZip);

    const ImportLimits &limits = budget.limits();
    if (sheet->name.toLower().endsWith(QLatin1String(".xlsx"))) {
        const QByteArray bytes = readSheet(*archive, *sheet, budget.allowance().workbookBytes, true);
        std::unique_ptr<ZipReader> workbook;
        try {
            // An xlsx is itself a zip. Passing on the outer archive's budget makes both draw on
            // one allowance instead of giving the inner one a fresh start.
            workbook = ZipReader::openBytes(bytes, archive->budget(), budget.allowance().entries);
        } catch (const ZipError &e) {
            throw BackupFormatException(e.reason() == ZipError::Reason::tooManyEntries ? Reason::tooMuchContent
                                                                                       : Reason::excelUnreadable,
                                        e.detail());
        }
        out.groups = groupsFromWorkbook(parseXlsx(*workbook, budget), vocabulary, &out.skippedRows);
    } else {
        const QByteArray bytes = readSheet(*archive, *sheet, limits.maxTextFileBytes, false);
        out.groups =
            groupsFromTextFile(importExtension(sheet->name), decodeUtf8(bytes), vocabulary, budget, &out.skippedRows);
    }
    return out;
}
