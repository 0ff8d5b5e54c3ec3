// The real program's global hot key under X11: the default chord from the first start, a saved
// chord instead, a chord another program holds, and a new chord recorded in the settings row.
#include "e2e/object_names.h"
#include "e2e/settings_steps.h"
#include "support/app_driver.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

namespace {
// Holds a passive grab of Alt+<key> on the root window, as another program would.
class KeyGrab {
public:
    explicit KeyGrab(xcb_keysym_t sym)
    {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn))
            return;
        xcb_key_symbols_t *syms = xcb_key_symbols_alloc(m_conn);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(syms, sym);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        if (codes && codes[0]) {
            for (int locks :
                 {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}) {
                xcb_generic_error_t *error =
                    xcb_request_check(m_conn,
                                      xcb_grab_key_checked(m_conn, 1, root, uint16_t(XCB_MOD_MASK_1 | locks), codes[0],
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                m_ok = m_ok && !error;
                free(error);
            }
        } else {
            m_ok = false;
        }
        free(codes);
        xcb_key_symbols_free(syms);
        xcb_flush(m_conn);
    }
    ~KeyGrab() { xcb_disconnect(m_conn); }
    bool ok() const { return m_ok && !xcb_connection_has_error(m_conn); }

private:
    xcb_connection_t *m_conn = nullptr;
    bool m_ok = true;
};

bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

QJsonObject windowState(AppDriver &app) { return app.send({{"cmd", "window"}}); }

// Makes the window the active one (the hot key hides an active window), then hides and restores
// it with Alt+P.
bool hideAndRestoreWithAltP(AppDriver &app)
{
    return app.send({{"cmd", "activate"}}).value("ok").toBool()
        && app.waitUntil([&] { return windowState(app).value("active").toBool(); }) && xdotool({"key", "alt+p"})
        && app.waitUntil([&] { return windowState(app).value("minimized").toBool(); }) && xdotool({"key", "alt+p"})
        && app.waitUntil([&] { return !windowState(app).value("minimized").toBool(); });
}

// With the window active: Alt+P leaves it shown, Ctrl+Shift+K hides it.
bool onlyCtrlShiftKHides(AppDriver &app)
{
    if (!app.send({{"cmd", "activate"}}).value("ok").toBool()
        || !app.waitUntil([&] { return windowState(app).value("active").toBool(); }) || !xdotool({"key", "alt+p"}))
        return false;
    QTest::qWait(500);
    return !windowState(app).value("minimized").toBool() && xdotool({"key", "ctrl+shift+k"})
        && app.waitUntil([&] { return windowState(app).value("minimized").toBool(); });
}
}  // namespace

class TstAppHotkey : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void altPTogglesTheWindowFromTheFirstStart();
    void savedChordIsRegisteredInstead();
    void occupiedChordIsRecorded();
    void chordRecordedInTheRowIsUsedAndKept();
    void returnsToTheWindowAskNoPhoneChannel();
};

void TstAppHotkey::altPTogglesTheWindowFromTheFirstStart()
{
    AppDriver app;
    QVERIFY(app.start({"QUIPSTOW_CHANNEL_TRACE=1"}));
    QVERIFY(app.waitVisible(ui::continueAsGuest));
    QVERIFY(app.waitUntil([&] { return app.send({{"cmd", "hotkey"}}).value("registered").toBool(); }));
    const bool minimizedBefore = windowState(app).value("minimized").toBool();
    QVERIFY(!minimizedBefore);
    QVERIFY(hideAndRestoreWithAltP(app));
}

void TstAppHotkey::savedChordIsRegisteredInstead()
{
    AppDriver app;
    // Ctrl+Shift+K: HID usage 0x0E, modifiers 1 (Control) + 4 (Shift).
    app.writeDataFile("desktop_hotkey.json", R"({"hid":14,"modifiers":5})");
    QVERIFY(app.start({"QUIPSTOW_CHANNEL_TRACE=1"}));
    QVERIFY(app.waitUntil([&] { return app.send({{"cmd", "hotkey"}}).value("registered").toBool(); }));
    const QJsonObject hotkey = app.send({{"cmd", "hotkey"}});
    QVERIFY2(hotkey.value("label").toString().contains("K"), qPrintable(hotkey.value("label").toString()));
    QVERIFY(onlyCtrlShiftKHides(app));
}

void TstAppHotkey::occupiedChordIsRecorded()
{
    KeyGrab grab(XK_p);
    QVERIFY(grab.ok());
    AppDriver app;
    QVERIFY(app.start({"QUIPSTOW_CHANNEL_TRACE=1"}));
    QVERIFY(app.waitUntil([&] { return app.send({{"cmd", "hotkey"}}).value("error").toString() == "occupied"; }));
    QVERIFY(!app.send({{"cmd", "hotkey"}}).value("registered").toBool());
}

void TstAppHotkey::chordRecordedInTheRowIsUsedAndKept()
{
    AppDriver app;
    app.writeDataFile("sync_state.json", R"({"guest":true})");
    app.writeDataFile("sample_seed_blocked.json", "true");
    QVERIFY(app.start({"QUIPSTOW_CHANNEL_TRACE=1"}));
    const auto hotkey = [&] { return app.send({{"cmd", "hotkey"}}); };
    QVERIFY(app.waitUntil([&] { return hotkey().value("registered").toBool(); }));
    const QString before = hotkey().value("label").toString();
    // Keys go to the active window.
    QVERIFY(app.send({{"cmd", "activate"}}).value("ok").toBool());
    QVERIFY(app.waitUntil([&] { return windowState(app).value("active").toBool(); }));

    // The row sits on the "More settings" page of the Settings tab.
    QVERIFY(moreSettingsOpened(app));
    QVERIFY(app.waitUntil([&] { return app.get(ui::desktopHotkeyLabel, "text").toString() == before; }));
    QVERIFY(app.pointerClick(ui::desktopHotkeyRow));
    QVERIFY(app.waitVisible(ui::desktopHotkeyHint));
    // A key alone is no chord: the dialog stays and says why. (Pressed again until the dialog,
    // still opening, has taken the keyboard focus.)
    QVERIFY(app.waitUntil([&] {
        xdotool({"key", "k"});
        QTest::qWait(200);
        return app.get(ui::desktopHotkeyHint, "text").toString() == "Include at least one modifier key.";
    }));
    // While recording, the chord in force is captured instead of hiding the window.
    QVERIFY(xdotool({"key", "ctrl+shift+k"}));
    QVERIFY(app.waitUntil([&] { return hotkey().value("label").toString().contains("K"); }));
    QVERIFY(app.waitUntil([&] { return !app.visible(ui::desktopHotkeyHint); }));
    QVERIFY(app.waitUntil([&] { return app.get(ui::desktopHotkeyLabel, "text").toString().contains("K"); }));
    const QJsonObject stored = QJsonDocument::fromJson(app.readDataFile("desktop_hotkey.json")).object();
    QCOMPARE(stored.value("hid").toInt(), 14);
    QCOMPARE(stored.value("modifiers").toInt(), 5);

    // The old chord does nothing now; the new one hides the window.
    QVERIFY(onlyCtrlShiftKHides(app));

    // Kept across a restart; restoring the default brings Alt+P back.
    app.stop();
    QVERIFY(app.start({"QUIPSTOW_CHANNEL_TRACE=1"}));
    QVERIFY(app.waitUntil([&] { return hotkey().value("registered").toBool(); }));
    QVERIFY(hotkey().value("label").toString().contains("K"));
    QVERIFY(moreSettingsOpened(app));
    QVERIFY(app.pointerClick(ui::desktopHotkeyRestore));
    QVERIFY(app.waitUntil([&] { return hotkey().value("label").toString() == before; }));
    QVERIFY(app.waitUntil([&] { return app.get(ui::desktopHotkeyLabel, "text").toString() == before; }));
}

// The companion keyboard's hand-over and its setup guide belong to phone builds: hiding and showing
// the window again (a real return to the program) asks no phone channel, opens no page and stages
// or marks nothing.
void TstAppHotkey::returnsToTheWindowAskNoPhoneChannel()
{
    AppDriver app;
    app.writeDataFile("sync_state.json", R"({"guest":true})");
    QVERIFY(app.start({"QUIPSTOW_CHANNEL_TRACE=1"}));
    QVERIFY(app.waitVisible(ui::desktopNavigation));
    QVERIFY(app.waitUntil([&] { return app.send({{"cmd", "hotkey"}}).value("registered").toBool(); }));
    for (int i = 0; i < 3; ++i)
        QVERIFY(hideAndRestoreWithAltP(app));
    QVERIFY(app.send({{"cmd", "ping"}}).value("ok").toBool());  // work the returns started has run
    QCOMPARE(app.send({{"cmd", "route"}}).value("depth").toInt(), 0);
    const QByteArray trace = app.standardError();
    QVERIFY(!trace.contains("quipnest/cloud-space"));
    QVERIFY(!trace.contains("quipnest/setup"));
    QVERIFY(!QFileInfo::exists(app.appDataDir() + "/setup_seen.json"));
    QVERIFY(!QFileInfo::exists(app.root() + "/cache/Quipstow/tmp/keyboard-share"));
}

QTEST_GUILESS_MAIN(TstAppHotkey)
#include "tst_app_hotkey.moc"
