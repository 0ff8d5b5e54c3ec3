// The system-wide hot key "quipnest/hotkey": X key grabs, pressed with xdotool.

#include "host/desktop_hotkey_controller.h"
#include "host/main_host_window.h"

#include "host/host_test_support.h"
#include "support/test_env.h"

#include <QGuiApplication>
#include <QRasterWindow>
#include <QTest>

#include <xcb/xcb.h>

using namespace hosttest;

namespace {
// Tests the host's hot key from end to end: chords are registered over the method channel, xdotool
// presses the keys on the X server, and the tests then look at the window's state. init() gives
// each test a new environment and window, and plays the App's side of the channel, where it counts
// the presses sent there. Toggles are also read back from the host's log lines, which a message
// handler gathers in a list shared by the tests, so init() empties it.
const QString kChannel = QStringLiteral("quipnest/hotkey");
constexpr int kP = 33;  // X key codes (evdev + 8)
constexpr int kK = 45;
constexpr int kControl = 1, kAlt = 2, kShift = 4;

// Kept outside the test class because a Qt message handler is a plain function with no object to
// store into.
QStringList logLines;
// Replaces the handler that was installed before and passes nothing on, so messages other than the
// hot key's info lines are dropped.
void collect(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtInfoMsg && msg.startsWith("Velmora hotkey"))
        logLines << msg;
}

// Both keys go out with the same hid, so P and K differ by keyCode alone. The modifiers combine as
// bits: Control with Shift is 1 | 4 = 5.
Value chord(int keyCode, int modifiers) { return map({{"hid", 19}, {"keyCode", keyCode}, {"modifiers", modifiers}}); }

// A failed compare marks the test as failed but returns only from this helper; the calling test
// runs on.
void press(const char *keys) { QCOMPARE(runTool("xdotool", {"key", keys}).exitCode, 0); }

Value ok() { return map({{"success", true}}); }
}  // namespace

class HostHotkeyTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<MainHostWindow> window;
    int captured = 0;

    bool minimized() const { return window->windowStates() & Qt::WindowMinimized; }
    void activate()
    {
        window->bringToFront();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

private slots:
    void initTestCase() { qInstallMessageHandler(collect); }

    void init()
    {
        env = std::make_unique<TestEnv>();
        window = std::make_unique<MainHostWindow>();
        window->wakeUp(nullptr);
        captured = 0;
        // The App's side of the channel: counts "captured".
        MethodChannel(kChannel, window->appMessenger())
            .setMethodCallHandler([this](const MethodCall &c, MethodResult r) {
                if (c.method == QLatin1String("captured"))
                    ++captured;
                r.success();
            });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        activate();
        // Emptied last, so that lines logged while the window was being shown and focused do not
        // count in the test.
        logLines.clear();
    }
    void cleanup()
    {
        window.reset();
        env.reset();
    }

    void registerAnswers()
    {
        QVERIFY(!window->globalHotkey->registered());
        QCOMPARE(call(*window, kChannel, "register", chord(kP, kAlt)), ok());
        QCOMPARE(window->globalHotkey->identifier(), 1u);
        // The same chord again: nothing new is grabbed.
        QCOMPARE(call(*window, kChannel, "register", chord(kP, kAlt)), ok());
        QCOMPARE(window->globalHotkey->identifier(), 1u);
        // A different chord replaces the first one and takes the next identifier, 2.
        QCOMPARE(call(*window, kChannel, "register", chord(kK, kControl | kShift)), ok());
        QCOMPARE(window->globalHotkey->identifier(), 2u);
        QCOMPARE(window->globalHotkey->keyCode(), kK);
    }

    // The value 16 lies above the three modifier bits used here (1, 2 and 4). The 33.0 is refused
    // although it equals kP: the key code has to arrive as an integer.
    void badArgumentsAreNotImplemented_data()
    {
        QTest::addColumn<Value>("args");
        QTest::newRow("modifiers 0") << chord(kP, 0);
        QTest::newRow("modifiers 16") << chord(kP, 16);
        QTest::newRow("key code 128") << chord(128, kAlt);
        QTest::newRow("key code -1") << chord(-1, kAlt);
        QTest::newRow("key code a double") << map({{"keyCode", 33.0}, {"modifiers", kAlt}});
        QTest::newRow("no modifiers") << map({{"keyCode", kP}});
        QTest::newRow("not a map") << Value("x");
    }
    void badArgumentsAreNotImplemented()
    {
        QFETCH(Value, args);
        QVERIFY(notImplemented(*window, kChannel, "register", args));
        QVERIFY(!window->globalHotkey->registered());
        // "unregister" is not part of the channel, so even a well-formed chord gets this answer.
        QVERIFY(notImplemented(*window, kChannel, "unregister", chord(kP, kAlt)));
    }

    void chordHeldByAnotherProgramIsOccupied()
    {
        QCOMPARE(call(*window, kChannel, "register", chord(kP, kAlt)), ok());
        // Another X client holds Ctrl+Shift+K.
        xcb_connection_t *other = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        // The check waits for the server's answer, so the grab is in place before the host asks
        // for the same chord. X has Shift as 1 and Control as 4, the channel has them the other
        // way round; both sums come to 5.
        xcb_generic_error_t *err =
            xcb_request_check(other,
                              xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, kK,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        QVERIFY(!err);

        const Value occupied = map({{"success", false}, {"error", "occupied"}});
        QCOMPARE(call(*window, kChannel, "register", chord(kK, kControl | kShift)), occupied);
        // The refused chord must not cost the host the one it already holds.
        QCOMPARE(window->globalHotkey->keyCode(), kP);
        QCOMPARE(window->globalHotkey->identifier(), 1u);
        // The earlier chord still works.
        press("alt+p");
        QTRY_VERIFY(minimized());
        // The server drops a client's grabs when it disconnects, which frees the chord for later
        // tests.
        xcb_disconnect(other);
    }

    void pressTogglesTheWindow()
    {
        // Not registered yet: the chord does nothing.
        press("alt+p");
        // Nothing signals that a press was ignored, so a fixed wait gives a wrong reaction time to
        // show.
        QTest::qWait(200);
        QVERIFY(!minimized());
        QVERIFY(logLines.isEmpty());

        QCOMPARE(call(*window, kChannel, "register", chord(kP, kAlt)), ok());
        press("alt+p");
        QTRY_VERIFY(minimized());
        QCOMPARE(logLines, QStringList{"Velmora hotkey: minimized"});
        press("alt+p");
        QTRY_VERIFY(!minimized() && window->isActive());
        QCOMPARE(logLines, QStringList({"Velmora hotkey: minimized", "Velmora hotkey: shown and focused"}));

        // Visible but another window has the focus: it is brought forward, not hidden.
        QRasterWindow other;
        other.resize(200, 200);
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        press("alt+p");
        QTRY_VERIFY(window->isActive());
        QVERIFY(!minimized());
        QCOMPARE(logLines.last(), QStringLiteral("Velmora hotkey: shown and focused"));
    }

    // An X grab matches the exact modifier state, and a lock that is on is part of it: CapsLock
    // (2) with Alt as Mod1 (8) gives 10, which a grab for 8 alone does not match.
    void locksDoNotStopTheChord_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("NumLock") << "Num_Lock";
        QTest::newRow("CapsLock") << "Caps_Lock";
    }
    void locksDoNotStopTheChord()
    {
        QFETCH(QString, lock);
        QCOMPARE(call(*window, kChannel, "register", chord(kP, kAlt)), ok());
        press(qPrintable(lock));
        press("alt+p");
        // The result is kept instead of checked at once: a failing check would leave the test with
        // the lock still on, and the tests after it would run that way.
        const bool worked = QTest::qWaitFor([this]() { return minimized(); }, 5000);
        press(qPrintable(lock));  // lock off again
        QVERIFY(worked);
    }

    // The final state alone proves little, as three toggles would also end minimised. The single
    // log line shows that there was just one.
    void holdingTheChordTogglesOnce()
    {
        QCOMPARE(call(*window, kChannel, "register", chord(kP, kAlt)), ok());
        // Held long enough for the server to repeat the key.
        QCOMPARE(runTool("sh", {"-c", "xdotool keydown alt+p; sleep 1.2; xdotool keyup alt+p"}).exitCode, 0);
        QTRY_VERIFY(minimized());
        QTest::qWait(300);
        QCOMPARE(logLines, QStringList{"Velmora hotkey: minimized"});
    }

    void captureSendsThePressToTheApp()
    {
        QCOMPARE(call(*window, kChannel, "register", chord(kP, kAlt)), ok());
        QVERIFY(call(*window, kChannel, "capture", map({{"enabled", true}})).isNull());
        // With capture on, the press goes to the App's handler instead of toggling the window,
        // hence no log line either.
        press("alt+p");
        QTRY_COMPARE(captured, 1);
        QVERIFY(!minimized());
        QVERIFY(logLines.isEmpty());
        // Anything but true turns capture off.
        call(*window, kChannel, "capture", map({{"enabled", 1}}));
        QVERIFY(!window->globalHotkey->capture());
        press("alt+p");
        QTRY_VERIFY(minimized());
        // Still 1: the second press toggled the window and was not sent to the App.
        QCOMPARE(captured, 1);
    }
};

QTEST_MAIN(HostHotkeyTest)
#include "tst_host_hotkey.moc"
