// Rows, headed text and workbooks into import groups: header rows, group inheritance, guide
// sheets, and the header rows the program itself writes in every interface language.
#include "data/table_import.h"

#include <QtTest>

using Rows = QList<QStringList>;

namespace {

// "A/B: text [pictures] {attachments}" per phrase, groups in order.
QStringList summary(const QList<ImportGroup> &groups)
{
    // A group without phrases leaves no line here, and sibling numbers are not shown. Tests that
    // care about either check the group list itself as well.
    QStringList out;
    for (const ImportGroup &g : groups) {
        const QString path = (g.parents + QStringList{g.name}).join(QLatin1Char('/'));
        for (const ImportPhrase &p : g.phrases) {
            QString line = path + QStringLiteral(": ") + p.content;
            if (!p.images.isEmpty())
                line += QStringLiteral(" [") + p.images.join(QLatin1Char(',')) + QLatin1Char(']');
            if (!p.attachmentNames.isEmpty())
                line += QStringLiteral(" {") + p.attachmentNames.join(QLatin1Char(',')) + QLatin1Char('}');
            out.append(line);
        }
    }
    return out;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table, and the slot of
// the same name without the ending runs once per row of it, fetching the columns by name.
class TestTableImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headerRows_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<int>("levels");  // 0: no header
        QTest::newRow("分组 内容") << QStringList{"分组", "内容"} << 1;
        QTest::newRow("template, English") << QStringList{"Group 1 (optional)", "Group 2", "Phrase (required)"} << 2;
        QTest::newRow("template, Chinese")
            << QStringList{"一级分组（可选）", "二级分组（可选）", "三级分组（可选）", "常用语（必填）", "图片（可选）"}
            << 3;
        // A header needs a phrase word as well as a group word, so a row naming three groups and
        // nothing else is read as data.
        QTest::newRow("group words only") << QStringList{"Group 1", "Group 2", "Group 3"} << 0;
        QTest::newRow("phrase word missing") << QStringList{"Group", "Notes"} << 0;
        QTest::newRow("no group word") << QStringList{"Phrase"} << 0;
        // Three group columns are the limit. A fourth makes the row no header at all, rather than
        // a header cut to three levels.
        QTest::newRow("four group words") << QStringList{"group", "group", "group", "group", "text"} << 0;
    }
    void headerRows()
    {
        QFETCH(QStringList, cells);
        QFETCH(int, levels);
        // headerLevels returns an empty optional for a row that is no header. value_or(0) folds
        // that into the table's 0.
        QCOMPARE(headerLevels(cells, ImportVocabulary::builtIn()).value_or(0), levels);
    }

    void plainHeaders()
    {
        QCOMPARE(ImportVocabulary::plainHeader(QStringLiteral("  Group 1 (optional) ")), QStringLiteral("group 1"));
        QCOMPARE(ImportVocabulary::plainHeader(QStringLiteral("一级分组（可选）")), QStringLiteral("一级分组"));
        // The ideographic space before the bracketed note goes with the note, while the no-break
        // space inside the name stays, so this header does not equal "gruppe 1".
        QCOMPARE(ImportVocabulary::plainHeader(QStringLiteral("Gruppe\u00A01\u3000(optional)")),
                 QStringLiteral("gruppe\u00A01"));
        // A bracketed note is cut at the end of the text, not at its start.
        QCOMPARE(ImportVocabulary::plainHeader(QStringLiteral("(x) Phrase")), QStringLiteral("(x) phrase"));
    }

    void rows_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("skipped");
        // Without a header the columns are group, phrase, pictures, attachments. The second row
        // has a blank group cell and takes Sales from the row above.
        QTest::newRow("no header: group and phrase") << Rows{{"Sales", "Hello", "a.png", "b.pdf"}, {"", "Bye"}}
                                                     << QStringList{"Sales: Hello [a.png] {b.pdf}", "Sales: Bye"} << 0;
        // A headerless row with nothing but its first cell is a phrase, not a group name, and goes
        // to the vocabulary's fallback group.
        QTest::newRow("one column without header")
            << Rows{{"one"}, {"two"}} << QStringList{"Imported phrases: one", "Imported phrases: two"} << 0;
        QTest::newRow("header with one group column")
            << Rows{{"分组", "内容"}, {"售前", "您好"}, {"", "再见"}} << QStringList{"售前: 您好", "售前: 再见"} << 0;
        // The blank row does not count towards the search for the header, and the two rows of text
        // above it are not reported as skipped.
        QTest::newRow("rows above the header are left out")
            << Rows{{"notice"}, {}, {"guide"}, {"Group 1", "Group 2", "Phrase"}, {"A", "B", "x"}}
            << QStringList{"A/B: x"} << 0;
        // The search covers five non-blank rows. Past that the header words are plain data:
        // "group" becomes a group and "text" its phrase.
        QTest::newRow("a header on the sixth non-blank row is not found")
            << Rows{{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"group", "text"}}
            << QStringList{"Imported phrases: 1", "Imported phrases: 2", "Imported phrases: 3",
                           "Imported phrases: 4", "Imported phrases: 5", "group: text"} << 0;
        // C is dropped, because a path ends at its first blank level once a higher one is filled.
        QTest::newRow("a gap ends the path")
            << Rows{{"Group 1", "Group 2", "Group 3", "Phrase"}, {"A", "", "C", "x"}} << QStringList{"A: x"} << 0;
        // In the second row X is inherited, B replaces Y, and Z is cleared since it belonged below
        // Y.
        QTest::newRow("a deeper cell keeps the levels above")
            << Rows{{"Group 1", "Group 2", "Group 3", "Phrase"}, {"X", "Y", "Z", "one"}, {"", "B", "", "two"}}
            << QStringList{"X/Y/Z: one", "X/B: two"} << 0;
        // B has no phrase, so the row is counted as skipped and B is not remembered. The next
        // blank group cell still means A.
        QTest::newRow("a row without phrase changes nothing")
            << Rows{{"group", "text"}, {"A", "first"}, {"B", ""}, {"", "second"}}
            << QStringList{"A: first", "A: second"} << 1;
        // The later A row joins the first A group, which keeps its place ahead of B.
        QTest::newRow("cells are trimmed, groups joined by path")
            << Rows{{" A ", " x "}, {"B", "y"}, {"A", "z"}} << QStringList{"A: x", "A: z", "B: y"} << 0;
        // Rows may be shorter than the header. The two blanks after the colon in the expected text
        // come from the empty phrase, and the row with nothing but C is the one skipped.
        QTest::newRow("pictures or attachments without text are a phrase")
            << Rows{{"Group 1", "Phrase", "Images", "Attachments"}, {"A", "", "a.png"}, {"B", "", "", "b.pdf"}, {"C"}}
            << QStringList{"A:  [a.png]", "B:  {b.pdf}"} << 1;
    }
    void rows()
    {
        QFETCH(Rows, rows);
        QFETCH(QStringList, expected);
        QFETCH(int, skipped);
        int skippedRows = 0;
        QCOMPARE(summary(groupsFromRows(rows, ImportVocabulary::builtIn(), std::nullopt, &skippedRows)), expected);
        QCOMPARE(skippedRows, skipped);
    }

    // The backup sheet's seventh column keeps sibling groups of one name apart; without its header
    // the column means nothing.
    void sameNamedSiblings()
    {
        const QStringList header{"Group 1", "Group 2", "Group 3", "Phrase", "Image files", "Attachment files"};
        // The number cell has one number per level, counted from 1. "2/1" means the first X inside
        // the second C, and the last row inherits both the path and those numbers.
        const Rows body{{"C", "", "", "P3"},
                        {"C", "", "", "P3", "", "", "2"},
                        {"C", "X", "", "y", "", "", "2/1"},
                        {"", "", "", "z"}};
        const QList<ImportGroup> apart =
            groupsFromRows(Rows{header + QStringList{"Same-name group number"}} + body, ImportVocabulary::builtIn());
        QCOMPARE(apart.size(), 3);
        // The first two lines look alike because summary leaves the numbers out. The checks below
        // tell the two C groups apart.
        QCOMPARE(summary(apart), (QStringList{"C: P3", "C: P3", "C/X: y", "C/X: z"}));
        QCOMPARE(apart[0].siblings, QList<int>{});
        QCOMPARE(apart[1].siblings, QList<int>{1});
        // "2/1" is {1, 0} counted from 0, and the trailing first-of-its-name is dropped, which
        // leaves {1}.
        QCOMPARE(apart[2].siblings, QList<int>{1});
        // With "Notes" as the seventh header the numbers are ignored, so both C rows share one
        // group and C/X is the other.
        QCOMPARE(groupsFromRows(Rows{header + QStringList{"Notes"}} + body, ImportVocabulary::builtIn()).size(), 2);

        QCOMPARE(siblingCell({0, 1}), QStringLiteral("1/2"));
        // A path made of first siblings gives an empty cell, which reads back as an empty list.
        QCOMPARE(siblingCell({0, 0}), QString());
        QCOMPARE(siblingsOfCell(QStringLiteral(" 1 / 3 ")), (QList<int>{0, 2}));
        // One bad part voids the whole cell: zero, a letter, a minus sign, an empty part or a
        // fourth level.
        for (const char *bad : {"", "0", "a", "1/2/3/4", "-1", "1//2"})
            QCOMPARE(siblingsOfCell(QString::fromLatin1(bad)), QList<int>{});
    }

    void fileNames()
    {
        // Both widths of comma and semicolon, the ideographic comma, the bar and line breaks
        // separate names. Nine names are kept, so j.png and k.png are dropped.
        QCOMPARE(importFileNames(
                     QStringLiteral(" a.png ; b.png；c.png,d.png，e.png、f.png|g.png\nh.png\r\ni.png,j.png,k.png")),
                 (QStringList{"a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png", "h.png", "i.png"}));
        QCOMPARE(importFileNames(QStringLiteral(" ,, ")), QStringList{});
    }

    void headedText()
    {
        ReadBudget budget;
        // The byte order mark is removed, and \r\n, \r and \n each end a line. "# C" starts again
        // at the top level, D skips level 2 and lands directly under C, and the bare "##" adds no
        // text.
        const QString text =
            QStringLiteral("\uFEFFbefore\r\n# A\n## B\nhello\r# C\nworld\n### D\nx\n##\n  \n#tag line\n#### deep\ny");
        // "#tag line" is a heading; "#### deep" is a level-3 heading titled "# deep".
        QCOMPARE(summary(groupsFromText(text, ImportVocabulary::builtIn(), budget)),
                 (QStringList{"Imported phrases: before", "A/B: hello", "C: world", "C/D: x", "tag line/# deep: y"}));
    }

    void workbooks()
    {
        // Guide sheets are known by name, whatever the case. Default names such as Sheet1 give no
        // group, so their phrases go to the fallback group, while a single-column sheet with a
        // name of its own uses it as the group.
        const QList<WorkbookSheet> sheets{
            {"说明", {{"how to"}, {"fill in"}}},
            {"Read me", {{"x"}}},
            {"ZIP GUIDE", {}},
            {"Sheet1", {{"loose one"}, {}, {"loose two"}}},
            {"工作表 2", {{"", "", "in column C"}}},
            {"Greetings", {{"Hi"}, {"Hello"}}},
            {"Other", {{"Greetings", "Hey"}, {"Sales", "Deal"}}},
        };
        // The two-column sheet takes its groups from the first column and not from its name. Its
        // Greetings row joins the group made from the earlier sheet.
        QCOMPARE(
            summary(groupsFromWorkbook(sheets, ImportVocabulary::builtIn())),
            (QStringList{"Imported phrases: loose one", "Imported phrases: loose two", "Imported phrases: in column C",
                         "Greetings: Hi", "Greetings: Hello", "Greetings: Hey", "Sales: Deal"}));
        // The guide sheet has two filled columns here, so its name alone keeps it out.
        QVERIFY(groupsFromWorkbook({{"Sheet1", {}}, {"guide", {{"a", "b"}}}}, ImportVocabulary::builtIn()).isEmpty());
    }

    // Header words added for other interface languages are recognised like the built-in ones.
    void addedHeaderWords()
    {
        ImportVocabulary v = ImportVocabulary::builtIn();
        v.addGroupWord(QStringLiteral("Gruppe 1 (optional)"));
        v.addGroupWord(QStringLiteral("グループ1"));
        v.addPhraseWord(QStringLiteral("Textbaustein"));
        v.addPhraseWord(QStringLiteral("フレーズ（必須）"));
        v.fallbackGroup = QStringLiteral("Importiert");
        QCOMPARE(summary(groupsFromRows({{"Gruppe 1", "Textbaustein"}, {"Kunden", "Hallo"}, {"", "Tschüss"}}, v)),
                 (QStringList{"Kunden: Hallo", "Kunden: Tschüss"}));
        // Notes in brackets are ignored on both sides: this group cell has one that the added word
        // lacks, and the phrase cell lacks the one its word was added with.
        QCOMPARE(headerLevels({QStringLiteral("グループ1（任意）"), QStringLiteral("フレーズ")}, v).value_or(0), 1);
        ReadBudget budget;
        QCOMPARE(summary(groupsFromText(QStringLiteral("lose"), v, budget)), QStringList{"Importiert: lose"});
    }
};

QTEST_GUILESS_MAIN(TestTableImport)
#include "tst_table_import.moc"
