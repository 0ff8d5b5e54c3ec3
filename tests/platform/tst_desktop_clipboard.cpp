/*
 * Tests the clipboard code from both ends of a method channel: a fake host answers in memory while
 * the history, its file and the helpers run for real. A captured text travels from FakeWatcher
 * through a "pending" message, a timer tick and a "drain" reply into DesktopClipboard, which saves
 * it as JSON; LocalClipboard reads and changes that same history. Fake timers move only when a
 * test advances them, but channel replies and saves finish through the event loop, so the tests
 * mix exact time steps with QTRY waits. The last tests cover two channels that use no history.
 */
#include "platform/clipboard_clipwren.h"
#include "platform/clipboard_service.h"
#include "platform/desktop_clipboard.h"
#include "platform/local_clipboard.h"

#include "embedder/method_channel.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/test_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// The host's side of "quipnest/desktop_clipboard": captured texts wait in `pending` until drained.
struct FakeWatcher {
    // Declared before `host`, because members are initialised in declaration order and the channel
    // is built on pair.host.
    BinaryMessenger::Pair pair = BinaryMessenger::createPair();
    MethodChannel host{QStringLiteral("quipnest/desktop_clipboard"), pair.host};
    QStringList pending;
    int starts = 0;
    int drains = 0;
    FakeWatcher()
    {
        host.setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
            if (call.method == "start") {
                ++starts;
                result.success();
            } else if (call.method == "drain") {
                ++drains;
                // The reply is built before the list is emptied, so a text captured later belongs
                // to the next drain and none is delivered twice.
                result.success(Value::stringList(pending));
                pending.clear();
            } else {
                result.notImplemented();
            }
        });
    }
    // Captures texts and tells the App, as the host does when its list stops being empty.
    void capture(const QStringList &texts)
    {
        // Read before appending, since only the step from empty to non-empty sends a message. A
        // second capture before the drain is silent and relies on the timer that already runs.
        const bool wasEmpty = pending.isEmpty();
        pending << texts;
        if (wasEmpty)
            host.invokeMethod("pending", Value(), {});
    }
    // createPair() gets no parent here, so the fixture has to delete both ends itself.
    ~FakeWatcher()
    {
        delete pair.app;
        delete pair.host;
    }
};

// Runs the task to its end and is true only if it throws E or a type derived from E. Finishing
// normally and throwing something else both give false, so a failed check doesn't tell the two
// apart.
template <typename E, typename T> bool throwsType(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

}  // namespace

// Slots that need a history build their own TestEnv, watcher and history. The environment is
// declared first so that it is destroyed last, after the objects that use its files.
class TestDesktopClipboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every text the fragment rules are tested with.
    void fragments_data()
    {
        QTest::addColumn<QString>("text");
        // Fragments are expected in the order they appear in the text, whatever their kind.
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("mail, phone, link ending a sentence")
            << "mail a@b.co or +1 (555) 123-4567, see https://x.org/a."
            << QStringList{"a@b.co", "+1 (555) 123-4567", "https://x.org/a"};
        QTest::newRow("same link twice") << "https://a.io/x and https://a.io/x" << QStringList{"https://a.io/x"};
        // This row and the next fix the lower bound for a bare number: six digits are ignored,
        // seven are a fragment.
        QTest::newRow("six digits") << "code 123456 ok" << QStringList{};
        QTest::newRow("seven digits") << "code 1234567 ok" << QStringList{"1234567"};
        QTest::newRow("full-width space ends a link")
            << QString::fromUtf8("https://a.cn/x\u3000中文") << QStringList{"https://a.cn/x"};
        QTest::newRow("angle brackets end a link") << "<https://a.b/c>" << QStringList{"https://a.b/c"};
        QTest::newRow("spaces only") << "   " << QStringList{};
        QTest::newRow("trailing space of a phone number trimmed")
            << "call 555 123 4567 now" << QStringList{"555 123 4567"};
        // There are eight digits here, enough to pass the seven-digit bound, so it is the script
        // alone that rules them out.
        QTest::newRow("non-ASCII digits are not digits") << QString::fromUtf8("١٢٣٤٥٦٧٨") << QStringList{};
        // The full-width comma ends the link, while the ASCII `?`, `=` and `&` of the query stay
        // in it.
        QTest::newRow("link inside Chinese text") << QString::fromUtf8("详情请看https://example.com/a?b=1&c=2，谢谢！")
                                                  << QStringList{"https://example.com/a?b=1&c=2"};
        QTest::newRow("ideographs end a link")
            << QString::fromUtf8("网址https://a.cn/x中文说明") << QStringList{"https://a.cn/x"};
        // The closing parenthesis has no partner inside the link, so it is dropped. In the next
        // row the partner is inside, so only the final full stop goes.
        QTest::newRow("link in parentheses") << "(see https://example.com/a)" << QStringList{"https://example.com/a"};
        QTest::newRow("balanced parentheses belong to the link")
            << "https://en.wikipedia.org/wiki/Foo_(bar)." << QStringList{"https://en.wikipedia.org/wiki/Foo_(bar)"};
        QTest::newRow("quoted link") << "\"https://a.io/x?y=1\", then" << QStringList{"https://a.io/x?y=1"};
        // A parenthesis is kept when its pair closes within the number; the next row has no
        // closing one and keeps just the ten digits.
        QTest::newRow("phone keeps its opening parenthesis") << "(020) 7946 0958" << QStringList{"(020) 7946 0958"};
        QTest::newRow("lone opening parenthesis dropped") << "ring (5551234567 today" << QStringList{"5551234567"};
        // A date has eight digits and would pass as a phone number by length, so it has to be
        // recognised and left out.
        QTest::newRow("date") << "on 2024-01-15" << QStringList{};
        // Up to the colon this is a run of ten digits with separators, which must not become a
        // number just because an hour follows the date.
        QTest::newRow("date and time") << "2024-01-15 10:30" << QStringList{};
        QTest::newRow("day-first date") << "due 15-01-2024." << QStringList{};
        QTest::newRow("phone after a date") << "2024-01-15 call 555-123-4567" << QStringList{"555-123-4567"};
        // Month 13 rules out a date, so the eight digits count as a number again. The date check
        // looks at values, not just at the 4-2-2 shape.
        QTest::newRow("not a date: month 13") << "2024-13-15" << QStringList{"2024-13-15"};
    }
    void fragments()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(DesktopClipboard::fragments(text), expected);
    }

    // A long copy is scanned only so far; tens of thousands of fragments are kept once each.
    void fragmentsOfLongTexts()
    {
        // The filler alone is as long as the scan limit, so the second link starts beyond it
        // whatever the limit's value. The spaces around the filler keep it from joining either
        // link.
        const QString filler(DesktopClipboard::kFragmentScanLimit, QLatin1Char('x'));
        QCOMPARE(DesktopClipboard::fragments(" https://early.io/a " + filler + " https://late.io/b"),
                 QStringList{"https://early.io/a"});
        QString numbers;
        // `i % 2500` yields each number from 1000000 to 1002499 twice, so 5000 lines must shrink
        // to 2500 fragments in first-seen order. The newline keeps neighbouring numbers from
        // running together.
        for (int i = 0; i < 5000; ++i)
            numbers += QString::number(1000000 + i % 2500) + QLatin1Char('\n');
        const QStringList found = DesktopClipboard::fragments(numbers);
        QCOMPARE(found.size(), 2500);
        QCOMPARE(found.first(), QStringLiteral("1000000"));
        QCOMPARE(found.last(), QStringLiteral("1002499"));
    }

    // start sends "start" once and makes one timer, which runs only while the host has texts
    // waiting: a 200 ms tick drains them, newest first in the history and in the file, and the
    // next tick finds nothing more and stops it.
    void captureThroughTheWatcher()
    {
        TestEnv env;
        FakeWatcher watcher;
        auto timers = std::make_shared<FakeTimers>();
        DesktopClipboard history(watcher.pair.app, std::make_shared<FakeClock>(), timers);
        awaitTask(history.start());
        // Starting again must be harmless: the host sees one "start", and no timer runs until it
        // reports waiting texts.
        awaitTask(history.start());
        QCOMPARE(watcher.starts, 1);
        QCOMPARE(timers->activeCount(), 0);

        // The empty text is dropped later, but the one made of spaces is kept as a record without
        // fragments.
        watcher.capture({"first", "", "   "});
        QTRY_VERIFY(history.isPolling());
        // The host's list isn't empty now, so no second message is sent; the coming tick has to
        // fetch this text along with the others.
        watcher.capture({"first"});
        // 199 ms and then 1 ms pin the tick to exactly 200 ms.
        timers->advance(199);
        QCOMPARE(watcher.drains, 0);
        timers->advance(1);
        QTRY_COMPARE(history.records().size(), 3);
        QCOMPARE(watcher.drains, 1);
        // Once the drain is over, the next tick finds nothing waiting and the timer stops.
        QTRY_VERIFY((timers->advance(200), !history.isPolling()));
        // The tick that stops the timer must not ask the host again, so the count stays at one.
        QCOMPARE(watcher.drains, 1);
        // Saves go through a ".tmp" file, so its absence together with the blank record's three
        // spaces shows that the write has finished.
        QTRY_VERIFY(!QFile::exists(history.filePath() + ".tmp") && readFile(history.filePath()).contains("   "));
        const QList<Json> records = history.records();
        QCOMPARE(records[0]["text"].get<std::string>(), std::string("first"));
        QCOMPARE(records[1]["text"].get<std::string>(), std::string("   "));
        QCOMPARE(records[1]["fragments"].size(), size_t(0));
        // Equal texts aren't merged: both captures of "first" stay, as records 0 and 2, with
        // different ids.
        QVERIFY(records[0]["id"] != records[2]["id"]);
        static const QRegularExpression idShape("^\\d+-\\d+$");
        for (const Json &r : records)
            QVERIFY(idShape.match(QString::fromStdString(r["id"].get<std::string>())).hasMatch());
        // The revision went up once per stored text: three, not four for the captured texts or one
        // for the drain.
        QCOMPARE(history.revision(), QString("3"));

        QTRY_VERIFY(Json::parse(readFile(history.filePath()).toStdString())["records"].size() == 3);
        const Json file = Json::parse(readFile(history.filePath()).toStdString());
        // ordered_json keeps the file's key order, so begin() is the key written first. Sorted
        // keys would put "order" before "records" and "fragments" before "id".
        QCOMPARE(file.begin().key(), std::string("records"));
        QCOMPARE(file["order"], Json({0, 1, 2, 3}));
        QCOMPARE(file["records"][0].begin().key(), std::string("id"));
        QVERIFY(!readFile(history.filePath()).contains('\n'));
    }

    // A text captured while a drain is still saving is drained by a later tick.
    void captureDuringADrain()
    {
        TestEnv env;
        FakeWatcher watcher;
        auto timers = std::make_shared<FakeTimers>();
        DesktopClipboard history(watcher.pair.app, std::make_shared<FakeClock>(), timers);
        awaitTask(history.start());
        watcher.capture({"a"});
        QTRY_VERIFY(history.isPolling());
        timers->advance(200);
        QTRY_COMPARE(watcher.drains, 1);
        // The host emptied its list while answering the drain, so this capture sends a new
        // "pending" message while the App may still be busy with the first reply.
        watcher.capture({"b"});
        // The comma expression advances the fake time by another 200 ms on each retry, so the test
        // needn't know which tick performs the second drain.
        QTRY_VERIFY((timers->advance(200), history.records().size() == 2));
        QTRY_VERIFY((timers->advance(200), !history.isPolling()));
        QCOMPARE(history.records()[0]["text"].get<std::string>(), std::string("b"));
    }

    // Unknown keys and entries that are not records survive a rewrite; readers skip the latter.
    void malformedRecordsAreSkipped()
    {
        TestEnv env;
        FakeWatcher watcher;
        DesktopClipboard history(watcher.pair.app, std::make_shared<FakeClock>(), std::make_shared<FakeTimers>());
        // Three entries: a valid record with an extra key, a bare number, and an object without
        // "text". Only the first may reach readers.
        writeFile(
            history.filePath(),
            R"({"records":[{"id":"2-0","text":"ok","fragments":[],"pinned":1.50},7,{"id":"1-0","fragments":[]}],"order":[3,2,1,0]})");
        // LocalClipboard gets a plain pointer to the history, so the history is declared first and
        // outlives it. The callback receives the texts to copy, which this test ignores.
        LocalClipboard local(&history, [](const QString &) {});
        const QList<ClipboardRecord> records = awaitTask(local.records());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].text, QString("ok"));
        QCOMPARE(awaitTask(local.order()), (QList<int>{3, 2, 1, 0}));

        awaitTask(history.append("new"));
        const Json file = Json::parse(readFile(history.filePath()).toStdString());
        QCOMPARE(file["records"].size(), size_t(4));
        // Rewriting may shorten the number's spelling, so both forms are accepted; the key and its
        // value have to survive.
        QVERIFY(readFile(history.filePath()).contains(R"("pinned":1.50)")
                || readFile(history.filePath()).contains(R"("pinned":1.5)"));
        // The new record goes in front and moves the old entries down by one, so the 7 goes from
        // index 1 to 2.
        QCOMPARE(file["records"][2], Json(7));
    }

    // An unreadable file fails every operation with ClipboardHistoryError and is never written.
    void unreadableFileBlocksEverything_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{");
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("records not a list") << QByteArray(R"({"records":{}})");
        // One wrong entry type makes the whole file unreadable, whereas a list of whole numbers
        // that is merely too short is replaced by the default order, as orderRules shows.
        QTest::newRow("order entry not whole") << QByteArray(R"({"records":[],"order":[0,1,2,"3"]})");
        QTest::newRow("bad UTF-8") << QByteArray("{\"records\":[{\"id\":\"\xff\"}]}");
        // The brackets balance, so the syntax is valid and the depth alone causes the refusal.
        QTest::newRow("nested too deep") << QByteArray(R"({"records":[)" + QByteArray(100000, '[')
                                                       + QByteArray(100000, ']') + "]}");
    }
    void unreadableFileBlocksEverything()
    {
        QFETCH(QByteArray, content);
        TestEnv env;
        FakeWatcher watcher;
        DesktopClipboard history(watcher.pair.app, std::make_shared<FakeClock>(), std::make_shared<FakeTimers>());
        writeFile(history.filePath(), content);
        LocalClipboard local(&history, [](const QString &) {});
        QVERIFY(throwsType<ClipboardHistoryError>(history.start()));
        // The file is read before the host is contacted, so a failed start leaves the watcher off.
        QCOMPARE(watcher.starts, 0);
        QVERIFY(throwsType<ClipboardHistoryError>(history.append("x")));
        QVERIFY(throwsType<ClipboardHistoryError>(local.records()));
        QVERIFY(throwsType<ClipboardHistoryError>(local.command("getRevision")));
        // This order is a valid one, so the error can come only from the file.
        QVERIFY(throwsType<ClipboardHistoryError>(local.setOrder({1, 0, 2, 3})));
        QCOMPARE(readFile(history.filePath()), content);

        const QString aside = history.moveBrokenFileAside();
        QVERIFY(aside.startsWith(history.filePath() + ".corrupt-"));
        QCOMPARE(readFile(aside), content);
        // A failed start isn't remembered as done: once the broken file has been moved away, the
        // same object starts normally with an empty history.
        awaitTask(history.start());
        QCOMPARE(watcher.starts, 1);
        QVERIFY(history.records().isEmpty());
    }

    // An order is a permutation of 0 to 3. A stored list that isn't one falls back to the default
    // without an error, while setOrder refuses it with an exception.
    void orderRules()
    {
        TestEnv env;
        FakeWatcher watcher;
        DesktopClipboard history(watcher.pair.app, std::make_shared<FakeClock>(), std::make_shared<FakeTimers>());
        writeFile(history.filePath(), R"({"records":[],"order":[0,1,2]})");
        LocalClipboard local(&history, [](const QString &) {});
        QCOMPARE(awaitTask(local.order()), (QList<int>{0, 1, 2, 3}));

        QSignalSpy spy(&history, &DesktopClipboard::orderChanged);
        awaitTask(local.setOrder({3, 2, 1, 0}));
        QCOMPARE(spy.count(), 1);
        // Reordering the icons leaves the revision alone; it counts changes to the records.
        QCOMPARE(history.revision(), QString("0"));
        QCOMPARE(Json::parse(readFile(history.filePath()).toStdString())["order"], Json({3, 2, 1, 0}));

        // The three lists are too short, contain a duplicate, and contain a value out of range.
        for (const QList<int> &bad : {QList<int>{1, 0, 2}, QList<int>{0, 0, 1, 2}, QList<int>{0, 1, 2, 4}}) {
            try {
                awaitTask(local.setOrder(bad));
                QFAIL("an invalid order was taken");
            } catch (const std::exception &e) {
                QCOMPARE(QString(e.what()), QString("Invalid keyboard icon order"));
            }
        }
        QCOMPARE(history.order(), (QList<int>{3, 2, 1, 0}));

        // A failed save puts the previous order back.
        QVERIFY(QDir().mkpath(history.filePath() + ".tmp"));
        // A directory now sits where the temporary file belongs, so the save can't open it and
        // fails.
        QVERIFY(throwsType<StorageError>(history.setOrder({0, 1, 3, 2})));
        QCOMPARE(history.order(), (QList<int>{3, 2, 1, 0}));
        // One signal came from the first change and two from the failed save, one for the new
        // order and one for its return. The refused orders sent none.
        QCOMPARE(spy.count(), 3);
    }

    // Covers the revision, deletion, copying and the commands this implementation doesn't support.
    void commands()
    {
        TestEnv env;
        FakeWatcher watcher;
        DesktopClipboard history(watcher.pair.app, std::make_shared<FakeClock>(), std::make_shared<FakeTimers>());
        QStringList copied;
        LocalClipboard local(&history, [&copied](const QString &t) { copied << t; });
        QCOMPARE(awaitTask(local.command("getRevision")).toString(), QString("0"));
        awaitTask(history.append("one"));
        awaitTask(history.append("two"));
        QCOMPARE(awaitTask(local.command("getRevision")).toString(), QString("2"));
        const QList<ClipboardRecord> records = awaitTask(local.records());
        QCOMPARE(records[0].text, QString("two"));

        // Deleting nothing still counts as a change and takes the revision from 2 to 3.
        awaitTask(local.deleteRecords({}));
        QCOMPARE(history.revision(), QString("3"));
        // records[1] is "one", the older text. The unknown id is ignored and doesn't stop the
        // other deletion.
        awaitTask(local.deleteRecords({records[1].id, "missing"}));
        QCOMPARE(awaitTask(local.records()).size(), 1);

        awaitTask(local.copy("hello"));
        QCOMPARE(copied, QStringList{"hello"});

        for (const char *name : {"send", "prepareFiles", "shareFiles"}) {
            try {
                awaitTask(local.command(name));
                QFAIL("an unknown command ran");
            } catch (const UnsupportedOperationError &e) {
                // The exception's message is just the name of the refused command.
                QCOMPARE(QString(e.what()), QString(name));
            }
        }
    }

    void copyToClipboardSendsCopy()
    {
        BinaryMessenger::Pair pair = BinaryMessenger::createPair(this);
        MethodChannel host("quipnest/clipboard", pair.host);
        Value received;
        host.setMethodCallHandler([&received](const MethodCall &call, MethodResult result) {
            received = call.arguments;
            result.success(true);
        });
        awaitTask(copyToClipboard(pair.app, {"/a.jpg"}));
        // Only images were passed, so the text reads as null, not as an empty string.
        QVERIFY(received["text"].isNull());
        QCOMPARE(received["images"].toStringList().value(), QStringList{"/a.jpg"});
        awaitTask(copyToClipboard(pair.app, {}, QString("hi")));
        QCOMPARE(received["text"].toString(), QString("hi"));

        // Without a handler nobody answers the channel, and the caller must see that as an
        // exception, not as a silent success.
        host.setMethodCallHandler({});
        QVERIFY(throwsType<MissingPluginException>(copyToClipboard(pair.app, {}, QString("x"))));
    }

    // Only phone builds answer "clipwren"; the replies map as the floating window expects.
    void clipwren()
    {
        BinaryMessenger::Pair pair = BinaryMessenger::createPair(this);
        // Both calls run before the host's handler is set, so they go unanswered.
        QVERIFY(throwsType<MissingPluginException>(Clipwren::trackTouch(Clipwren::over(pair.app))));
        QVERIFY(throwsType<MissingPluginException>(Clipwren::copyFile(Clipwren::over(pair.app), "/a", "a")));

        MethodChannel host("clipwren", pair.host);
        QString superseded;
        // `superseded` is captured by reference, so assigning it later changes the reply for that
        // path without a new handler.
        host.setMethodCallHandler([&superseded](const MethodCall &call, MethodResult result) {
            if (call.method == "copyFile" && call.arguments["path"].toString() == superseded)
                result.error("clip_superseded");
            else if (call.method == "copyFile" && call.arguments["path"].toString() == "/bad")
                result.error("other");
            else
                result.success();
        });
        // A null reply means false for trackTouch and 0 for the height, but true for copyFile,
        // where success carries no value.
        QVERIFY(!awaitTask(Clipwren::trackTouch(Clipwren::over(pair.app))));
        QCOMPARE(awaitTask(Clipwren::statusBarHeight(Clipwren::over(pair.app))), 0);
        QVERIFY(awaitTask(Clipwren::copyFile(Clipwren::over(pair.app), "/a", "a")));
        superseded = "/a";
        // The "clip_superseded" error becomes a plain false; another error code, as for "/bad", is
        // thrown as PlatformException.
        QVERIFY(!awaitTask(Clipwren::copyFile(Clipwren::over(pair.app), "/a", "a")));
        QVERIFY(throwsType<PlatformException>(Clipwren::copyFile(Clipwren::over(pair.app), "/bad", "b")));
    }
};

// Runs without a GUI but still with an event loop, which the QTRY checks need. The .moc include
// follows because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDesktopClipboard)
#include "tst_desktop_clipboard.moc"
