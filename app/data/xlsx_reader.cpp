/*
 * Turns an opened xlsx archive into sheets of cell texts. Each XML part is streamed in chunks
 * through one loop that checks tag length and nesting, then hands the tokens to the small state
 * machine of the part being read. Shared strings are read first because cells refer to them by
 * index; the sheet list and the relationships are then joined to find the worksheet entries, whose
 * rows come last. One ReadBudget is passed through these steps, so strings and cells are charged
 * to the same account.
 */
#include "data/xlsx_reader.h"

#include "data/zip_archive.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using Reason = BackupFormatException::Reason;

[[noreturn]] void unreadable(const QString &part, const QString &why)
{
    throw BackupFormatException(Reason::excelUnreadable, part + QStringLiteral(": ") + why);
}

// Markup in a workbook is short and shallow. A tag that runs on (millions of attributes, which
// the XML reader compares with each other) or elements nested without end would cost far more than
// their bytes: such a part is refused before the XML reader holds them.
constexpr qsizetype kMaxTagBytes = 64 * 1024;
// The root element counts as 1, so 64 open elements pass and the 65th is refused.
constexpr int kMaxDepth = 64;

// Follows the raw bytes of a part from one "<" to the next ">".
class TagLengths {
public:
    // False once a tag is longer than kMaxTagBytes.
    bool take(QByteArrayView chunk)
    {
        const char *p = chunk.data();
        const char *end = p + chunk.size();
        while (p < end) {
            if (!m_inTag) {
                p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
                // No tag opens in the rest of the chunk. Text between tags is not measured here.
                if (!p)
                    return true;
                m_inTag = true;
                m_length = 0;
                ++p;
                continue;
            }
            const char *close = static_cast<const char *>(std::memchr(p, '>', size_t(end - p)));
            // Adds the bytes up to ">" or, without one, to the end of the chunk. A tag split over
            // chunks of 40,000 and 30,000 bytes thus counts as 70,000 and is refused, though
            // neither piece is too long alone.
            m_length += (close ? close : end) - p;
            if (m_length > kMaxTagBytes)
                return false;
            if (!close)
                return true;
            m_inTag = false;
            p = close + 1;
        }
        return true;
    }

private:
    // Both fields outlive a call to take, so one object must see the chunks of one part in order.
    bool m_inTag = false;
    qsizetype m_length = 0;
};

// Streams one part of the archive through an XML reader and hands every token to `onToken`.
void parsePart(ZipReader &archive, const ZipEntry &entry, qint64 maxBytes,
               const std::function<void(QXmlStreamReader &)> &onToken)
{
    QXmlStreamReader xml;
    TagLengths tags;
    int depth = 0;
    bool ended = false;
    // Reads the tokens the data so far allows. Running out in mid-document shows up as
    // PrematureEndOfDocumentError, which addData lets the reader recover from; other errors are
    // final.
    const auto drain = [&] {
        while (!xml.atEnd()) {
            xml.readNext();
            // Leaves before onToken, so the callbacks do not see an error token.
            if (xml.hasError())
                break;
            if (xml.tokenType() == QXmlStreamReader::DTD)
                unreadable(entry.name, QStringLiteral("document type declarations are not read"));
            // Remembered because reaching the end of the data is not the same as reaching the end
            // of the document.
            if (xml.tokenType() == QXmlStreamReader::EndDocument)
                ended = true;
            if (xml.isStartElement() && ++depth > kMaxDepth)
                unreadable(entry.name, QStringLiteral("elements nested too deep"));
            if (xml.isEndElement())
                --depth;
            onToken(xml);
        }
        if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            unreadable(entry.name, xml.errorString());
    };
    try {
        archive.read(entry, maxBytes, [&](QByteArrayView chunk) {
            // Comes before addData: a chunk with an overlong tag must not reach the XML reader.
            if (!tags.take(chunk))
                unreadable(entry.name, QStringLiteral("a tag longer than %1 bytes").arg(kMaxTagBytes));
            xml.addData(chunk.toByteArray());
            drain();
        });
    } catch (const ZipError &e) {
        // An entry that cannot be unpacked makes the workbook unreadable; other zip errors are
        // reported as too much content.
        if (e.reason() == ZipError::Reason::unreadableEntry)
            unreadable(entry.name, e.detail());
        throw BackupFormatException(Reason::tooMuchContent, e.detail());
    }
    // drain lets a premature end pass, since more chunks might follow. Now none will, so a cut-off
    // part is refused here, as is one that delivered no data.
    if (!ended)
        unreadable(entry.name, xml.hasError() ? xml.errorString() : QStringLiteral("empty part"));
}

// Collects the text of the `t` elements inside an element, leaving out phonetic runs (`rPh`).
class TextCollector {
public:
    explicit TextCollector(ReadBudget &budget) : m_budget(budget) {}

    // Must run at the start of each item or cell; otherwise the text of the previous one would be
    // carried on.
    void reset()
    {
        m_text.clear();
        m_inText = false;
        m_phonetic = 0;
    }
    // Returns true when the token belonged to the text.
    bool take(QXmlStreamReader &xml)
    {
        // A `t` inside `rPh` does not switch collecting on, so its characters are passed over.
        // Runs outside `rPh` are appended to one another, which joins rich text.
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == u"rPh")
                ++m_phonetic;
            else if (name == u"t" && m_phonetic == 0)
                m_inText = true;
            else
                return false;
            return true;
        }
        if (xml.isEndElement()) {
            const QStringView name = xml.name();
            if (name == u"rPh")
                --m_phonetic;
            else if (name == u"t")
                m_inText = false;
            else
                return false;
            return true;
        }
        if (xml.isCharacters() && m_inText) {
            // The budget is asked about the length the text would reach, before the text grows to
            // it.
            m_budget.checkPending(m_text.size() + xml.text().size());
            m_text += xml.text();
            return true;
        }
        return false;
    }
    // Escapes are resolved on the joined text, so one that is split between two runs is still
    // recognised.
    QString text() const { return decodeSpreadsheetEscapes(m_text); }

private:
    ReadBudget &m_budget;
    QString m_text;
    bool m_inText = false;
    int m_phonetic = 0;
};

// The position in the returned list is the index that cells store, so items keep their order and
// empty ones keep their place. A workbook without this part gives an empty list.
QStringList readSharedStrings(ZipReader &archive, ReadBudget &budget)
{
    QStringList table;
    const ZipEntry *entry = archive.find(QStringLiteral("xl/sharedStrings.xml"));
    if (!entry || !entry->isFile())
        return table;
    TextCollector text(budget);
    bool inItem = false;
    parsePart(archive, *entry, budget.allowance().inflatedBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement() && xml.name() == u"si") {
            inItem = true;
            text.reset();
        } else if (xml.isEndElement() && xml.name() == u"si") {
            inItem = false;
            // Every item counts, an empty one too: each costs memory however short it is.
            QString item = text.text();
            budget.addCell(item.size());
            table.append(std::move(item));
        } else if (inItem) {
            text.take(xml);
        }
    });
    return table;
}

// One `sheet` element of the workbook part; relId is the key into the map from
// readWorksheetTargets and stays empty when the attribute is absent.
struct SheetRef {
    QString name;
    QString relId;
};

QList<SheetRef> readSheetRefs(ZipReader &archive, const ReadBudget &budget)
{
    QList<SheetRef> refs;
    const ZipEntry *entry = archive.find(QStringLiteral("xl/workbook.xml"));
    if (!entry || !entry->isFile())
        return refs;
    parsePart(archive, *entry, budget.allowance().inflatedBytes, [&](QXmlStreamReader &xml) {
        if (!xml.isStartElement() || xml.name() != u"sheet")
            return;
        SheetRef ref;
        // The relationship id is the `id` attribute with a namespace. That namespace is tested for
        // presence, not for its value, so different spreadsheet namespaces are accepted.
        for (const QXmlStreamAttribute &a : xml.attributes()) {
            if (a.name() == u"name" && a.namespaceUri().isEmpty())
                ref.name = a.value().toString();
            else if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                ref.relId = a.value().toString();
        }
        refs.append(ref);
    });
    return refs;
}

// "worksheets/sheet1.xml" relative to "xl/" -> "xl/worksheets/sheet1.xml"; "/xl/x.xml" -> "xl/x.xml".
QString resolveTarget(const QString &target)
{
    QStringList parts;
    const QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
    // "../xl/./worksheets/sheet1.xml" is first joined to "xl/../xl/./worksheets/sheet1.xml"; ".."
    // drops the first "xl" and "." is skipped, which leaves "xl/worksheets/sheet1.xml".
    for (const QString &seg : joined.split(QLatin1Char('/'))) {
        if (seg.isEmpty() || seg == QLatin1String("."))
            continue;
        if (seg == QLatin1String("..")) {
            // A ".." at the root has nothing to drop and is ignored.
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(seg);
    }
    return parts.join(QLatin1Char('/'));
}

// Relationship id -> part name, for the worksheets of the workbook.
QHash<QString, QString> readWorksheetTargets(ZipReader &archive, const ReadBudget &budget)
{
    QHash<QString, QString> targets;
    const ZipEntry *entry = archive.find(QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (!entry || !entry->isFile())
        return targets;
    parsePart(archive, *entry, budget.allowance().inflatedBytes, [&](QXmlStreamReader &xml) {
        if (!xml.isStartElement() || xml.name() != u"Relationship")
            return;
        const QXmlStreamAttributes attrs = xml.attributes();
        // Comparing just the end of the type accepts different namespace prefixes and leaves out
        // styles, themes and other kinds of part. External targets do not lie in the archive.
        if (!attrs.value(QLatin1String("Type")).endsWith(u"/worksheet")
            || attrs.value(QLatin1String("TargetMode")) == u"External")
            return;
        // If an id occurs twice, the later target replaces the earlier one.
        targets.insert(attrs.value(QLatin1String("Id")).toString(),
                       resolveTarget(attrs.value(QLatin1String("Target")).toString()));
    });
    return targets;
}

// The column of a cell reference ("B12" -> 1): -1 without a usable reference, -2 beyond the limit.
int referenceColumn(QStringView ref, int maxColumns)
{
    qsizetype letters = 0;
    while (letters < ref.size() && ref[letters] >= u'A' && ref[letters] <= u'Z')
        ++letters;
    // Letters must be followed by a digit: "B12" goes on with "B", while "B", "12" and "b12" give
    // -1.
    if (letters == 0 || letters >= ref.size() || !ref[letters].isDigit())
        return -1;
    // The two negative results lead to different handling: placeCell puts a cell without a
    // reference after the previous one, but drops a cell beyond the limit.
    const int column = columnIndex(ref.left(letters), maxColumns);
    return column < 0 ? -2 : column;
}

// Follows row, cell and value with three flags. Rows are listed in file order and their own
// numbers are not read, so a row the file leaves out adds no blank one.
QList<QStringList> readRows(ZipReader &archive, const ZipEntry &entry, const QStringList &shared, ReadBudget &budget)
{
    const int maxColumns = budget.limits().maxColumns;
    QList<QStringList> rows;
    QStringList row;
    bool inRow = false;
    bool inCell = false;
    bool inValue = false;
    int cellColumn = -1;
    QString cellType;
    QString value;
    TextCollector text(budget);

    // Runs at the end of a cell, when its type, value and inline text are complete.
    const auto placeCell = [&] {
        QString out;
        if (cellType == u"s") {
            bool ok = false;
            // For a shared string the value is an index: "3" takes the fourth item. An index that
            // is no number or lies outside the table gives an empty text.
            const qlonglong index = value.toLongLong(&ok);
            if (ok && index >= 0 && index < shared.size())
                out = shared[qsizetype(index)];
        } else if (cellType == u"inlineStr") {
            out = text.text();
        } else {
            out = value;
        }
        if (cellColumn == -2)
            return;  // right of the last column a sheet can have
        // A cell without a reference goes right after the last one in the row.
        const qsizetype column = cellColumn >= 0 ? cellColumn : row.size();
        if (column >= maxColumns)
            return;
        if (column > row.size()) {
            // A row holding just A that meets a cell in D has size 1 and column 3: two cells are
            // charged and B and C are filled with "". Charging first lets the budget refuse a wide
            // gap before it takes memory.
            budget.addCells(column - row.size());
            while (row.size() < column)
                row.append(QString());
        }
        budget.addCell(out.size());
        // A column already present is overwritten, so the last cell with a given reference wins.
        if (column == row.size())
            row.append(std::move(out));
        else
            row[column] = std::move(out);
    };

    parsePart(archive, entry, budget.allowance().inflatedBytes, [&](QXmlStreamReader &xml) {
        // While a cell is open, tokens go no further than this block. Formula text arrives here
        // too, but it is outside `v` and `t` and so is not collected.
        if (inCell) {
            if (xml.isStartElement() && xml.name() == u"v") {
                inValue = true;
            } else if (xml.isEndElement() && xml.name() == u"v") {
                inValue = false;
            } else if (xml.isCharacters() && inValue) {
                budget.checkPending(value.size() + xml.text().size());
                value += xml.text();
            } else if (xml.isEndElement() && xml.name() == u"c") {
                inCell = false;
                placeCell();
            } else {
                text.take(xml);
            }
            return;
        }
        if (xml.isStartElement()) {
            if (xml.name() == u"row") {
                inRow = true;
                row.clear();
            } else if (xml.name() == u"c" && inRow) {
                inCell = true;
                inValue = false;
                value.clear();
                text.reset();
                const QXmlStreamAttributes attrs = xml.attributes();
                cellType = attrs.value(QLatin1String("t")).toString();
                cellColumn = referenceColumn(attrs.value(QLatin1String("r")), maxColumns);
            }
        } else if (xml.isEndElement() && xml.name() == u"row" && inRow) {
            inRow = false;
            budget.addRow();
            // A row without cells is kept as an empty list, after the budget has counted it.
            rows.append(row);
            row.clear();
        }
    });
    return rows;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

}  // namespace

int columnIndex(QStringView letters, int maxColumns)
{
    if (letters.isEmpty())
        return -1;
    qint64 value = 0;
    for (const QChar c : letters) {
        if (c < u'A' || c > u'Z')
            return -1;
        // Letters count as digits from 1 to 26: "AA" gives 1, then 1 * 26 + 1 = 27, hence index
        // 26.
        value = value * 26 + (c.unicode() - u'A' + 1);
        // Checked inside the loop, so a long run of letters stops before value can overflow. A
        // value equal to maxColumns is the last column allowed.
        if (value > maxColumns)
            return -1;
    }
    return int(value - 1);
}

QString decodeSpreadsheetEscapes(const QString &text)
{
    // "_x" + four hexadecimal digits + "_" at position i -> the UTF-16 unit, or -1.
    const auto escapeAt = [&text](qsizetype i) -> int {
        // The escape takes seven units, and this length test keeps the reads below within the
        // text.
        if (i + 7 > text.size() || text[i + 6] != QLatin1Char('_'))
            return -1;
        int code = 0;
        for (qsizetype k = i + 2; k < i + 6; ++k) {
            const int digit = hexDigit(text[k]);
            if (digit < 0)
                return -1;
            code = code * 16 + digit;
        }
        return code;
    };
    qsizetype at = text.indexOf(QLatin1String("_x"));
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (at >= 0) {
        const int code = escapeAt(at);
        if (code >= 0) {
            out += QStringView(text).mid(from, at - from);
            // One escape gives one UTF-16 unit, so a character beyond U+FFFF takes two escapes in
            // a row.
            out += QChar(char16_t(code));
            // The search goes on behind the escape, so its result is not decoded again:
            // "_x005F_x0041_" becomes "_x0041_" and not "A".
            from = at + 7;
            at = text.indexOf(QLatin1String("_x"), from);
        } else {
            // Moves on by one place only, because a real escape may start inside the failed one:
            // "_x_x0041_" yields "_xA".
            at = text.indexOf(QLatin1String("_x"), at + 1);
        }
    }
    out += QStringView(text).mid(from);
    return out;
}

QList<WorkbookSheet> parseXlsx(ZipReader &archive, ReadBudget &budget)
{
    const QStringList shared = readSharedStrings(archive, budget);
    const QList<SheetRef> refs = readSheetRefs(archive, budget);

    // The worksheets in tab order, found through their relationships.
    QList<QPair<QString, const ZipEntry *>> sheets;
    const QHash<QString, QString> targets = readWorksheetTargets(archive, budget);
    for (const SheetRef &ref : refs) {
        // A sheet whose relationship is missing or is no worksheet is left out, as is one whose
        // entry is absent.
        const auto target = targets.constFind(ref.relId);
        if (target == targets.constEnd())
            continue;
        const ZipEntry *entry = archive.find(*target);
        if (entry && entry->isFile())
            sheets.append({ref.name, entry});
    }
    if (sheets.isEmpty()) {
        // No usable relationships: the worksheet entries by name, named by position.
        static const QRegularExpression sheetEntry(QStringLiteral("^xl/worksheets/sheet\\d+\\.xml$"));
        QList<const ZipEntry *> entries;
        for (const ZipEntry &e : archive.entries()) {
            if (e.isFile() && sheetEntry.match(e.name).hasMatch())
                entries.append(&e);
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const ZipEntry *a, const ZipEntry *b) { return a->name < b->name; });
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // With one name in the workbook part and three entries, the second and third are
            // called "Sheet2" and "Sheet3".
            const QString name = i < refs.size() ? refs[i].name : QStringLiteral("Sheet%1").arg(i + 1);
            sheets.append({name, entries[i]});
        }
    }
    if (sheets.isEmpty())
        throw BackupFormatException(Reason::excelEmpty);

    QList<WorkbookSheet> out;
    for (const auto &[name, entry] : std::as_const(sheets))
        out.append({name, readRows(archive, *entry, shared, budget)});
    return out;
}
