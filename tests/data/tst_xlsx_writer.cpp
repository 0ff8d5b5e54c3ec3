// The workbook writer: the package spreadsheet programs open, texts that survive the round trip
// through the reader, and the fill-in template.
#include "data/table_import.h"
#include "data/xlsx_reader.h"
#include "data/xlsx_writer.h"
#include "data/zip_archive.h"
#include "l10n/lang.h"
#include "screens/backup/backup_texts.h"
#include "support/zip_fixture.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using Rows = QList<QStringList>;

namespace {

// For looking up a part by its name. The map sorts the names, so tests of the order in the archive
// use namesOf.
QMap<QString, QByteArray> partsOf(const QByteArray &zip)
{
    QMap<QString, QByteArray> parts;
    for (const auto &[name, bytes] : unzipAll(zip))
        parts.insert(name, bytes);
    return parts;
}

QStringList namesOf(const QByteArray &zip)
{
    QStringList names;
    for (const auto &[name, bytes] : unzipAll(zip))
        names.append(name);
    return names;
}

// atEnd also turns true when the reader meets an error, so the loop ends on broken input too and
// hasError tells the two cases apart.
bool wellFormed(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// Reads with the default budget and no budget for inflated bytes, as the tests here are about
// content and not limits.
QList<WorkbookSheet> readBack(const QByteArray &xlsx)
{
    auto archive = ZipReader::openBytes(xlsx, nullptr, 100);
    ReadBudget budget;
    return parseXlsx(*archive, budget);
}

}  // namespace

class TestXlsxWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every test and every data row, so a language set by fillInTemplate
    // does not reach the next one.
    void cleanup() { Lang::setCurrent(AppLang::en); }

    void packageOfRows()
    {
        // The first row has seven cells to show that the writer stops at six columns. The sheet
        // name has the characters that an XML attribute must escape.
        const QByteArray xlsx =
            rowsToXlsx({{"A", "", "C", "D", "E", "F", "G"}, {"x", "", "z"}}, QStringLiteral("R&D \"q\" <s>"));
        // The order of the entries is compared too, not just which parts are there.
        QCOMPARE(namesOf(xlsx),
                 (QStringList{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                              "xl/styles.xml", "xl/worksheets/sheet1.xml"}));
        const QMap<QString, QByteArray> parts = partsOf(xlsx);
        for (auto it = parts.begin(); it != parts.end(); ++it)
            QVERIFY2(wellFormed(it.value()), qPrintable(it.key()));
        QVERIFY(parts["xl/workbook.xml"].contains(R"(name="R&amp;D &quot;q&quot; &lt;s&gt;")"));
        const QByteArray sheet = parts["xl/worksheets/sheet1.xml"];
        // Row 1: six header cells, the empty one too; later rows leave empty cells out.
        QVERIFY(sheet.contains(R"(<row r="1" ht="22" customHeight="1">)"));
        QCOMPARE(sheet.count(R"(s="2")"), 6);
        // The blank header cell is written so that its style reaches across the whole header.
        QVERIFY(sheet.contains(R"(<c r="B1" s="2" t="inlineStr"><is><t xml:space="preserve"></t></is></c>)"));
        QVERIFY(!sheet.contains(R"(r="G1")"));
        // B2 is left out, but C2 states its own reference. From that the reader puts the gap back,
        // as the comparison of rows below shows.
        QVERIFY(!sheet.contains(R"(r="B2")"));
        QVERIFY(sheet.contains(R"(<c r="C2" t="inlineStr">)"));

        const QList<WorkbookSheet> back = readBack(xlsx);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].name, QStringLiteral("R&D \"q\" <s>"));
        QCOMPARE(back[0].rows, (Rows{{"A", "", "C", "D", "E", "F"}, {"x", "", "z"}}));
    }

    void emptyWorkbook()
    {
        const QByteArray xlsx = rowsToXlsx({}, QStringLiteral("Phrases"));
        // An empty list still makes a complete workbook with one sheet, and no header row is made
        // up for it.
        QVERIFY(partsOf(xlsx)["xl/worksheets/sheet1.xml"].contains("<sheetData></sheetData>"));
        QCOMPARE(readBack(xlsx).value(0).rows, Rows{});
    }

    // Texts come back exactly as written, including what XML cannot hold as it is.
    void textsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << QStringLiteral("R&D <b>\"q\"</b> 'a' &amp;");
        // An XML parser turns a bare \r and \r\n into \n, so carriage returns come back only if
        // they are written escaped.
        QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\nthree\rfour");
        QTest::newRow("blanks") << QStringLiteral("  lead and trail\t ");
        // XML 1.0 does not allow these characters, even as references, so they have to travel in
        // the _xHHHH_ form that the reader decodes.
        QTest::newRow("control characters")
            << QStringLiteral("bell\a, vertical\v tab, nul") + QChar(0) + QStringLiteral(" and \x1f");
        // Text that already looks like an escape needs its underscore escaped. Written as it
        // stands, _x0041_ would be read back as A.
        QTest::newRow("a literal escape") << QStringLiteral("_x0041_ and _x005F_ and _xD800_");
        // U+FFFE and U+FFFF are outside what XML may contain, like the control characters.
        QTest::newRow("non-characters") << QStringLiteral("a") + QChar(0xFFFE) + QChar(0xFFFF) + QStringLiteral("b");
        // The first two characters are surrogate pairs. Code that checks one QChar at a time must
        // not take their halves for invalid characters.
        QTest::newRow("beyond the basic plane") << QStringLiteral("😀 𠀀 红色手机壳");
    }
    void textsRoundTrip()
    {
        QFETCH(QString, text);
        // The text goes in the second row, since the first is styled as the header.
        const QByteArray xlsx = rowsToXlsx({{"h"}, {text}}, QStringLiteral("S"));
        QVERIFY(wellFormed(partsOf(xlsx)["xl/worksheets/sheet1.xml"]));
        QCOMPARE(readBack(xlsx).value(0).rows.value(1).value(0), text);
    }

    void lineHeights()
    {
        // The values fit 17 for each line plus 12: 4 lines give 80 and 5 give 97. One line would
        // give 29 and is raised to 40, and 30 lines would give 522 and stop at 409.
        QCOMPARE(guideLineHeight(1), 40);
        QCOMPARE(guideLineHeight(4), 80);
        QCOMPARE(guideLineHeight(5), 97);
        QCOMPARE(guideLineHeight(30), 409);
    }

    void richGuide()
    {
        // No text gives no runs. A text without the mark is one run, and a mark in the middle
        // makes three: before, mark, after.
        QCOMPARE(richGuideRuns({}, QStringLiteral("x")), QString());
        const QString one = richGuideRuns(QStringLiteral("no mark here"), QStringLiteral("\"Zip guide\""));
        QCOMPARE(one.count(QStringLiteral("<r>")), 1);
        const QString three =
            richGuideRuns(QStringLiteral("see the \"Zip guide\" tab"), QStringLiteral("\"Zip guide\""));
        QCOMPARE(three.count(QStringLiteral("<r>")), 3);
        QVERIFY(three.contains(QStringLiteral(R"(<b/><sz val="14"/><color rgb="FFD32F2F"/>)")));
        // With the mark at the start there is nothing before it, and no empty run is written,
        // which leaves two.
        QCOMPARE(richGuideRuns(QStringLiteral("\"Zip guide\" first"), QStringLiteral("\"Zip guide\""))
                     .count(QStringLiteral("<r>")),
                 2);
    }

    // The template in English and Chinese: its parts, its picture, and what it reads back as.
    void fillInTemplate_data()
    {
        QTest::addColumn<AppLang>("lang");
        QTest::addColumn<QStringList>("groupPaths");
        QTest::newRow("en") << AppLang::en
                            << QStringList{"Products/Cases", "Products/Cables", "Pre-sale/Greetings",
                                           "After-sale/Returns/Shipping", "Payment"};
        QTest::newRow("zh") << AppLang::zh
                            << QStringList{QStringLiteral("产品/手机壳"), QStringLiteral("产品/充电线"),
                                           QStringLiteral("售前/问候"), QStringLiteral("售后/退换货/运费"),
                                           QStringLiteral("催付款")};
    }
    void fillInTemplate()
    {
        QFETCH(AppLang, lang);
        QFETCH(QStringList, groupPaths);
        // The language must be set before templateTexts is called, because the texts are made in
        // the current one.
        Lang::setCurrent(lang);
        // These 22 bytes are the PNG signature followed by plain text. The writer stores them as
        // given and does not need a picture that can be decoded.
        const QByteArray png("\x89PNG\r\n\x1a\n picture bytes", 22);
        const QByteArray xlsx = templateXlsx(templateTexts(), png);
        // The picture hangs on the second sheet through a chain: the sheet's relationships name
        // the drawing, and the drawing's relationships name the image.
        QCOMPARE(namesOf(xlsx),
                 (QStringList{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                              "xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                              "xl/worksheets/_rels/sheet2.xml.rels", "xl/drawings/drawing1.xml",
                              "xl/drawings/_rels/drawing1.xml.rels", "xl/media/image1.png"}));
        const QMap<QString, QByteArray> parts = partsOf(xlsx);
        QCOMPARE(parts["xl/media/image1.png"], png);
        // The image is left out, since it is the one part that is not XML.
        for (auto it = parts.begin(); it != parts.end(); ++it) {
            if (it.key().endsWith(QLatin1String(".xml")) || it.key().endsWith(QLatin1String(".rels")))
                QVERIFY2(wellFormed(it.value()), qPrintable(it.key()));
        }
        const QByteArray sheet = parts["xl/worksheets/sheet1.xml"];
        QVERIFY(sheet.contains(R"(<row r="1" ht="40" customHeight="1">)"));
        QVERIFY(sheet.contains(R"(<row r="2" ht="80" customHeight="1">)"));
        QVERIFY(sheet.contains(R"(<row r="3" ht="105" customHeight="1">)"));
        // The three guide rows are merged across A to E, the width of the table's five columns.
        QVERIFY(sheet.contains(
            R"(<mergeCells count="3"><mergeCell ref="A1:E1"/><mergeCell ref="A2:E2"/><mergeCell ref="A3:E3"/></mergeCells>)"));
        QCOMPARE(sheet.count("<r>"), 3);

        const QList<WorkbookSheet> sheets = readBack(xlsx);
        QCOMPARE(sheets.size(), 2);
        // The second sheet shows its picture and has no cells, so an import gets nothing from it.
        QVERIFY(sheets[1].rows.isEmpty());
        // A template imported as it comes must give its examples alone. The guide rows stand above
        // the header, within the part the importer searches, and are left out.
        const QList<ImportGroup> groups = groupsFromWorkbook(sheets, ImportVocabulary::builtIn());
        QStringList paths;
        int phrases = 0;
        for (const ImportGroup &g : groups) {
            paths.append((g.parents + QStringList{g.name}).join(QLatin1Char('/')));
            phrases += int(g.phrases.size());
        }
        QCOMPARE(paths, groupPaths);
        // Five groups hold eight phrases, so the examples also cover rows that share a group.
        QCOMPARE(phrases, 8);
        QCOMPARE(groups[0].phrases[0].images.size(), 2);
    }

    // What a spreadsheet program makes of the template. LibreOffice's Calc without its interface
    // (libreoffice-calc-nogui) is one of the packages tools/install-deps.sh installs.
    void templateOpensInLibreOffice()
    {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        // A missing program fails the test instead of skipping it, so the check cannot drop out
        // unnoticed.
        QVERIFY2(!soffice.isEmpty(), "LibreOffice is not installed: run tools/install-deps.sh");
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("template.xlsx")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(templateXlsx(templateTexts(), QByteArray("png")));
        // Closing writes out what is still buffered, so the other process finds the whole file.
        file.close();
        QProcess p;
        // The input is named relative to this directory, and the converted file is written here as
        // well.
        p.setWorkingDirectory(dir.path());
        // A profile of its own keeps the run apart from the user's settings and from a LibreOffice
        // that is already open.
        p.start(soffice,
                {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                 QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
                 QStringLiteral("template.xlsx")});
        // The long wait allows for a first start, which has to create the profile. A program that
        // cannot be started also ends here with false.
        QVERIFY(p.waitForFinished(120'000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QFile csv(dir.filePath(QStringLiteral("template.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(csv.readAll());
        // The CSV is made from the first sheet. Finding the five headings side by side shows that
        // they opened as neighbouring cells of one row.
        QVERIFY2(text.contains(QStringLiteral(
                     "Group 1 (optional),Group 2 (optional),Group 3 (optional),Phrase (required),Images (optional)")),
                 qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestXlsxWriter)
#include "tst_xlsx_writer.moc"
