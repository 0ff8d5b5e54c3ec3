/*
 * Keeps one message and one timer: show replaces the text and restarts the countdown, its timeout
 * calls hide, and hide announces a change only if a message was up.
 */
#include "widgets/toasts.h"

ToastHub::ToastHub(std::shared_ptr<TimerFactory> timers, QObject *parent)
    : QObject(parent), m_timers(std::move(timers)), m_timer(m_timers->oneShot())
{
    connect(m_timer.get(), &OneShotTimer::timeout, this, &ToastHub::hide);
}

void ToastHub::show(const QString &text, int milliseconds)
{
    m_text = text;
    m_shown = true;
    ++m_serial;
    m_timer->start(qMax(1, milliseconds));
    Q_EMIT changed();
}

void ToastHub::hide()
{
    m_timer->stop();
    if (!m_shown)
        return;
    m_shown = false;
    Q_EMIT changed();
}
