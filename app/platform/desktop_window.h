#pragma once

#include "embedder/services/displays.h"
#include "embedder/services/window_control.h"
#include "foundation/timing.h"
#include "platform/desktop_window_settings.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

// The main window's frame memory. init() sets the window up from its saved frame (fitted onto a
// connected display), shows and focuses it, keeps its title in the interface language and saves
// its frame 400 ms after the last move or resize and once more when it closes. The start-up makes
// one and calls init() once; failures of the window calls reach the caller. The services must
// outlive it.
class DesktopWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 400;

    DesktopWindow(WindowControl *window, Displays *displays, std::shared_ptr<TimerFactory> timers,
                  std::shared_ptr<PhraseStorage> storage, QObject *parent = nullptr);

    QCoro::Task<> init();
    QCoro::Task<> setAlwaysOnTop(bool onTop);

    // The frame moved onto a connected display: the display under a point 20 points below the
    // middle of its top edge (else the first), clamped into that display's visible area, centred
    // when no position is saved. The settings unchanged when the displays cannot be asked.
    static QCoro::Task<DesktopWindowSettings> fitOnScreen(DesktopWindowSettings settings, Displays *displays);
    static QString title();

    // The saver (after the window is shown): a change of frame starts the 400 ms timer again;
    // saves run one after another; closing saves once more and then destroys the window.
    void schedule();
    QCoro::Task<> save();
    QCoro::Task<> onWindowClose();

private:
    QCoro::Task<> afterReadyToShow(DesktopWindowSettings settings);
    QCoro::Task<> saveStep();
    void onWindowEvent(const QString &name);

    QPointer<WindowControl> m_window;
    Displays *m_displays;
    std::shared_ptr<TimerFactory> m_timers;
    std::shared_ptr<PhraseStorage> m_storage;
    std::unique_ptr<OneShotTimer> m_timer;
    QFuture<void> m_saveChain;
    bool m_closing = false;
    bool m_saverAttached = false;
    // The frame the file holds as far as this object knows (read at init, then each one saved):
    // a save of the same frame writes nothing.
    std::optional<DesktopWindowSettings> m_stored;
};
