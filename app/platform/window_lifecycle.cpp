/*
 * Turns Qt's application state and window visibility into life cycle states and decides which
 * activations count as a return. Leaving the foreground records a start time and, for a hidden or
 * minimised program, an away flag. The next activation weighs these notes, clears them and then
 * reports. A visibility change feeds the notes but does not change the state itself.
 */
#include "platform/window_lifecycle.h"

#include <QGuiApplication>

WindowLifecycle::WindowLifecycle(QWindow *window, std::shared_ptr<Clock> clock, qint64 graceMs, QObject *parent)
    : AppLifecycle(parent), m_clock(std::move(clock)), m_graceMs(graceMs)
{
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState s) { applicationStateChanged(s); });
    }
    if (window) {
        connect(window, &QWindow::visibilityChanged, this,
                [this](QWindow::Visibility v) { windowVisibilityChanged(v); });
    }
}

void WindowLifecycle::applicationStateChanged(Qt::ApplicationState state)
{
    const qint64 now = m_clock->nowMs();
    switch (state) {
    case Qt::ApplicationActive: {
        const bool returning = m_wasActive && m_state != State::resumed;
        // With a grace of 2000 ms, inactive at 10000 and active at 11500 stays silent, while
        // active at 12000 counts. After being away the time does not matter.
        const bool real = returning && (m_wasAway || (m_inactiveSinceMs && now - *m_inactiveSinceMs >= m_graceMs));
        m_wasAway = false;
        m_wasActive = true;
        m_inactiveSinceMs.reset();
        setState(State::resumed);
        if (real)
            emit resumed();
        return;
    }
    case Qt::ApplicationInactive:
        // Leaving the resumed state starts a new measurement; going from hidden to inactive keeps
        // the earlier time.
        if (m_state == State::resumed || !m_inactiveSinceMs)
            m_inactiveSinceMs = now;
        setState(State::inactive);
        return;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        m_wasAway = true;
        if (!m_inactiveSinceMs)
            m_inactiveSinceMs = now;
        setState(state == Qt::ApplicationHidden ? State::hidden : State::paused);
        return;
    }
}

void WindowLifecycle::windowVisibilityChanged(QWindow::Visibility visibility)
{
    if (visibility != QWindow::Hidden && visibility != QWindow::Minimized)
        return;
    m_wasAway = true;
    if (!m_inactiveSinceMs)
        m_inactiveSinceMs = m_clock->nowMs();
}

void WindowLifecycle::setState(State next)
{
    if (next == m_state)
        return;
    m_state = next;
    emit stateChanged(next);
}
