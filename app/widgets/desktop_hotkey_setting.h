#pragma once

#include "platform/desktop_hotkey.h"
#include "widgets/dialogs.h"
#include "widgets/user_flow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Toasts;

// The settings row of the show/hide shortcut: the chord in force, the hot key's last error in
// words, recording a new chord (capture mode on while the recording dialog is open) and restoring
// the default. Everything it shows comes from the hot key; DesktopHotkeySetting.qml shows it.
class DesktopHotkeySettingState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY hintChanged)
public:
    struct Deps {
        DesktopHotkey *hotkey = nullptr;
        Toasts *toasts = nullptr;  // where a failed capture switch is shown
    };

    explicit DesktopHotkeySettingState(Deps deps, QObject *parent = nullptr);
    ~DesktopHotkeySettingState() override;

    QString label() const;
    // The words of the errors "occupied", "save" and "register"; empty for any other state.
    QString errorText() const;
    bool saving() const;
    // The recording dialog is open.
    bool recording() const { return m_recording; }
    QString hint() const { return m_hint; }

    // The row's tap: capture mode on, the dialog, then the chosen chord saved and capture mode off.
    Q_INVOKABLE void record();
    // A key pressed in the recording dialog: its X keycode, Qt key and Qt keyboard modifiers.
    // Closes the dialog with a valid chord, or says why the keys make none.
    Q_INVOKABLE void keyPressed(int nativeScanCode, int key, int modifiers);
    // Cancel, Escape or a tap outside: the dialog closes with no chord.
    Q_INVOKABLE void cancel();
    // Saves the default chord (Alt+P), without the dialog.
    Q_INVOKABLE void restoreDefault();

    // The recording flow (record() runs it detached); completes when capture mode is off again.
    QCoro::Task<> recordFlow();

Q_SIGNALS:
    void changed();
    void recordingChanged();
    void hintChanged();

private:
    void closeDialog(std::optional<DesktopHotkeyChord> chord);
    void setHint(const QString &hint);

    QPointer<DesktopHotkey> m_hotkey;
    Toasts *m_toasts;
    BusyFlag m_flowBusy;
    bool m_recording = false;
    // The open dialog's answer: the chosen chord, or nothing. Shared with the recording flow so
    // that the flow still ends when the row goes away first.
    std::shared_ptr<DialogAnswer> m_dialog;
    QString m_hint;
};
