/*
 * Runs the recording of a new global shortcut and turns the hot key's state into text for a
 * settings row. recordFlow() switches capture mode on, publishes a shared answer in m_dialog and
 * waits for it. keyPressed(), cancel(), the hot key's onCaptured callback or the destructor
 * settles that answer, and the flow then saves the chord if there is one. The flow can outlive the
 * row, so it holds the answer and a guarded pointer to the hot key itself instead of relying on
 * members after the wait.
 */
#include "widgets/desktop_hotkey_setting.h"

#include "foundation/detached.h"
#include "l10n/lang.h"

#include <QScopeGuard>

#include <utility>

namespace {

QString defaultHint()
{
    return ::tr(QStringLiteral("同时按下修饰键和一个按键，即可保存。"),
                QStringLiteral("Press a modifier and another key together to save the shortcut."));
}

bool isModifierKey(int key)
{
    // A modifier pressed alone is the start of a combination, so keyPressed() ignores it rather
    // than showing a hint about it.
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// Qt's keyboard modifiers as the chord's mask: 1 Control, 2 Alt, 4 Shift, 8 Super.
int chordModifiers(int qtModifiers)
{
    // The bits add up: Control with Shift gives 1 + 4 = 5. Other Qt modifier bits, such as the
    // keypad one, are dropped.
    int mask = 0;
    if (qtModifiers & Qt::ControlModifier)
        mask |= 1;
    if (qtModifiers & Qt::AltModifier)
        mask |= 2;
    if (qtModifiers & Qt::ShiftModifier)
        mask |= 4;
    if (qtModifiers & Qt::MetaModifier)
        mask |= 8;
    return mask;
}

}  // namespace

DesktopHotkeySettingState::DesktopHotkeySettingState(Deps deps, QObject *parent)
    : QObject(parent), m_hotkey(deps.hotkey), m_toasts(deps.toasts), m_hint(defaultHint())
{
    // label, errorText and saving all notify through changed(), so forwarding this one signal
    // refreshes the three of them.
    if (m_hotkey)
        connect(m_hotkey, &DesktopHotkey::changed, this, &DesktopHotkeySettingState::changed);
}

DesktopHotkeySettingState::~DesktopHotkeySettingState()
{
    if (!m_recording)
        return;
    // A recording still open ends with no chord; its flow turns capture mode off.
    if (m_hotkey)
        m_hotkey->onCaptured = nullptr;
    m_recording = false;
    // resolve() only schedules the waiting flow, which resumes after this object is destroyed. It
    // can still read the answer because it holds its own shared pointer.
    if (const auto dialog = std::exchange(m_dialog, nullptr))
        dialog->resolve(QVariant());
}

QString DesktopHotkeySettingState::label() const { return m_hotkey ? m_hotkey->current().label() : QString(); }

QString DesktopHotkeySettingState::errorText() const
{
    // An empty optional equals none of the codes below, so having no error, or no hot key, ends in
    // the empty string.
    const std::optional<QString> code = m_hotkey ? m_hotkey->error() : std::nullopt;
    if (code == QLatin1String("occupied"))
        return ::tr(QStringLiteral("这个快捷键已被占用，请换一个"),
                    QStringLiteral("This shortcut is already in use. Choose another."));
    if (code == QLatin1String("save"))
        return ::tr(QStringLiteral("无法保存快捷键，请重试"),
                    QStringLiteral("Could not save the shortcut. Please retry."));
    if (code == QLatin1String("register"))
        return ::tr(QStringLiteral("无法注册快捷键，请换一个或重试"),
                    QStringLiteral("Could not register the shortcut. Choose another or retry."));
    return {};
}

bool DesktopHotkeySettingState::saving() const { return m_hotkey && m_hotkey->saving(); }

void DesktopHotkeySettingState::record() { launchDetached(recordFlow(), QStringLiteral("recording the shortcut")); }

QCoro::Task<> DesktopHotkeySettingState::recordFlow()
{
    if (!m_hotkey || m_hotkey->saving())
        co_return;
    // A copy of the guarded pointer, because the lambda and its clean-up may need the hot key when
    // the row and its m_hotkey no longer exist.
    QPointer<DesktopHotkey> hotkey = m_hotkey;
    UserFlow flow;
    flow.label = QStringLiteral("recording the shortcut");
    flow.toasts = m_toasts;
    // Named here, not built inside the co_await below (GCC 12 destroys such temporaries twice).
    auto body = [this, hotkey](FlowScope &scope) -> QCoro::Task<> {
        QCoro::Task<> captureOn = hotkey->capture(true);
        co_await scope.step(std::move(captureOn));
        // Capture mode goes off again on every way out, also when the row is gone.
        auto captureOff = qScopeGuard([hotkey] {
            if (hotkey)
                launchDetached(hotkey->capture(false), QStringLiteral("ending shortcut capture"));
        });
        const auto dialog = std::make_shared<DialogAnswer>();
        // The answer and the fresh hint are in place before recordingChanged() goes out, so a view
        // that opens on that signal shows the default hint and a key press already has an answer
        // to settle.
        m_dialog = dialog;
        setHint(defaultHint());
        m_recording = true;
        emit recordingChanged();
        QPointer<DesktopHotkeySettingState> self(this);
        // Pressing the registered shortcut itself ends the recording with the chord in force.
        hotkey->onCaptured = [self](const DesktopHotkeyChord &chord) {
            if (self && self->m_recording)
                self->closeDialog(chord);
        };
        // Awaited through the shared answer, never a signal of the row: the row may be gone first.
        const QVariant answer = co_await awaitAnswer(dialog);
        scope.checkOpen();
        // Dropped before the save, so that a later press of the shortcut no longer reaches this
        // finished recording.
        if (hotkey)
            hotkey->onCaptured = nullptr;
        // Cancelling yields an invalid QVariant, which does not convert to a chord, so nothing is
        // saved.
        if (answer.canConvert<DesktopHotkeyChord>() && hotkey) {
            const DesktopHotkeyChord chord = answer.value<DesktopHotkeyChord>();
            co_await hotkey->save(chord);
        }
    };
    // A lambda coroutine reads its captures from the lambda object. As a local of this frame, body
    // stays alive until the awaited run has ended.
    QCoro::Task<> run = runUserFlow(this, &m_flowBusy, flow, body);
    co_await std::move(run);
}

void DesktopHotkeySettingState::keyPressed(int nativeScanCode, int key, int modifiers)
{
    if (!m_recording || isModifierKey(key))
        return;
    const int mask = chordModifiers(modifiers);
    // Escape alone gets no hint, since it is the cancel key; Escape with a modifier is tried as a
    // chord like other keys.
    if (key == Qt::Key_Escape && mask == 0)
        return;
    // A keycode may have no HID counterpart. The 0 put in its place below only lets the chord be
    // built; hid is tested before the chord is used.
    const std::optional<int> hid = DesktopHotkeyChord::hidForX11KeyCode(nativeScanCode);
    const DesktopHotkeyChord chord{hid.value_or(0), mask};
    if (hid && chord.valid()) {
        closeDialog(chord);
        return;
    }
    // With a modifier held, the key itself must be at fault. Without one, the missing modifier is
    // reported first, even if the key is unsupported too.
    if (mask != 0)
        setHint(::tr(QStringLiteral("不支持这个按键，请换一个"), QStringLiteral("Choose a different key.")));
    else
        setHint(::tr(QStringLiteral("必须包含至少一个修饰键"), QStringLiteral("Include at least one modifier key.")));
}

void DesktopHotkeySettingState::cancel()
{
    if (m_recording)
        closeDialog(std::nullopt);
}

void DesktopHotkeySettingState::restoreDefault()
{
    if (!m_hotkey || m_hotkey->saving())
        return;
    // A default-constructed chord is the default shortcut, so it goes through the same save() as a
    // recorded one.
    launchDetached(m_hotkey->save(DesktopHotkeyChord{}), QStringLiteral("restoring the default shortcut"));
}

void DesktopHotkeySettingState::closeDialog(std::optional<DesktopHotkeyChord> chord)
{
    m_recording = false;
    emit recordingChanged();
    // Taking the pointer out of m_dialog means a second close finds nothing to resolve. The flow
    // resumes on a later event-loop turn, not inside this call.
    if (const auto dialog = std::exchange(m_dialog, nullptr))
        dialog->resolve(chord ? QVariant::fromValue(*chord) : QVariant());
}

void DesktopHotkeySettingState::setHint(const QString &hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    emit hintChanged();
}
