/*
 * Builds xlsx files as strings of XML and packs them into a zip in memory. There are two products:
 * a plain sheet made from rows, and a template with guide text, sample rows and a second sheet
 * that shows a picture. Both share the helpers for relationships, content types, styles and cells.
 * Parts refer to one another by relationship id, part name and style index, so a change to one of
 * these must be repeated wherever it is used. Cell texts are stored inline, which is why no shared
 * strings part is written.
 */
#include "data/xlsx_writer.h"

#include "data/zip_archive.h"

#include <QBuffer>

namespace {

const QString kDecl = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");
const QString kMainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kPackageRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

// The kinds of relationship used here differ in their last segment: "styles" gives kRelNs followed
// by "/styles".
QString relType(const char *type) { return kRelNs + QLatin1Char('/') + QLatin1String(type); }

QString relationship(const QString &id, const QString &type, const QString &target)
{
    // The values are inserted without escaping, so they must contain no markup characters; the
    // callers pass fixed texts.
    return QStringLiteral(R"(<Relationship Id="%1" Type="%2" Target="%3"/>)").arg(id, type, target);
}

QString relationships(const QString &body)
{
    return kDecl + QStringLiteral(R"(<Relationships xmlns="%1">)").arg(kPackageRelNs) + body
        + QStringLiteral("</Relationships>");
}

// A part's type comes from its own Override or else from the Default of its extension. The flag
// must match the parts packed: it adds the png type, the second sheet and the drawing, which the
// plain workbook lacks.
QString contentTypes(bool withTemplateParts)
{
    const QString ct = QStringLiteral("application/vnd.openxmlformats-officedocument.");
    QString xml =
        kDecl + QStringLiteral(R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)");
    xml += QStringLiteral(
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)");
    xml += QStringLiteral(R"(<Default Extension="xml" ContentType="application/xml"/>)");
    if (withTemplateParts)
        xml += QStringLiteral(R"(<Default Extension="png" ContentType="image/png"/>)");
    // Joins the shared prefix and the short type, so "drawing+xml" becomes the full type of a
    // drawing part.
    const auto override = [&](const char *part, const char *type) {
        xml += QStringLiteral(R"(<Override PartName="%1" ContentType="%2%3"/>)")
                   .arg(QLatin1String(part), ct, QLatin1String(type));
    };
    override("/xl/workbook.xml", "spreadsheetml.sheet.main+xml");
    override("/xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml");
    if (withTemplateParts)
        override("/xl/worksheets/sheet2.xml", "spreadsheetml.worksheet+xml");
    override("/xl/styles.xml", "spreadsheetml.styles+xml");
    if (withTemplateParts)
        override("/xl/drawings/drawing1.xml", "drawing+xml");
    xml += QStringLiteral("</Types>");
    return xml;
}

QString rootRels()
{
    return relationships(
        relationship(QStringLiteral("rId1"), relType("officeDocument"), QStringLiteral("xl/workbook.xml")));
}

// Takes pairs of sheet name and relationship id in tab order. The ids must be those of the
// worksheet entries in the workbook's relationships, while sheetId simply counts up from 1.
QString workbook(const QList<QPair<QString, QString>> &sheets)
{
    QString xml = kDecl + QStringLiteral(R"(<workbook xmlns="%1" xmlns:r="%2"><sheets>)").arg(kMainNs, kRelNs);
    int id = 1;
    for (const auto &[name, rid] : sheets) {
        // The three values are filled in by one arg call, so a sheet name that contains "%2" is
        // not taken for a placeholder.
        xml += QStringLiteral(R"(<sheet name="%1" sheetId="%2" r:id="%3"/>)")
                   .arg(xmlEscapeAttribute(name), QString::number(id++), rid);
    }
    xml += QStringLiteral("</sheets></workbook>");
    return xml;
}

// Cells choose a style by its position in cellXfs, counted from 0: 1 is the large red notice, 2
// the bold header on a fill, 5 the small wrapped guide text. Those entries in turn point to fonts
// and fills by position. A new entry therefore belongs at the end of its list, with the count
// raised; inserting one earlier would shift the numbers used by appendCell's callers. The first
// two fills are the ones spreadsheet programs reserve, so the first custom fill has index 2.
QString styles()
{
    return kDecl + QStringLiteral(R"(<styleSheet xmlns="%1">)").arg(kMainNs)
        + QStringLiteral(
               R"(<fonts count="5">)"
               R"(<font><sz val="11"/><name val="Calibri"/></font>)"
               R"(<font><b/><sz val="18"/><color rgb="FFD32F2F"/><name val="Calibri"/></font>)"
               R"(<font><b/><sz val="11"/><name val="Calibri"/></font>)"
               R"(<font><b/><sz val="15"/><name val="Calibri"/></font>)"
               R"(<font><sz val="10"/><name val="Calibri"/></font>)"
               R"(</fonts>)"
               R"(<fills count="3">)"
               R"(<fill><patternFill patternType="none"/></fill>)"
               R"(<fill><patternFill patternType="gray125"/></fill>)"
               R"(<fill><patternFill patternType="solid"><fgColor rgb="FFE6F1FB"/><bgColor indexed="64"/></patternFill></fill>)"
               R"(</fills>)"
               R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
               R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
               R"(<cellXfs count="6">)"
               R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
               R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment vertical="center" wrapText="1"/></xf>)"
               R"(<xf numFmtId="0" fontId="2" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1"/>)"
               R"(<xf numFmtId="0" fontId="3" fillId="0" borderId="0" xfId="0" applyFont="1"/>)"
               R"(<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1"/>)"
               R"(<xf numFmtId="0" fontId="4" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment vertical="top" wrapText="1"/></xf>)"
               R"(</cellXfs>)"
               R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
               R"(</styleSheet>)");
}

// Leaves `sheetData` open: the caller adds the rows and closes both it and the worksheet.
QString worksheetHead(int columns)
{
    QString xml =
        kDecl + QStringLiteral(R"(<worksheet xmlns="%1"><sheetFormatPr defaultRowHeight="15"/><cols>)").arg(kMainNs);
    xml += QStringLiteral(
        R"(<col min="1" max="3" width="18" customWidth="1"/><col min="4" max="4" width="60" customWidth="1"/>)");
    // The column ranges must not overlap. With 5 columns the fifth stands alone; with 9, columns 5
    // and 6 share one range and 7 to 9 form the next.
    xml += columns >= 6 ? QStringLiteral(R"(<col min="5" max="6" width="30" customWidth="1"/>)")
                        : QStringLiteral(R"(<col min="5" max="5" width="30" customWidth="1"/>)");
    if (columns >= 7)
        xml += QStringLiteral(R"(<col min="7" max="%1" width="18" customWidth="1"/>)").arg(columns);
    xml += QStringLiteral("</cols><sheetData>");
    return xml;
}

// Works for the single letters, 0 ("A") to 25 ("Z"); a larger number would not give a letter.
QChar columnLetter(int column) { return QChar(QLatin1Char('A').unicode() + column); }

// <c r=".." [s=".."] t="inlineStr"><is><t[ xml:space="preserve"]>text</t></is></c>
void appendCell(QString &xml, int column, int row, const QString &text, int style, bool preserve)
{
    // column counts from 0 and row from 1, so column 3 and row 7 make "D7".
    xml += QStringLiteral(R"(<c r="%1%2")").arg(columnLetter(column)).arg(row);
    // Style 0 is the default and needs no attribute.
    if (style > 0)
        xml += QStringLiteral(R"( s="%1")").arg(style);
    // Without xml:space="preserve" a spreadsheet program may trim spaces at the ends of the text.
    xml += preserve ? QStringLiteral(R"( t="inlineStr"><is><t xml:space="preserve">)")
                    : QStringLiteral(R"( t="inlineStr"><is><t>)");
    xml += xmlEscapeCellText(text);
    xml += QStringLiteral("</t></is></c>");
}

// The carriage return is left out although XML allows it: a parser turns a raw one into a line
// feed, so it has to be written as an escape to survive.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// "_xHHHH_" at position i.
bool isSpreadsheetEscape(const QString &text, qsizetype i)
{
    // The length is tested first, which keeps the index reads after it within the text.
    if (i + 7 > text.size() || text[i] != QLatin1Char('_') || text[i + 1] != QLatin1Char('x')
        || text[i + 6] != QLatin1Char('_'))
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        if (!isHex(text[k]))
            return false;
    }
    return true;
}

QString hexEscape(char16_t unit)
{
    // Pads to four digits: unit 0x1 becomes "_x0001_" and a carriage return "_x000D_".
    return QStringLiteral("_x%1_").arg(QString::number(uint(unit), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

QString escape(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A complete surrogate pair is one valid character and is copied whole. Taken singly, its
        // halves would fall into the escape branch below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        const char16_t u = c.unicode();
        // Markup characters become entities, the quote just in attributes. What XML cannot carry,
        // such as control characters and lone surrogates, becomes "_xHHHH_". Text that already
        // looks like such an escape gets its underscore escaped: "_x0041_" is written as
        // "_x005F_x0041_" and reads back unchanged, where it would otherwise turn into "A".
        if (u == '&')
            out += QLatin1String("&amp;");
        else if (u == '<')
            out += QLatin1String("&lt;");
        else if (u == '>')
            out += QLatin1String("&gt;");
        else if (attribute && u == '"')
            out += QLatin1String("&quot;");
        else if (u == '\r' || c.isSurrogate() || !isXmlChar(u))
            out += hexEscape(u);
        else if (u == '_' && isSpreadsheetEscape(text, i))
            out += QLatin1String("_x005F_");
        else
            out += c;
    }
    return out;
}

// Writes the parts in list order and returns the finished zip.
QByteArray pack(const QList<QPair<QString, QByteArray>> &parts, bool compressed = true)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        ZipWriter writer(&buffer);
        for (const auto &[name, bytes] : parts) {
            const bool picture = name.endsWith(QLatin1String(".png"));
            // PNG data is already compressed, so deflating it again would gain little. With
            // compressed set to false the other parts are stored as well.
            writer.add(name, bytes, picture || !compressed ? ZipWriter::Method::store : ZipWriter::Method::deflate);
        }
        // The closing must come before the buffer is read, because a zip's directory stands at its
        // end.
        writer.close();
    }
    return buffer.data();
}

// The run heads leave `r` and `t` open; richGuideRuns adds the text and the closing tags.
const QString kRunPlain =
    QStringLiteral(R"(<r><rPr><sz val="10"/><rFont val="Calibri"/></rPr><t xml:space="preserve">)");
const QString kRunHighlight = QStringLiteral(
    R"(<r><rPr><b/><sz val="14"/><color rgb="FFD32F2F"/><rFont val="Calibri"/></rPr><t xml:space="preserve">)");

}  // namespace

QString xmlEscapeCellText(const QString &text) { return escape(text, false); }
QString xmlEscapeAttribute(const QString &text) { return escape(text, true); }

// One line gives 29 and is raised to 40, five lines give 97, and 24 lines give 420, which is cut
// to 409, the greatest row height a spreadsheet allows.
int guideLineHeight(int lines) { return qBound(40, lines * 17 + 12, 409); }

// Splits the text at the first occurrence of the highlight: "Pack as ZIP now" with "ZIP" gives a
// plain, a highlighted and a plain run. Later occurrences stay plain.
QString richGuideRuns(const QString &text, const QString &highlight)
{
    const auto run = [](const QString &head, const QString &piece) {
        return head + xmlEscapeCellText(piece) + QStringLiteral("</t></r>");
    };
    // An empty highlight would be found at position 0 and produce an empty run, so it counts as
    // not found and the text becomes one plain run.
    const qsizetype at = highlight.isEmpty() ? -1 : text.indexOf(highlight);
    if (at < 0)
        return text.isEmpty() ? QString() : run(kRunPlain, text);
    QString out;
    const QString before = text.left(at);
    const QString after = text.mid(at + highlight.size());
    // A highlight at the very start or end leaves an empty piece, which gets no run.
    if (!before.isEmpty())
        out += run(kRunPlain, before);
    out += run(kRunHighlight, highlight);
    if (!after.isEmpty())
        out += run(kRunPlain, after);
    return out;
}

// Writes the first row as the header. The columns argument sets the column widths and also cuts
// longer rows, while shorter rows simply end early.
QByteArray rowsToXlsx(const QList<QStringList> &rows, const QString &sheetName, int columns, bool compressed)
{
    QString sheet = worksheetHead(columns);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int r = int(i) + 1;
        sheet += i == 0 ? QStringLiteral(R"(<row r="1" ht="22" customHeight="1">)")
                        : QStringLiteral(R"(<row r="%1">)").arg(r);
        const QStringList &cells = rows[i];
        for (int j = 0; j < columns && j < cells.size(); ++j) {
            // Empty data cells are left out; the reference in each written cell keeps its
            // neighbours in place. Empty header cells are written so that the header's fill has no
            // gaps.
            if (cells[j].isEmpty() && i >= 1)
                continue;
            appendCell(sheet, j, r, cells[j], i == 0 ? 2 : 0, true);
        }
        sheet += QStringLiteral("</row>");
    }
    sheet += QStringLiteral("</sheetData></worksheet>");

    // rId1 is the id that the workbook part below gives its sheet. The targets are relative to
    // "xl/", so "styles.xml" means the part "xl/styles.xml".
    const QString workbookRels = relationships(
        relationship(QStringLiteral("rId1"), relType("worksheet"), QStringLiteral("worksheets/sheet1.xml"))
        + relationship(QStringLiteral("rId2"), relType("styles"), QStringLiteral("styles.xml")));
    return pack({
        {QStringLiteral("[Content_Types].xml"), contentTypes(false).toUtf8()},
        {QStringLiteral("_rels/.rels"), rootRels().toUtf8()},
        {QStringLiteral("xl/workbook.xml"), workbook({{sheetName, QStringLiteral("rId1")}}).toUtf8()},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels.toUtf8()},
        {QStringLiteral("xl/styles.xml"), styles().toUtf8()},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8()},
    }, compressed);
}

// Lays out the first sheet as notice, text guide and picture guide in rows 1 to 3, with the table
// from row 4 down, and adds a second sheet for the picture.
QByteArray templateXlsx(const TemplateTexts &texts, const QByteArray &zipGuidePng)
{
    // Each guide block is one cell with line breaks; style 5 wraps its text, so the breaks show as
    // lines.
    const QString blockA2 = texts.textLines.join(QLatin1Char('\n'));
    const QString blockA3 = texts.pictureLines.join(QLatin1Char('\n'));

    QString sheet = worksheetHead(5);
    sheet += QStringLiteral(R"(<row r="1" ht="40" customHeight="1">)");
    appendCell(sheet, 0, 1, texts.notice, 1, false);
    // The height is computed from the number of lines because spreadsheet programs do not fit a
    // row to the text of merged cells.
    sheet += QStringLiteral(R"(</row><row r="2" ht="%1" customHeight="1">)")
                 .arg(guideLineHeight(int(texts.textLines.size())));
    appendCell(sheet, 0, 2, blockA2, 5, true);
    sheet += QStringLiteral(R"(</row><row r="3" ht="%1" customHeight="1">)")
                 .arg(guideLineHeight(int(texts.pictureLines.size())) + 8);
    // Written by hand because appendCell puts a single text element in a cell, while this one
    // holds several runs.
    sheet += QStringLiteral(R"(<c r="A3" s="5" t="inlineStr"><is>)") + richGuideRuns(blockA3, texts.highlight)
        + QStringLiteral("</is></c></row>");
    for (qsizetype i = 0; i < texts.rows.size(); ++i) {
        // The first table row, i = 0, lands in sheet row 4 below the three guide rows and is
        // styled as the header.
        const int r = int(i) + 4;
        sheet += i == 0 ? QStringLiteral(R"(<row r="4" ht="22" customHeight="1">)")
                        : QStringLiteral(R"(<row r="%1">)").arg(r);
        const QStringList &cells = texts.rows[i];
        for (int j = 0; j < 5; ++j) {
            // Short rows are filled up with empty texts. In the header these still become styled
            // cells; in later rows they are skipped.
            const QString text = j < cells.size() ? cells[j] : QString();
            if (text.isEmpty() && i >= 1)
                continue;
            appendCell(sheet, j, r, text, i == 0 ? 2 : 0, false);
        }
        sheet += QStringLiteral("</row>");
    }
    // The format expects the merged ranges after sheetData, and the count has to match the number
    // of ranges listed. They span A to E, the five columns of the table.
    sheet += QStringLiteral(R"(</sheetData><mergeCells count="3"><mergeCell ref="A1:E1"/><mergeCell ref="A2:E2"/>)"
                            R"(<mergeCell ref="A3:E3"/></mergeCells></worksheet>)");

    // The second sheet has no cells; its drawing element leads through the sheet's own
    // relationships to the picture.
    const QString guide = kDecl
        + QStringLiteral(R"(<worksheet xmlns="%1" xmlns:r="%2"><sheetData/><drawing r:id="rId1"/></worksheet>)")
              .arg(kMainNs, kRelNs);
    // Targets are relative to the folder of the part that owns them: from "xl/worksheets/",
    // "../drawings/drawing1.xml" leads to "xl/drawings/drawing1.xml". Ids are local to each part
    // too, so rId1 can be used again in every one.
    const QString guideRels = relationships(
        relationship(QStringLiteral("rId1"), relType("drawing"), QStringLiteral("../drawings/drawing1.xml")));
    // The picture is anchored at the top left cell with a fixed size and stretched to fill it,
    // whatever the PNG measures. The size stands both in the anchor and in the shape, so the two
    // must be changed together.
    const QString drawing = kDecl
        + QStringLiteral(
              R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
              R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="%1">)"
              R"(<xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row>)"
              R"(<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="10477500" cy="9582150"/>)"
              R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="zip guide"/><xdr:cNvPicPr/></xdr:nvPicPr>)"
              R"(<xdr:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>)"
              R"(<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="10477500" cy="9582150"/></a:xfrm>)"
              R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>)"
              R"(</xdr:oneCellAnchor></xdr:wsDr>)")
              .arg(kRelNs);
    const QString drawingRels =
        relationships(relationship(QStringLiteral("rId1"), relType("image"), QStringLiteral("../media/image1.png")));
    // The styles hold rId2, which is why the second sheet is tied to rId3 in the workbook part
    // below.
    const QString workbookRels = relationships(
        relationship(QStringLiteral("rId1"), relType("worksheet"), QStringLiteral("worksheets/sheet1.xml"))
        + relationship(QStringLiteral("rId2"), relType("styles"), QStringLiteral("styles.xml"))
        + relationship(QStringLiteral("rId3"), relType("worksheet"), QStringLiteral("worksheets/sheet2.xml")));
    // Part names here must agree with the content types and the relationship targets; a renamed
    // part would no longer be found by those that point to it.
    return pack({
        {QStringLiteral("[Content_Types].xml"), contentTypes(true).toUtf8()},
        {QStringLiteral("_rels/.rels"), rootRels().toUtf8()},
        {QStringLiteral("xl/workbook.xml"),
         workbook({{texts.phrasesSheet, QStringLiteral("rId1")}, {texts.guideSheet, QStringLiteral("rId3")}}).toUtf8()},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels.toUtf8()},
        {QStringLiteral("xl/styles.xml"), styles().toUtf8()},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8()},
        {QStringLiteral("xl/worksheets/sheet2.xml"), guide.toUtf8()},
        {QStringLiteral("xl/worksheets/_rels/sheet2.xml.rels"), guideRels.toUtf8()},
        {QStringLiteral("xl/drawings/drawing1.xml"), drawing.toUtf8()},
        {QStringLiteral("xl/drawings/_rels/drawing1.xml.rels"), drawingRels.toUtf8()},
        {QStringLiteral("xl/media/image1.png"), zipGuidePng},
    });
}
