#pragma once

#include "foundation/app_lifecycle.h"
#include "foundation/timing.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <memory>
#include <optional>

// The life cycle of the desktop program, read from the application's state and its window.
//
// On X11 the program counts as active while one of its windows has the input focus, so the
// application state flips with every focus change: a menu or notification of another program,
// a window switcher passing over it, a focus-stealing dialog. A return the user would call one
// is told apart from such flicker: resumed() fires when the program becomes active again after
// its window was hidden or minimised (the hot key hides and restores it this way), or after it
// was in the background for at least the grace period. Becoming active for the first time, at
// start-up, is no return.
class WindowLifecycle final : public AppLifecycle {
    Q_OBJECT
public:
    static constexpr qint64 kGraceMs = 2000;

    // Follows the application and the given window (which may be null: the application only).
    explicit WindowLifecycle(QWindow *window, std::shared_ptr<Clock> clock = Clock::system(), qint64 graceMs = kGraceMs,
                             QObject *parent = nullptr);

    State state() const override { return m_state; }

    // What the constructor connects to the application's and the window's signals.
    void applicationStateChanged(Qt::ApplicationState state);
    void windowVisibilityChanged(QWindow::Visibility visibility);

private:
    void setState(State next);

    std::shared_ptr<Clock> m_clock;
    qint64 m_graceMs;
    State m_state = State::unknown;
    bool m_wasActive = false;                 // active at least once (a first activation is no return)
    bool m_wasAway = false;                   // hidden or minimised since the program was last active
    std::optional<qint64> m_inactiveSinceMs;  // when it last stopped being active
};
