/*
 * Drives the state behind the shortcut setting from both ends, with key presses on one side and a
 * fake host on the other. A key press that makes a chord leads to a registration over the message
 * channel, a write to storage and a new label, and the tests look at each of these. Recording is a
 * coroutine that stays pending until a chord is taken, it is cancelled or its state is destroyed.
 * A recording test therefore starts the flow, waits for recording(), acts, and then awaits the
 * flow before it checks the result.
 */
#include "widgets/desktop_hotkey_setting.h"

#include "embedder/method_channel.h"
#include "l10n/lang.h"
#include "support/await.h"

#include <QtTest>

namespace {

// The host's side of "quipnest/hotkey": answers "register" from a script and keeps the capture
// switches it got.
struct FakeHost {
    // The two ends of one connection: the code under test gets the app end, the channel below the
    // host end. It has to be declared before the channel, which is built from it.
    BinaryMessenger::Pair pair = BinaryMessenger::createPair();
    MethodChannel host{QStringLiteral("quipnest/hotkey"), pair.host};
    QList<bool> captures;
    QList<Value> answers;  // next answers to "register"; success when empty
    FakeHost()
    {
        host.setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
            if (call.method == "register") {
                // A scripted answer is used up by one registration, so after a single refusal the
                // next attempt succeeds again.
                result.success(answers.isEmpty() ? Value(Value::Map{{Value("success"), Value(true)}})
                                                 : answers.takeFirst());
            } else if (call.method == "capture") {
                // The switches are kept in order of arrival, so {true, false} shows that capture
                // went on once and off once, in that order.
                captures << call.arguments["enabled"].toBool();
                result.success();
            } else {
                result.notImplemented();
            }
        });
    }
    ~FakeHost()
    {
        delete pair.app;
        delete pair.host;
    }
};

// A stored chord in memory whose writes can be made to fail.
struct ChordStorage final : PhraseStorage {
    // Empty until the first successful write, which lets a test tell "nothing was saved" from "the
    // default was saved".
    std::optional<QString> text;
    bool failWrites = false;
    QCoro::Task<std::optional<QString>> read() override { co_return text; }
    QCoro::Task<> write(QString t) override
    {
        // The throw comes before the assignment, so a failed write leaves the earlier text as it
        // was. The caller meets the exception when it awaits the task.
        if (failWrites)
            throw StorageError(AppError::Reason::ioError, QStringLiteral("disk full"));
        text = t;
        co_return;
    }
};

constexpr int kAlt = Qt::AltModifier;
// Key codes as an X11 keyboard sends them. The chord holds USB HID usage numbers instead, so Q
// goes in as 24 and comes out as 20, and P, which is 33 here, is 19 there.
constexpr int kX11P = 33;
constexpr int kX11Q = 24;

// The order of the members matters: the state points to the hotkey, and the hotkey uses the host's
// app end and the storage. Destruction runs the other way round, so nothing loses what it points
// to.
struct Fixture {
    FakeHost host;
    std::shared_ptr<ChordStorage> storage = std::make_shared<ChordStorage>();
    DesktopHotkey hotkey{host.pair.app, storage};
    DesktopHotkeySettingState state{{&hotkey, nullptr}};
    // Start-up is over before a test begins, so what the test then sees comes from its own steps.
    Fixture() { awaitTask(hotkey.initialize()); }
};

}  // namespace

class TestDesktopHotkeySetting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    // A recorded chord is registered, stored and shown; capture mode is on only meanwhile.
    void recordSaves()
    {
        Fixture f;
        QCoro::Task<> flow = f.state.recordFlow();
        // The flow may need turns of the event loop before it listens, and a key pressed too early
        // would not test recording.
        QTRY_VERIFY(f.state.recording());
        QCOMPARE(f.host.captures, QList<bool>{true});
        f.state.keyPressed(64, Qt::Key_Alt, kAlt);  // the modifier alone
        f.state.keyPressed(50, Qt::Key_Shift, Qt::ShiftModifier);
        QVERIFY(f.state.recording());
        f.state.keyPressed(kX11Q, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!f.state.recording());
        awaitTask(std::move(flow));
        // Q becomes 20, and Ctrl with Shift becomes 5, a sum of bits. Alt alone is 2, as the later
        // tests show.
        QCOMPARE(f.hotkey.current(), (DesktopHotkeyChord{20, 5}));
        QCOMPARE(f.storage->text.value_or(""), QString(R"({"hid":20,"modifiers":5})"));
        QCOMPARE(f.state.label(), f.hotkey.current().label());
        QCOMPARE(f.state.errorText(), QString());
        // The switch-off travels over the channel and may arrive after the flow has ended, hence
        // the wait.
        QTRY_COMPARE(f.host.captures, (QList<bool>{true, false}));
    }

    // Keys that make no chord only change the hint; Escape alone is no chord either.
    void keysWithoutChord_data()
    {
        QTest::addColumn<int>("scanCode");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("hint");
        QTest::newRow("no modifier") << kX11P << int(Qt::Key_P) << 0 << "Include at least one modifier key.";
        // A modifier is held here, so the key itself is the one reason left for the refusal.
        QTest::newRow("key outside the table")
            << 200 << int(Qt::Key_unknown) << int(Qt::MetaModifier) << "Choose a different key.";
        // Escape has no modifier either, yet it gets the general instruction and not the hint of
        // the first row.
        QTest::newRow("escape alone") << 9 << int(Qt::Key_Escape) << 0
                                      << "Press a modifier and another key together to save the shortcut.";
    }
    void keysWithoutChord()
    {
        QFETCH(int, scanCode);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, hint);
        Fixture f;
        QCoro::Task<> flow = f.state.recordFlow();
        QTRY_VERIFY(f.state.recording());
        f.state.keyPressed(scanCode, key, modifiers);
        QVERIFY(f.state.recording());
        QCOMPARE(f.state.hint(), hint);
        // A refused key leaves the recording running, so the flow would stay pending; cancelling
        // lets the await below return.
        f.state.cancel();
        awaitTask(std::move(flow));
        // A default-made chord is Alt+P (19 with modifier 2), the one in force before anything is
        // saved. Cancelling must neither change it nor write it.
        QCOMPARE(f.hotkey.current(), DesktopHotkeyChord());
        QVERIFY(!f.storage->text);
        QTRY_COMPARE(f.host.captures, (QList<bool>{true, false}));
    }

    // Pressing the registered shortcut itself (reported by the host as "captured") saves it again.
    void capturedShortcutSavesSameChord()
    {
        Fixture f;
        QCoro::Task<> flow = f.state.recordFlow();
        QTRY_VERIFY(f.state.recording());
        // Sent from the host's end without any key press. Awaiting the reply means the app has
        // handled the call, so recording must already be off on the next line.
        awaitTask(f.host.host.invokeMethod("captured"));
        QVERIFY(!f.state.recording());
        awaitTask(std::move(flow));
        // Storage was empty before, so this text proves that a write took place although the chord
        // is the same.
        QCOMPARE(f.storage->text.value_or(""), QString(R"({"hid":19,"modifiers":2})"));
        // The callback belongs to a running recording; left set, a later "captured" would reach a
        // flow that has ended.
        QVERIFY(!f.hotkey.onCaptured);
    }

    // The host's refusals and a failed write show their words and keep the chord in force.
    void failuresShowTheirWords_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<QString>("text");
        QTest::newRow("occupied") << "occupied" << false << "This shortcut is already in use. Choose another.";
        QTest::newRow("register") << "other" << false << "Could not register the shortcut. Choose another or retry.";
        // An empty refusal scripts nothing, so the host accepts the chord and the write alone
        // fails.
        QTest::newRow("save") << "" << true << "Could not save the shortcut. Please retry.";
    }
    void failuresShowTheirWords()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, failWrite);
        QFETCH(QString, text);
        Fixture f;
        // Queued after the fixture has initialised, so a registration made during start-up cannot
        // use it up.
        if (!refusal.isEmpty())
            f.host.answers << Value(Value::Map{{Value("success"), Value(false)}, {Value("error"), Value(refusal)}});
        f.storage->failWrites = failWrite;
        QCoro::Task<> flow = f.state.recordFlow();
        QTRY_VERIFY(f.state.recording());
        f.state.keyPressed(kX11Q, Qt::Key_Q, kAlt);
        awaitTask(std::move(flow));
        QCOMPARE(f.state.errorText(), text);
        // The label is still that of Alt+P, even in the row where the host had accepted the new
        // chord before the write failed.
        QCOMPARE(f.state.label(), DesktopHotkeyChord().label());
        QTRY_COMPARE(f.host.captures, (QList<bool>{true, false}));

        // A later registration that works clears the words.
        f.storage->failWrites = false;
        // The one scripted refusal is used up and writes work again, so the same key press now
        // goes through.
        QCoro::Task<> again = f.state.recordFlow();
        QTRY_VERIFY(f.state.recording());
        f.state.keyPressed(kX11Q, Qt::Key_Q, kAlt);
        awaitTask(std::move(again));
        QCOMPARE(f.state.errorText(), QString());
        QCOMPARE(f.hotkey.current(), (DesktopHotkeyChord{20, 2}));
    }

    // Restore saves Alt+P without capture mode, and does nothing while a save runs.
    void restoreDefault()
    {
        Fixture f;
        awaitTask(f.hotkey.save(DesktopHotkeyChord{20, 1}));
        // Left unawaited on purpose: a QCoro task runs at once up to its first suspension, so the
        // save is under way when the next line looks.
        QCoro::Task<bool> running = f.hotkey.save(DesktopHotkeyChord{21, 1});
        QVERIFY(f.state.saving());
        f.state.restoreDefault();
        QVERIFY(awaitTask(std::move(running)));
        // Had the restore been queued instead of dropped, the chord would turn back to the default
        // after this save.
        QCOMPARE(f.hotkey.current(), (DesktopHotkeyChord{21, 1}));

        f.state.restoreDefault();
        QTRY_COMPARE(f.hotkey.current(), DesktopHotkeyChord());
        QTRY_VERIFY(!f.state.saving());
        QCOMPARE(f.storage->text.value_or(""), QString(R"({"hid":19,"modifiers":2})"));
        QVERIFY(f.host.captures.isEmpty());
    }

    // A row that goes away mid-recording (a frame rebuilt) leaves capture mode and the callback off.
    void rowGoneWhileRecording()
    {
        FakeHost host;
        DesktopHotkey hotkey{host.pair.app, std::make_shared<ChordStorage>()};
        awaitTask(hotkey.initialize());
        // Made on the heap, and without the fixture, so that the test can destroy it while the
        // hotkey and host live on.
        auto *state = new DesktopHotkeySettingState({&hotkey, nullptr});
        QCoro::Task<> flow = state->recordFlow();
        QTRY_VERIFY(state->recording());
        delete state;
        // The flow must still come to its end after its state is gone; if it waited for a key that
        // can no longer come, this would hang.
        awaitTask(std::move(flow));
        QVERIFY(!hotkey.onCaptured);
        QTRY_COMPARE(host.captures, (QList<bool>{true, false}));
    }
};

QTEST_MAIN(TestDesktopHotkeySetting)
#include "tst_desktop_hotkey_setting.moc"
