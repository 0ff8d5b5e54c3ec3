#pragma once

#include "embedder/method_channel.h"
#include "foundation/phrase_storage.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// A global shortcut: one key named by its USB HID usage id (keyboard page) and a modifier mask
// (1 Control, 2 Option/Alt, 4 Shift, 8 Command/Super). Stored as {"hid", "modifiers"}.
struct DesktopHotkeyChord {
    enum class Platform { mac, windows, x11 };

    int hid = 19;       // P
    int modifiers = 2;  // Alt

    // Modifiers within 1..15 and a key this program knows.
    bool valid() const;
    // The key's code on a platform: macOS virtual key code, Windows virtual-key code, or X keycode
    // (evdev code + 8). None for a key outside the table.
    std::optional<int> keyCode(Platform platform) const;
    // "P", "F5", "Space", "→"...; "?" for a key outside the table.
    QString keyLabel() const;
    // The chord as Linux users read it: "Ctrl+Alt+Shift+Super+" followed by the key's label.
    QString label() const;

    nlohmann::ordered_json toJson() const;
    // Throws AppError (format) unless "hid" and "modifiers" are whole numbers.
    static DesktopHotkeyChord fromJson(const nlohmann::ordered_json &json);

    // The usage id of the key with this X keycode (for recording a chord from a key event).
    static std::optional<int> hidForX11KeyCode(int keyCode);

    bool operator==(const DesktopHotkeyChord &) const = default;
};

// The one owner of the global shortcut: it reads "desktop_hotkey.json", asks the host to register
// the chord on "quipnest/hotkey" and records new chords for the settings row.
class DesktopHotkey : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ currentLabel NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool registered READ registered NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
public:
    // The start-up makes one with the App's messenger and defaultStorage().
    DesktopHotkey(BinaryMessenger *messenger, std::shared_ptr<PhraseStorage> storage, QObject *parent = nullptr);
    ~DesktopHotkey() override;

    // "desktop_hotkey.json" in the application-support folder.
    static std::shared_ptr<PhraseStorage> defaultStorage();

    // Once per process: installs the handler of the host's "captured", reads the saved chord and
    // registers it. Never fails.
    QCoro::Task<> initialize();
    // Registers and stores a new chord; true when both worked. False at once while another save
    // runs or for an invalid chord.
    QCoro::Task<bool> save(DesktopHotkeyChord chord);
    // Turns the host's capture mode on or off; while on, a press of the shortcut reaches
    // onCaptured instead of showing or hiding the window. A failure of the call is passed on.
    QCoro::Task<> capture(bool enabled);

    const DesktopHotkeyChord &current() const { return m_current; }
    // None, "load", "register", "occupied" or "save".
    const std::optional<QString> &error() const { return m_error; }
    bool registered() const { return m_registered; }
    bool saving() const { return m_saving; }
    bool initialized() const { return m_initialized; }

    // Receives the current chord when the host reports "captured"; set and cleared by the
    // recording dialog.
    std::function<void(const DesktopHotkeyChord &)> onCaptured;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> registerChord(DesktopHotkeyChord chord);
    QString currentLabel() const { return m_current.label(); }
    QString errorText() const { return m_error.value_or(QString()); }

    MethodChannel m_channel;
    std::shared_ptr<PhraseStorage> m_storage;
    DesktopHotkeyChord m_current;
    std::optional<QString> m_error;
    bool m_registered = false;
    bool m_saving = false;
    bool m_initialized = false;
};
