/*
 * Drives the clipboard screen's state without a window, over a real history, with timers, dialogs
 * and toasts replaced by test doubles. The screen tests build a state, activate it and read the
 * outcome from its record model, its error text, the copied texts or the toasts. Reading is
 * asynchronous and polling follows the injected timers, so results are awaited, and a record
 * appended after activation is looked for only after a tick. The folding and script sample tests
 * call the model's static functions alone and need no state.
 */
#include "embedder/binary_messenger.h"
#include "l10n/lang.h"
#include "platform/desktop_clipboard.h"
#include "platform/local_clipboard.h"
#include "screens/clipboard/clipboard_screen.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTest>

class TestClipboardScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Both ends are raw pointers that cleanup deletes by hand. The history is given the app end,
    // so it has to be destroyed before that end is.
    BinaryMessenger::Pair pair;
    // Shared by the history and the screen state, so an activeCount of 0 means that neither has a
    // timer running.
    std::shared_ptr<FakeTimers> timers;
    std::unique_ptr<DesktopClipboard> history;
    std::unique_ptr<LocalClipboard> local;
    // Receives what the local clipboard copies, through the callback set in init.
    QStringList copied;
    ScriptedDialogs *dialogs = nullptr;
    RecordingToasts *toasts = nullptr;

    // The state starts hidden: until setActive(true) it holds no rows. It keeps raw pointers to
    // the fixture's objects, so it must not outlive the test that made it.
    std::unique_ptr<ClipboardScreenState> makeState()
    {
        ClipboardScreenState::Deps deps;
        deps.clipboard = local.get();
        deps.dialogs = dialogs;
        deps.toasts = toasts;
        deps.timers = timers;
        return std::make_unique<ClipboardScreenState>(deps);
    }

    QStringList texts(ClipboardScreenState &state)
    {
        QStringList out;
        for (const ClipboardRecord &r : state.records()->records())
            out << r.text;
        return out;
    }

    // One poll of the shown tab.
    void tick(ClipboardScreenState &state)
    {
        const QStringList before = texts(state);
        timers->advance(ClipboardScreenState::kPollMs);
        // The poll's read finishes later than the timer fires, hence the wait for a change.
        // Running into the 500 ms limit is not a failure, because a hidden tab is expected to stay
        // as it was.
        [[maybe_unused]] const bool changed = QTest::qWaitFor([&] { return texts(state) != before; }, 500);
    }

private Q_SLOTS:
    // The tests compare messages such as "Copied" literally, so the language is fixed first.
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    void init()
    {
        env = std::make_unique<TestEnv>();
        pair = BinaryMessenger::createPair();
        timers = std::make_shared<FakeTimers>();
        history = std::make_unique<DesktopClipboard>(pair.app, std::make_shared<FakeClock>(), timers);
        copied.clear();
        local = std::make_unique<LocalClipboard>(history.get(), [this](const QString &t) { copied << t; });
        dialogs = new ScriptedDialogs;
        toasts = new RecordingToasts;
    }

    void cleanup()
    {
        // Users go before what they use: the local clipboard points to the history, and the
        // history to the app end.
        local.reset();
        history.reset();
        delete pair.app;
        delete pair.host;
        delete dialogs;
        delete toasts;
        env.reset();
    }

    // Nothing is read while the tab is hidden; shown, it loads at once and then follows the
    // history once a second, newest first.
    void readsOnlyWhileShown()
    {
        awaitTask(history->append(QStringLiteral("first")));
        auto state = makeState();
        QAbstractItemModelTester tester(state->records(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(timers->activeCount(), 0);  // a hidden history wakes nothing
        timers->advance(3000);
        QCoreApplication::processEvents();
        QCOMPARE(state->records()->rowCount(), 0);

        state->setActive(true);
        QTRY_COMPARE(texts(*state), QStringList{"first"});
        awaitTask(history->append(QStringLiteral("second")));
        tick(*state);
        QCOMPARE(texts(*state), (QStringList{"second", "first"}));

        state->setActive(false);
        QCOMPARE(timers->activeCount(), 0);
        awaitTask(history->append(QStringLiteral("third")));
        // Nothing changes here, so this waits out the full limit; the third record is in the
        // history but not among the rows.
        tick(*state);
        QCOMPARE(texts(*state).size(), 2);
    }

    // Collapsed, line breaks with the white space around them become one blank.
    void foldsLineBreaks()
    {
        QCOMPARE(ClipboardRecordModel::fold(QStringLiteral("line one\n\n    indented")),
                 QStringLiteral("line one indented"));
        // The two blanks between a and b touch no line break and stay, while the \r\n and the tab
        // after it become a single blank.
        QCOMPARE(ClipboardRecordModel::fold(QStringLiteral("a  b\r\n\tc")), QStringLiteral("a  b c"));
    }

    // The pieces whose layout finds the fonts the cards need, a script each: its letters, then
    // with the marks, blanks, symbols and emoji that follow them (or, at a text's start, come
    // before them), each character once.
    void scriptSamples_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("one script") << QStringList{QStringLiteral("ab ✅ ba ✅")} << QStringList{QStringLiteral("ab"), QStringLiteral("ab ✅")};
        // A character counts once per script, not once overall: both pieces hold a blank, but the
        // second blank after "цена", before the emoji, is dropped, which gives "цена 5✅".
        QTest::newRow("symbols go with the letters before them")
            << QStringList{QStringLiteral("Hi! цена 5 ✅")} << QStringList{QStringLiteral("Hi"), QStringLiteral("Hi! "), QStringLiteral("цена"), QStringLiteral("цена 5✅")};
        QTest::newRow("at the start, with the letters after them") << QStringList{QStringLiteral("👋 ok")} << QStringList{QStringLiteral("ok"), QStringLiteral("👋 ok")};
        QTest::newRow("no letters") << QStringList{QStringLiteral("12 👋"), QStringLiteral("ab")} << QStringList{QStringLiteral("12 👋"), QStringLiteral("ab")};
        // The long vowel mark is no letter, so the first script yields "サポト" and then "サポート". The
        // other two have nothing besides letters, and a second piece equal to the first is left
        // out.
        QTest::newRow("scripts without a blank between")
            << QStringList{QStringLiteral("サポート注文ありがとう")} << QStringList{QStringLiteral("サポト"), QStringLiteral("サポート"), QStringLiteral("注文"), QStringLiteral("ありがとう")};
        QTest::newRow("a mark stays with its letter") << QStringList{QStringLiteral("e\u0301x")} << QStringList{QStringLiteral("ex"), QStringLiteral("e\u0301x")};
        // The third text adds to the first one's script although another script lies between: of
        // "cab d 👋" only d and the emoji are new, so "abc ✅" grows to "abc ✅d👋".
        QTest::newRow("each character once over all texts")
            << QStringList{QStringLiteral("abc ✅"), QStringLiteral("цена"), QStringLiteral("cab d 👋")} << QStringList{QStringLiteral("abcd"), QStringLiteral("abc ✅d👋"), QStringLiteral("цена")};
        QTest::newRow("none") << QStringList{QStringLiteral("")} << QStringList{};
    }
    void scriptSamples()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, pieces);
        QCOMPARE(ClipboardRecordModel::scriptSamples(texts), pieces);
    }

    // A tap copies the record's whole text, a fragment alone.
    void copies()
    {
        // The line break shows that a tap copies the text as stored, not the folded form.
        const QString text = QStringLiteral("See https://example.com/a?b=1\nor mail me@example.org");
        awaitTask(history->append(text));
        auto state = makeState();
        state->setActive(true);
        QTRY_COMPARE(state->records()->rowCount(), 1);
        const QModelIndex row = state->records()->index(0);
        const QStringList fragments = row.data(ClipboardRecordModel::FragmentsRole).toStringList();
        QVERIFY(fragments.contains(QStringLiteral("https://example.com/a?b=1")));

        state->tapRecord(row.data(ClipboardRecordModel::IdRole).toString());
        QTRY_COMPARE(copied, QStringList{text});
        QCOMPARE(toasts->shown.last(), qMakePair(QStringLiteral("Copied"), 1000));
        state->useText(QStringLiteral("https://example.com/a?b=1"));
        QTRY_COMPARE(copied.size(), 2);
        QCOMPARE(copied.last(), QStringLiteral("https://example.com/a?b=1"));
    }

    // A history that cannot be read shows the error until a retry reads it.
    void showsReadFailureUntilRetry()
    {
        QFile broken(history->filePath());
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A lone brace is not valid JSON, so the first read fails.
        broken.write("{");
        broken.close();
        auto state = makeState();
        state->setActive(true);
        QTRY_COMPARE(state->error(), QStringLiteral("Could not read local clipboard history. Please retry."));
        // With the file gone the retry finds an empty history, which is no error: the message
        // clears and no rows appear.
        QVERIFY(QFile::remove(history->filePath()));
        state->retry();
        QTRY_COMPARE(state->error(), QString());
        QCOMPARE(state->records()->rowCount(), 0);
    }

    // Batch deletion removes the ticked records; a record captured meanwhile cannot be ticked;
    // deleting the last one empties the list.
    void batchDeletion()
    {
        for (const char *t : {"a", "b", "c"})
            awaitTask(history->append(QString::fromLatin1(t)));
        auto state = makeState();
        state->setActive(true);
        QTRY_COMPARE(state->records()->rowCount(), 3);
        state->startBatch();
        QVERIFY(state->batchMode());
        awaitTask(history->append(QStringLiteral("late")));
        tick(*state);
        QCOMPARE(state->records()->index(0).data(ClipboardRecordModel::SelectableRole).toBool(), false);
        // The newest record comes first, so the rows are now late, c, b, a, and ids[1] and ids[2]
        // below are c and b.
        const QString late = state->records()->ids().first();
        state->tapRecord(late);
        QCOMPARE(state->selection()->selectedCount(), 0);
        const QStringList ids = state->records()->ids();
        // In batch mode a tap ticks the record, just as toggleSelected does.
        state->tapRecord(ids[1]);
        state->toggleSelected(ids[2]);

        // The answer is set beforehand because the deletion asks for confirmation while it is
        // being awaited.
        dialogs->answer(true);
        awaitTask(state->deleteSelectedAsync());
        QVERIFY(!state->batchMode());
        QCOMPARE(texts(*state), (QStringList{"late", "a"}));

        awaitTask(state->deleteIds(state->records()->ids()));
        QCOMPARE(state->records()->rowCount(), 0);
        QVERIFY(history->records().empty());
    }
};

QTEST_MAIN(TestClipboardScreen)
#include "tst_clipboard_screen.moc"
