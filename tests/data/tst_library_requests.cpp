/*
 * Checks how a text such as "lib:share:pimg:p1" becomes a KeyboardLibRequest and how
 * LibraryRequests publishes such values. The parse table pairs texts with the expected request, an
 * empty optional meaning refusal, and the parse slot runs once per row. The last slot sets values
 * through the typed setters and reads them back by property name, counting change signals with
 * spies.
 */
#include "data/library_requests.h"

#include <QSignalSpy>
#include <QTest>

// The test table keeps its cells by meta type, so the optional has to be declared before addColumn
// and QFETCH can use it.
Q_DECLARE_METATYPE(std::optional<KeyboardLibRequest>)

class LibraryRequestsTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<KeyboardLibRequest>>("expected");
        using A = KeyboardLibAction;
        using K = KeyboardLibKind;
        const std::optional<KeyboardLibRequest> none;
        QTest::newRow("share phrase picture")
            << "lib:share:pimg:p1" << std::optional(KeyboardLibRequest{A::share, K::phraseImage, "p1"});
        // Just the first three colons separate parts; the rest belongs to the id, so "a:b" comes
        // through whole.
        QTest::newRow("id with colon") << "lib:delete:img:a:b"
                                       << std::optional(KeyboardLibRequest{A::delete_, K::img, "a:b"});
        QTest::newRow("move doc") << "lib:move:doc:d1" << std::optional(KeyboardLibRequest{A::move, K::doc, "d1"});
        // Action and kind are also checked as a pair: pimg is accepted with share above, yet
        // refused with rename.
        QTest::newRow("rename phrase picture") << "lib:rename:pimg:p1" << none;
        QTest::newRow("action in capitals") << "lib:Rename:img:x" << none;
        QTest::newRow("empty id") << "lib:move:doc:" << none;
        QTest::newRow("too few parts") << "lib:move:doc" << none;
        QTest::newRow("unknown kind") << "lib:move:video:x" << none;
        QTest::newRow("other prefix") << "rename:x" << none;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<KeyboardLibRequest>, expected);
        QCOMPARE(KeyboardLibRequest::parse(text), expected);
    }

    void valuesNotifyOnlyOnChange()
    {
        LibraryRequests values;
        QVERIFY(!values.libraryRenameRequest());
        QVERIFY(!values.cloudOpenRequest());
        QVERIFY(values.property("libraryActionRequest").isNull());

        QSignalSpy rename(&values, &LibraryRequests::libraryRenameRequestChanged);
        values.setLibraryRenameRequest(QStringLiteral("i1"));
        // Setting an equal value must stay silent, so the count is still 1 here and reaches 2 when
        // the value is cleared.
        values.setLibraryRenameRequest(QStringLiteral("i1"));
        QCOMPARE(rename.count(), 1);
        QCOMPARE(values.property("libraryRenameRequest").toString(), QStringLiteral("i1"));
        values.setLibraryRenameRequest(std::nullopt);
        QCOMPARE(rename.count(), 2);
        QVERIFY(values.property("libraryRenameRequest").isNull());

        QSignalSpy action(&values, &LibraryRequests::cloudActionRequestChanged);
        values.setCloudActionRequest(KeyboardLibRequest::parse("lib:share:doc:d:1"));
        QCOMPARE(action.count(), 1);
        // By name the request reads as a map of plain texts, the form a reader without the C++
        // type can use.
        const QVariantMap map = values.property("cloudActionRequest").toMap();
        QCOMPARE(map.value("action").toString(), QStringLiteral("share"));
        QCOMPARE(map.value("kind").toString(), QStringLiteral("doc"));
        QCOMPARE(map.value("id").toString(), QStringLiteral("d:1"));
        values.setCloudActionRequest(std::nullopt);
    }
};

QTEST_GUILESS_MAIN(LibraryRequestsTest)
#include "tst_library_requests.moc"
