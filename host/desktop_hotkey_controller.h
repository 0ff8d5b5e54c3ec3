#pragma once

#include "embedder/method_channel.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>

class MainHostWindow;
struct xcb_connection_t;

// The system-wide shortcut that shows and hides the main window, on X11 a passive key grab on
// the root window. The App registers the chord over "quipnest/hotkey" ("register", "capture");
// while capture is on a press is sent to the App as "captured" instead of toggling the window.
class DesktopHotkeyController : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    DesktopHotkeyController(MainHostWindow *window, BinaryMessenger *messenger);
    ~DesktopHotkeyController() override;

    // Hides the window when it is in front and focused, otherwise brings it back and focuses it.
    // timestamp: the X time of the key press (0 for "now").
    void toggle(uint32_t timestamp = 0);

    // The registered chord: X key code and the App's modifier bits (1 Control, 2 Alt, 4 Shift,
    // 8 Super); -1 while none is registered.
    int keyCode() const { return m_keyCode; }
    int modifiers() const { return m_modifiers; }
    uint32_t identifier() const { return m_identifier; }
    bool capture() const { return m_capture; }
    bool registered() const { return m_hotkey.has_value(); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    // One registered chord: the key and the X modifier mask, grabbed once for each combination
    // of the lock modifiers (CapsLock, NumLock, ScrollLock) that may be on.
    struct Grab {
        uint8_t keycode = 0;
        uint16_t mask = 0;
        QList<uint16_t> variants;
    };
    enum class GrabResult { ok, occupied, failed };

    Value registerChord(const Value &args);
    GrabResult grab(uint8_t keycode, uint16_t mask, uint16_t numLock, uint16_t scrollLock, Grab &out);
    void ungrab(const Grab &grab);
    void onPress(uint32_t timestamp);

    QPointer<MainHostWindow> m_window;
    std::optional<Grab> m_hotkey;
    bool m_handler = false;
    uint32_t m_identifier = 0;
    int m_keyCode = -1;
    int m_modifiers = -1;
    bool m_capture = false;
    const MethodChannel m_channel;

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint16_t m_relevantMask = 0;  // Control, Shift, Alt and Super as X masks
    bool m_held = false;          // the chord's key is down (auto-repeat presses are ignored)
    uint32_t m_lastReleaseTime = 0;
};
