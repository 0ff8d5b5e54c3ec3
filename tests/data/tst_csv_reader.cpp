// Comma-separated text as spreadsheet programs save it, and text that is not UTF-8.
#include "data/csv_reader.h"

#include <QStringEncoder>
#include <QtTest>

using Rows = QList<QStringList>;

// Runs parseCsv over a table of texts, then against tight limits, and checks decodeUtf8
// separately, since parseCsv takes text that is already decoded.
class TestCsvReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("quoted comma") << QStringLiteral("a,\"b,c\",d") << Rows{{"a", "b,c", "d"}};
        QTest::newRow("doubled quote") << QStringLiteral("\"say \"\"hi\"\"\",x") << Rows{{"say \"hi\"", "x"}};
        // The BOM must not end up in the first cell, the CRLF inside quotes stays as it is, and
        // the closing CRLF starts no third row.
        QTest::newRow("quoted line break, CRLF, BOM") << QStringLiteral("\uFEFFGroup,Phrase\r\nA,\"one\r\ntwo\"\r\n")
                                                      << Rows{{"Group", "Phrase"}, {"A", "one\r\ntwo"}};
        QTest::newRow("LF and lone CR") << QStringLiteral("a\nb\rc") << Rows{{"a"}, {"b"}, {"c"}};
        QTest::newRow("blank lines dropped, comma lines kept")
            << QStringLiteral("a\n\n\n,,\nb\n") << Rows{{"a"}, {"", "", ""}, {"b"}};
        QTest::newRow("a quote opens anywhere in a cell") << QStringLiteral("ab\"c,d\"e,f") << Rows{{"abc,de", "f"}};
        QTest::newRow("an unclosed quote runs to the end") << QStringLiteral("a,\"b\nc") << Rows{{"a", "b\nc"}};
        QTest::newRow("nothing is trimmed") << QStringLiteral(" a , b ") << Rows{{" a ", " b "}};
        // Quotes make the difference between a blank line, which gives no row, and a row with one
        // empty cell.
        QTest::newRow("empty quoted cell") << QStringLiteral("\"\"") << Rows{{""}};
        QTest::newRow("empty text") << QString() << Rows{};
    }
    void rows()
    {
        QFETCH(QString, text);
        QFETCH(Rows, rows);
        ReadBudget budget;
        QCOMPARE(parseCsv(text, budget), rows);
        // The same file with other line ends gives the same rows, outside quotes.
        if (!text.contains(QLatin1Char('"')) && text.contains(QLatin1String("\n"))) {
            // A second budget, so that nothing the first parse used counts here. "a\nb\rc" becomes
            // "a\r\nb\rc" and must still give three rows.
            ReadBudget again;
            QCOMPARE(parseCsv(QString(text).replace(QLatin1String("\n"), QLatin1String("\r\n")), again), rows);
        }
    }

    void limits()
    {
        ImportLimits limits;
        limits.minCells = 10;
        ReadBudget rows(limits);
        // Eleven rows of one cell each go one past the 10 allowed.
        QVERIFY_THROWS_EXCEPTION(BackupFormatException, parseCsv(QStringLiteral("a\n").repeated(11), rows));
        limits = {};
        limits.minCells = 1000;
        ReadBudget cells(limits);
        // 2000 commas make 2001 cells in a single row, so the cells must be counted without
        // waiting for a line end.
        QVERIFY_THROWS_EXCEPTION(BackupFormatException, parseCsv(QString(2000, QLatin1Char(',')), cells));
        limits = {};
        limits.minChars = 100;
        ReadBudget cell(limits);
        // The quote stays open, so all 1000 characters gather in one cell and only the character
        // limit can stop them.
        QVERIFY_THROWS_EXCEPTION(BackupFormatException,
                                 parseCsv(QLatin1Char('"') + QString(1000, QLatin1Char('x')), cell));
    }

    void decoding()
    {
        // Decoding keeps the BOM as a character; dropping it is left to parseCsv.
        QCOMPARE(decodeUtf8(QByteArray("\xEF\xBB\xBFok")), QStringLiteral("\uFEFFok"));
        QCOMPARE(decodeUtf8(QStringLiteral("红色").toUtf8()), QStringLiteral("红色"));
        for (const char *encoding : {"GB18030", "Shift_JIS", "windows-1252", "UTF-16LE"}) {
            QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
            // Windows-1252 has no Chinese characters, so there it is the final é, a lone byte
            // 0xE9, that breaks UTF-8.
            const QByteArray bytes = encoder.encode(QStringLiteral("分组,内容\n售前,您好 café"));
            try {
                decodeUtf8(bytes);
                QFAIL(encoding);
            } catch (const BackupFormatException &e) {
                // The limits above throw the same exception type, so the reason has to be checked
                // too.
                QCOMPARE(e.reason(), BackupFormatException::Reason::notUtf8);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCsvReader)
#include "tst_csv_reader.moc"
