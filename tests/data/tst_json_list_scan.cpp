#include "data/json_list_scan.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

struct Scan {
    bool found = false;
    std::vector<std::string> items;  // trimmed
    std::string after;               // what follows the list's ']'
};

// Scans `text`, which starts just past a list's '[', followed by the padding the scan reads.
Scan scan(const std::string &text)
{
    std::string padded = "[" + text;
    padded.append(kJsonListScanPadding, '\0');
    const char *end = padded.data() + 1 + text.size();
    std::vector<JsonItemRun> runs;
    const char *close = scanJsonList(padded.data() + 1, end, &runs);
    Scan out;
    if (!close)
        return out;
    out.found = true;
    for (const JsonItemRun &run : runs) {
        for (size_t i = 0; i < run.items(); ++i)
            out.items.emplace_back(run.item(i).begin, run.item(i).size);
    }
    out.after.assign(close + 1, end);
    return out;
}

}  // namespace

// The test data holds raw strings that moc cannot read, so the slots are defined below the class.
class TestJsonListScan : public QObject {
    Q_OBJECT
private slots:
    void findsTheListsOwnSeparators_data();
    void findsTheListsOwnSeparators();
    void itemsAcrossBlocksAndChunks();
};

void TestJsonListScan::findsTheListsOwnSeparators_data()
{
    QTest::addColumn<QString>("text");  // past the '['
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("after");
    QTest::newRow("empty") << "]" << true << QStringList{""} << "";
    QTest::newRow("space") << " \n]," << true << QStringList{""} << ",";
    QTest::newRow("two") << "1 , {\"a\":[1,2]} ] }" << true << QStringList{"1", "{\"a\":[1,2]}"} << " }";
    QTest::newRow("separators in texts") << R"("a,b]", "[{\"", "\\"])" << true
                                         << QStringList{R"("a,b]")", R"("[{\"")", R"("\\")"} << "";
    QTest::newRow("empty items are kept") << "1,,2,]" << true << QStringList{"1", "", "2", ""} << "";
    QTest::newRow("brace closes the list") << "1}" << false << QStringList{} << "";
    QTest::newRow("nothing") << "" << false << QStringList{} << "";
    QTest::newRow("no end") << "1, [2]" << false << QStringList{} << "";
    QTest::newRow("text never closed") << "\"a]" << false << QStringList{} << "";
    QTest::newRow("escaped quote at the end") << "\"a\\\"]" << false << QStringList{} << "";
}
void TestJsonListScan::findsTheListsOwnSeparators()
{
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(QStringList, items);
    QFETCH(QString, after);
    const Scan got = scan(text.toStdString());
    QCOMPARE(got.found, found);
    if (!found)
        return;
    QStringList gotItems;
    for (const std::string &item : got.items)
        gotItems.append(QString::fromStdString(item));
    QCOMPARE(gotItems, items);
    QCOMPARE(QString::fromStdString(got.after), after);
}

// A list of several megabytes is scanned in 64-byte blocks and megabyte chunks on several
// threads: texts full of backslash runs, escaped quotes, brackets and commas fall across those
// boundaries, at a different offset with each shift, and every item must come back whole.
void TestJsonListScan::itemsAcrossBlocksAndChunks()
{
    std::mt19937 random(7);
    std::vector<std::string> dumped;
    size_t bytes = 0;
    while (bytes < 3 * (size_t(1) << 20)) {
        std::string text(random() % 300, '\\');
        for (char &c : text) {
            if (random() % 5 == 0)
                c = "\"[]{},x"[random() % 7];
        }
        nlohmann::json item = nlohmann::json::object();
        item["t"] = text;
        if (random() % 3 == 0)
            item["l"] = nlohmann::json::array({text, 1, nlohmann::json::object({{"k", text}})});
        dumped.push_back(random() % 4 ? item.dump() : nlohmann::json(text).dump());
        bytes += dumped.back().size() + 1;
    }
    for (size_t shift = 0; shift < 6; ++shift) {
        std::string list(shift, ' ');
        for (size_t i = 0; i < dumped.size(); ++i)
            list += (i ? "," : "") + dumped[i];
        list += "],\"after\":1}";
        const Scan got = scan(list);
        QVERIFY(got.found);
        QCOMPARE(got.items.size(), dumped.size());
        for (size_t i = 0; i < dumped.size(); ++i) {
            if (got.items[i] != dumped[i])
                QFAIL(qPrintable(QStringLiteral("item %1 differs at shift %2").arg(i).arg(shift)));
        }
        QCOMPARE(got.after, std::string(",\"after\":1}"));
    }
}

QTEST_GUILESS_MAIN(TestJsonListScan)
#include "tst_json_list_scan.moc"
