// The workbook reader: workbooks saved by LibreOffice Calc, the odd forms other programs write
// (prefixes, strict namespaces, phonetic guides, escapes), sheet order, and hostile parts.
#include "data/xlsx_reader.h"
#include "data/zip_archive.h"
#include "support/test_env.h"
#include "support/zip_fixture.h"

#include <QtTest>

using Rows = QList<QStringList>;
using Reason = BackupFormatException::Reason;

namespace {

// The namespaces of ordinary workbooks. The strict ones are spelled out in the test that needs
// them.
const QString kMain = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// The rows are put in as markup, so callers escape their own texts. Both values are filled in by
// one arg call, which leaves a percent sign within the rows alone.
QString sheetXml(const QString &rows)
{
    return QStringLiteral(R"(<worksheet xmlns="%1"><sheetData>%2</sheetData></worksheet>)").arg(kMain, rows);
}

// A workbook whose tabs are `tabs` (name, worksheet part), related through the workbook's
// relationships; the parts are numbered as given.
QByteArray workbook(const QList<std::pair<QString, QString>> &tabs, const QString &shared = {})
{
    QList<std::pair<QString, QString>> parts;
    QString sheets, rels;
    // i + 1 ties a tab together: it is the sheetId, the number in the relationship id and the
    // number in the part name.
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        // The name goes in unescaped and before %2 is filled, so tab names given here must be free
        // of markup and of place markers.
        sheets += QStringLiteral(R"(<sheet name="%1" sheetId="%2" r:id="rId%2"/>)").arg(tabs[i].first).arg(i + 1);
        rels += QStringLiteral(R"(<Relationship Id="rId%1" Type="%2/worksheet" Target="worksheets/sheet%1.xml"/>)")
                    .arg(i + 1)
                    .arg(kRel);
        parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), tabs[i].second});
    }
    parts.append({QStringLiteral("xl/workbook.xml"),
                  QStringLiteral(R"(<workbook xmlns="%1" xmlns:r="%2"><sheets>%3</sheets></workbook>)")
                      .arg(kMain, kRel, sheets)});
    parts.append(
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         QStringLiteral(
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%1</Relationships>)")
             .arg(rels)});
    // The part is written only when shared texts are given, so most workbooks built here have
    // none. The argument holds the <si> elements without their <sst>.
    if (!shared.isEmpty())
        parts.append(
            {QStringLiteral("xl/sharedStrings.xml"), QStringLiteral(R"(<sst xmlns="%1">%2</sst>)").arg(kMain, shared)});
    return buildXlsx(parts);
}

// Two budgets apply: one counts the bytes the archive inflates, the other is charged by the
// parser. A file size of 0 makes the min fields of the limits decide the inflated bytes, which is
// why limits_data sets those.
QList<WorkbookSheet> read(const QByteArray &xlsx, const ImportLimits &limits = {})
{
    // The allowance of the smallest file.
    auto archive =
        ZipReader::openBytes(xlsx, std::make_shared<InflateBudget>(ImportAmounts::allowance(limits, 0).inflatedBytes), 1000);
    ReadBudget budget(limits);
    return parseXlsx(*archive, budget);
}

// value(0) gives an empty sheet when nothing was read, so a test fails on its comparison instead
// of indexing past the end.
Rows rowsOf(const QByteArray &xlsx) { return read(xlsx).value(0).rows; }

}  // namespace

class TestXlsxReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Saved by LibreOffice Calc 7.4 from calc-sheets.fods: shared strings, a rich-text run, numbers,
    // a date, a boolean, a line break, cells only at B and D.
    void workbookSavedByLibreOffice()
    {
        auto archive = ZipReader::openFile(TestEnv::fixture(QStringLiteral("import/calc-sheets.xlsx")), nullptr, 100);
        ReadBudget budget;
        const QList<WorkbookSheet> sheets = parseXlsx(*archive, budget);
        QCOMPARE(sheets.size(), 3);
        QCOMPARE(sheets[0].name, QStringLiteral("Greetings"));
        // Rows keep their own length. Blank cells before a filled one are filled in as empty
        // texts, and numbers, dates and booleans come back as the stored value, without their cell
        // format.
        const Rows greetings{
            {"Group", "Phrase"},
            {"Hello", "R&D <b> team"},
            {"", "First line\nsecond line"},
            {"Numbers", "3.5"},
            {"", "45322"},  // 31 January 2024, as its serial number
            {"", "1"},      // TRUE
            {"", QStringLiteral("Smile 😀 and 红色手机壳")},
            {"", "Hello"},
        };
        QCOMPARE(sheets[0].rows, greetings);
        QCOMPARE(sheets[1].name, QStringLiteral("Returns"));
        QCOMPARE(sheets[1].rows, (Rows{{"Free returns within 7 days"}, {"We pay the shipping"}}));
        QCOMPARE(sheets[2].name, QStringLiteral("Sheet3"));
        // B and D are columns 1 and 3, so A and C appear as empty texts and nothing is added after
        // D.
        QCOMPARE(sheets[2].rows, (Rows{{"", "Gap", "", "D only"}}));
    }

    // The rows below are each the whole content of a one-row sheet, and the expected list is that
    // row's cells.
    void cellForms_data()
    {
        QTest::addColumn<QString>("rowXml");
        QTest::addColumn<QStringList>("expected");
        // The runs are joined without a separator. &#65; is A in decimal and &#x42; is B in
        // hexadecimal, and the emoji lies beyond U+FFFF, so it takes two QChars.
        QTest::newRow("inline rich text, escaped")
            << R"(<row><c r="A1" t="inlineStr"><is><r><t>R&amp;</t></r><r><t xml:space="preserve">D &#x1F600;&#65;&#x42;</t></r></is></c></row>)"
            << QStringList{QStringLiteral("R&D 😀AB")};
        // References are decoded once. A second pass would turn the text into a plain "<".
        QTest::newRow("an escaped entity stays an entity")
            << R"(<row><c r="A1" t="inlineStr"><is><t>&amp;lt;</t></is></c></row>)" << QStringList{"&lt;"};
        // The reading aid has a <t> of its own inside <rPh>, so collecting every <t> of the cell
        // would append it to the text.
        QTest::newRow("phonetic guide left out")
            << R"(<row><c r="A1" t="inlineStr"><is><r><t>漢字</t></r><rPh sb="0" eb="2"><t>カンジ</t></rPh></is></c></row>)"
            << QStringList{QStringLiteral("漢字")};
        // _x000D_ is a carriage return. _x005F_ is an underscore, and the x0041_ behind it must
        // not then be decoded as an A. _xZZ_ has no four hexadecimal digits and stays as it is.
        QTest::newRow("spreadsheet escapes")
            << R"(<row><c r="A1" t="inlineStr"><is><t>a_x000D_&#10;b_x005F_x0041_ _xZZ_</t></is></c></row>)"
            << QStringList{QStringLiteral("a\r\nb_x0041_ _xZZ_")};
        // A self-closing <t/> has no end tag of its own to wait for. It must give an empty text
        // and leave the next cell untouched.
        QTest::newRow("empty and self-closing texts")
            << R"(<row><c r="A1" t="inlineStr"><is><t/></is></c><c r="B1" t="inlineStr"><is><t>b</t></is></c></row>)"
            << QStringList{"", "b"};
        // The formula's own text is left out and its stored result is used. The number keeps its
        // written form, so 3.50 does not become 3.5.
        QTest::newRow("formula result, error, boolean, number")
            << R"(<row><c r="A1" t="str"><f>A2&amp;"x"</f><v>yx</v></c><c r="B1" t="e"><v>#N/A</v></c><c r="C1" t="b"><v>0</v></c><c r="D1" s="3"><v>3.50</v></c></row>)"
            << QStringList{"yx", "#N/A", "0", "3.50"};
        // A cell without a reference goes one column after the previous cell, here D after C. A
        // later reference may go back to A, and B is filled with an empty text.
        QTest::newRow("cells without references follow the last one")
            << R"(<row><c r="C1"><v>c</v></c><c><v>d</v></c><c r="A1"><v>a</v></c></row>)"
            << QStringList{"a", "", "c", "d"};
        QTest::newRow("a styled empty cell")
            << R"(<row><c r="A1" s="2"/><c r="B1"><v>b</v></c></row>)" << QStringList{"", "b"};
        // XFE is one past the last column, and the long reference would overflow a careless column
        // count. Neither cell lengthens the row.
        QTest::newRow("references beyond the last column are ignored")
            << R"(<row><c r="A1"><v>a</v></c><c r="ZZZZZZZZZZ1"><v>far</v></c><c r="XFE1"><v>far</v></c></row>)"
            << QStringList{"a"};
        // An empty row is kept as a row without cells. Its number 7 does not bring in six blank
        // rows ahead of it.
        QTest::newRow("a row without cells") << R"(<row r="7"/>)" << QStringList{};
    }
    void cellForms()
    {
        QFETCH(QString, rowXml);
        QFETCH(QStringList, expected);
        QCOMPARE(rowsOf(workbook({{"S", sheetXml(rowXml)}})), Rows{expected});
    }

    // The table has ten texts, s0 to s9. An index past its end, a negative one, an empty value and
    // a missing value all give an empty text, and the cells keep their columns.
    void sharedStringIndexes()
    {
        QString shared;
        for (int i = 0; i < 10; ++i)
            shared += QStringLiteral("<si><t>s%1</t></si>").arg(i);
        const QString row =
            QStringLiteral(R"(<row><c r="A1" t="s"><v>3</v></c><c r="B1" t="s"><v>99</v></c>)"
                           R"(<c r="C1" t="s"><v>-1</v></c><c r="D1" t="s"><v></v></c><c r="E1" t="s"/></row>)");
        QCOMPARE(rowsOf(workbook({{"S", sheetXml(row)}}, shared)), (Rows{{"s3", "", "", "", ""}}));
    }

    // The .NET Open XML SDK writes prefixed elements; strict workbooks use other namespaces.
    void prefixedAndStrictWorkbooks()
    {
        // Elements must be recognised by namespace or local name, since a search for the literal
        // tag "<row" finds nothing here.
        const QString prefixed =
            QStringLiteral(
                R"(<x:worksheet xmlns:x="%1"><x:sheetData><x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c>)"
                R"(<x:c r="B1" t="inlineStr"><x:is><x:t>inline</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>)")
                .arg(kMain);
        // The target starts with a slash, so it counts from the package root, while the targets in
        // the other tests are relative to xl/. The part name data.xml has no number to go by.
        QList<std::pair<QString, QString>> parts{
            {QStringLiteral("xl/workbook.xml"),
             QStringLiteral(
                 R"(<x:workbook xmlns:x="%1" xmlns:r="%2"><x:sheets><x:sheet name="Prefixed" sheetId="1" r:id="R1"/></x:sheets></x:workbook>)")
                 .arg(kMain, kRel)},
            {QStringLiteral("xl/_rels/workbook.xml.rels"),
             QStringLiteral(
                 R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                 R"(<Relationship Id="R1" Type="%1/worksheet" Target="/xl/worksheets/data.xml"/></Relationships>)")
                 .arg(kRel)},
            {QStringLiteral("xl/worksheets/data.xml"), prefixed},
            {QStringLiteral("xl/sharedStrings.xml"),
             QStringLiteral(R"(<x:sst xmlns:x="%1"><x:si><x:t>shared</x:t></x:si></x:sst>)").arg(kMain)},
        };
        QList<WorkbookSheet> sheets = read(buildXlsx(parts));
        QCOMPARE(sheets.size(), 1);
        QCOMPARE(sheets[0].name, QStringLiteral("Prefixed"));
        QCOMPARE(sheets[0].rows, (Rows{{"shared", "inline"}}));

        const QString strictMain = QStringLiteral("http://purl.oclc.org/ooxml/spreadsheetml/main");
        const QString strictRel = QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships");
        // In a strict workbook the relationship type changes along with the element namespaces, so
        // a reader that compares the full transitional type would miss the sheet.
        parts = {
            {QStringLiteral("xl/workbook.xml"),
             QStringLiteral(
                 R"(<workbook xmlns="%1" xmlns:r="%2"><sheets><sheet name="Strict" sheetId="1" r:id="rId1"/></sheets></workbook>)")
                 .arg(strictMain, strictRel)},
            {QStringLiteral("xl/_rels/workbook.xml.rels"),
             QStringLiteral(
                 R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                 R"(<Relationship Id="rId1" Type="%1/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)")
                 .arg(strictRel)},
            {QStringLiteral("xl/worksheets/sheet1.xml"),
             QStringLiteral(
                 R"(<worksheet xmlns="%1"><sheetData><row><c r="A1" t="inlineStr"><is><t>strict</t></is></c></row></sheetData></worksheet>)")
                 .arg(strictMain)},
        };
        sheets = read(buildXlsx(parts));
        QCOMPARE(sheets.value(0).name, QStringLiteral("Strict"));
        QCOMPARE(sheets.value(0).rows, (Rows{{"strict"}}));
    }

    // Tabs are read in the workbook's order and named through the relationships, whatever the
    // part names are; chart sheets are no worksheets.
    void sheetsFollowTheWorkbook()
    {
        // arg returns a new string and leaves %1 in this one, so the same cell serves for several
        // parts.
        const QString cell = QStringLiteral(R"(<row><c r="A1" t="inlineStr"><is><t>%1</t></is></c></row>)");
        // Second is linked by rId2 to sheet10.xml and First by rId1 to sheet2.xml. Order by
        // sheetId, by relationship or by part number would each give another result.
        QList<std::pair<QString, QString>> parts{
            {QStringLiteral("xl/workbook.xml"),
             QStringLiteral(
                 R"(<workbook xmlns="%1" xmlns:r="%2"><sheets><sheet name="Second" sheetId="2" r:id="rId2"/>)"
                 R"(<sheet name="Chart" sheetId="3" r:id="rId3"/><sheet name="First" sheetId="1" r:id="rId1"/></sheets></workbook>)")
                 .arg(kMain, kRel)},
            {QStringLiteral("xl/_rels/workbook.xml.rels"),
             QStringLiteral(
                 R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                 R"(<Relationship Id="rId1" Type="%1/worksheet" Target="worksheets/sheet2.xml"/>)"
                 R"(<Relationship Id="rId2" Type="%1/worksheet" Target="worksheets/sheet10.xml"/>)"
                 R"(<Relationship Id="rId3" Type="%1/chartsheet" Target="chartsheets/sheet1.xml"/></Relationships>)")
                 .arg(kRel)},
            {QStringLiteral("xl/worksheets/sheet2.xml"), sheetXml(cell.arg("in sheet2"))},
            {QStringLiteral("xl/worksheets/sheet10.xml"), sheetXml(cell.arg("in sheet10"))},
            {QStringLiteral("xl/chartsheets/sheet1.xml"), sheetXml(cell.arg("chart"))},
        };
        const QList<WorkbookSheet> sheets = read(buildXlsx(parts));
        QCOMPARE(sheets.size(), 2);
        QCOMPARE(sheets[0].name, QStringLiteral("Second"));
        QCOMPARE(sheets[0].rows, (Rows{{"in sheet10"}}));
        QCOMPARE(sheets[1].name, QStringLiteral("First"));
        QCOMPARE(sheets[1].rows, (Rows{{"in sheet2"}}));
    }

    // Without relationships the names pair with the worksheet parts sorted by name.
    void sheetsWithoutRelationships()
    {
        const QString cell = QStringLiteral(R"(<row><c r="A1" t="inlineStr"><is><t>%1</t></is></c></row>)");
        // Sorting by name is a text sort, so sheet10.xml comes before sheet2.xml and pairs with B.
        // The third part has no name left and is called Sheet3 after its position.
        const QList<std::pair<QString, QString>> parts{
            {QStringLiteral("xl/workbook.xml"),
             QStringLiteral(
                 R"(<workbook xmlns="%1"><sheets><sheet name="A" sheetId="1"/><sheet name="B" sheetId="2"/></sheets></workbook>)")
                 .arg(kMain)},
            {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml(cell.arg("1"))},
            {QStringLiteral("xl/worksheets/sheet2.xml"), sheetXml(cell.arg("2"))},
            {QStringLiteral("xl/worksheets/sheet10.xml"), sheetXml(cell.arg("10"))},
        };
        const QList<WorkbookSheet> sheets = read(buildXlsx(parts));
        QCOMPARE(sheets.size(), 3);
        QCOMPARE((QStringList{sheets[0].name, sheets[1].name, sheets[2].name}), (QStringList{"A", "B", "Sheet3"}));
        QCOMPARE((QStringList{sheets[0].rows[0][0], sheets[1].rows[0][0], sheets[2].rows[0][0]}),
                 (QStringList{"1", "10", "2"}));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("xlsx");
        QTest::addColumn<int>("reason");
        // The archive holds a single worksheet and no workbook part, so the failure under test
        // comes from the sheet's own bytes.
        const auto one = [](const QByteArray &sheet) {
            QList<FixtureEntry> e{FixtureEntry::file(QStringLiteral("xl/worksheets/sheet1.xml"), sheet)};
            return buildZip(e);
        };
        // The archive opens and its part is well-formed, yet there is no sheet to import. That has
        // a reason apart from damaged content.
        QTest::newRow("no worksheet") << buildXlsx({{QStringLiteral("xl/workbook.xml"), QStringLiteral("<workbook/>")}})
                                      << int(Reason::excelEmpty);
        // The bytes FF and FE do not occur in UTF-8 text. They must fail the import, not turn into
        // replacement characters.
        QTest::newRow("not UTF-8") << one(
            "<worksheet><sheetData><row><c><v>\xff\xfe</v></c></row></sheetData></worksheet>")
                                   << int(Reason::excelUnreadable);
        // A complete value was already read before the end came. It is not returned as a partial
        // result.
        QTest::newRow("cut off") << one("<worksheet><sheetData><row><c><v>1</v></c></row>")
                                 << int(Reason::excelUnreadable);
        // A "<" inside a tag is not well-formed. Repeated 200,000 times it makes 1.6 MB of text,
        // which must not send the reader searching over and over for an end.
        QTest::newRow("unclosed rows") << one("<worksheet><sheetData>" + QByteArray("<row <c ").repeated(200'000))
                                       << int(Reason::excelUnreadable);
        // XML 1.0 has no character 0, not even as a reference.
        QTest::newRow("bad character reference")
            << one("<worksheet><sheetData><row><c><v>&#0;</v></c></row></sheetData></worksheet>")
            << int(Reason::excelUnreadable);
        // The entity b would grow to 50 characters through a. The small size shows that the
        // declarations themselves are refused, not the amount of text they make.
        QTest::newRow("entity declarations")
            << one("<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                   "\"&a;&a;&a;&a;&a;\">]><worksheet><sheetData><row><c><v>&b;</v></c></row></sheetData></worksheet>")
            << int(Reason::excelUnreadable);
        // Markup that costs the XML reader far more than its bytes.
        QByteArray attributes = "<worksheet><sheetData><row";
        // Numbered names keep the attributes distinct. Repeated ones would be malformed for
        // another reason, and then the count would go untested.
        for (int i = 0; i < 20'000; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"\"";
        QTest::newRow("a tag of 20,000 attributes") << one(attributes + "/></sheetData></worksheet>")
                                                    << int(Reason::excelUnreadable);
        // The nesting is closed correctly, so the depth is what is refused.
        QTest::newRow("elements nested 100 deep")
            << one("<worksheet>" + QByteArray("<x>").repeated(100) + QByteArray("</x>").repeated(100) + "</worksheet>")
            << int(Reason::excelUnreadable);
    }
    void failures()
    {
        QFETCH(QByteArray, xlsx);
        QFETCH(int, reason);
        try {
            read(xlsx);
            // QFAIL records the failure and returns from the slot. It throws nothing, so the
            // handler below does not see it.
            QFAIL("read without failing");
        } catch (const BackupFormatException &e) {
            QCOMPARE(int(e.reason()), reason);
        }
    }

    // Limits stop a reader while it reads: rows, the length of a cell, gaps, shared strings (empty
    // ones too), and the bytes of parts that inflate far beyond their size in the archive.
    void limits_data()
    {
        QTest::addColumn<QByteArray>("xlsx");
        QTest::addColumn<ImportLimits>("limits");
        ImportLimits limits;
        limits.minCells = 1000;
        // A row without cells still uses up the cell allowance. Were it free, 1001 of them would
        // pass a limit of 1000.
        QTest::newRow("rows") << workbook({{"S", sheetXml(QStringLiteral("<row/>").repeated(1001))}}) << limits;
        // The sheet here is tiny, so the 1001 empty shared strings are what exceeds the limit.
        QTest::newRow("empty shared strings")
            << workbook({{"S", sheetXml("<row/>")}}, QStringLiteral("<si/>").repeated(1001)) << limits;
        // Resetting to the defaults leaves a single lowered limit for the next rows, so the
        // failure comes from the limit they name.
        limits = {};
        limits.minChars = 1000;
        QTest::newRow("a huge cell") << workbook(
            {{"S", sheetXml("<row><c><v>" + QString(2000, 'x') + "</v></c></row>")}})
                                     << limits;
        QTest::newRow("a huge shared string")
            << workbook({{"S", sheetXml("<row/>")}}, "<si><t>" + QString(2000, 'x') + "</t></si>") << limits;
        limits = {};
        limits.minCells = 10'000;
        // One filled cell in the last column costs the 16,383 blanks in front of it as well:
        // 16,384 cells against 10,000.
        QTest::newRow("gaps") << workbook({{"S", sheetXml(QStringLiteral(R"(<row><c r="XFD1"><v>x</v></c></row>)"))}})
                              << limits;
        limits = {};
        limits.minInflatedBytes = 1 << 20;
        // Two MiB of blanks between tags hold no cell and no text to charge. They compress to very
        // little, so the count of inflated bytes, set to one MiB, is what stops the reader.
        QTest::newRow("the archive's budget") << workbook({{"S", sheetXml(QString(2 << 20, ' '))}}) << limits;
    }
    void limits()
    {
        QFETCH(QByteArray, xlsx);
        QFETCH(ImportLimits, limits);
        try {
            read(xlsx, limits);
            QFAIL("no limit");
        } catch (const BackupFormatException &e) {
            QCOMPARE(e.reason(), Reason::tooMuchContent);
        }
    }

    void columnIndexes()
    {
        // Letters count in base 26 with A as 1, less one at the end. XFD is 24 * 676 + 6 * 26 + 4
        // - 1 = 16383, the last index below the given 16384 columns.
        QCOMPARE(columnIndex(u"A", 16384), 0);
        QCOMPARE(columnIndex(u"Z", 16384), 25);
        QCOMPARE(columnIndex(u"AA", 16384), 26);
        QCOMPARE(columnIndex(u"AB", 16384), 27);
        QCOMPARE(columnIndex(u"XFD", 16384), 16383);
        QCOMPARE(columnIndex(u"XFE", 16384), -1);
        // The long name must end at the limit while it is being counted, before the number can
        // overflow and wrap round to a valid column.
        QCOMPARE(columnIndex(u"ZZZZZZZZZZZZZZZZ", 16384), -1);
        // Lower-case letters are not accepted in a reference.
        QCOMPARE(columnIndex(u"a", 16384), -1);
    }
};

// Makes the type known to Qt's meta-type system, through which addColumn and QFETCH carry the
// limits column.
Q_DECLARE_METATYPE(ImportLimits)

QTEST_GUILESS_MAIN(TestXlsxReader)
#include "tst_xlsx_reader.moc"
