#include "window_incubator.h"

#include <QTimerEvent>

WindowIncubator::WindowIncubator(QObject *parent) : QObject(parent) {}

void WindowIncubator::incubatingObjectCountChanged(int count)
{
    if (count > 0 && !m_timer.isActive())
        // A zero interval: the next slice follows as soon as the events that waited (input, a
        // frame to draw) have been handled.
        m_timer.start(0, this);
    else if (count == 0)
        m_timer.stop();
}

void WindowIncubator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    incubateFor(kSliceMs);
    if (incubatingObjectCount() == 0)
        m_timer.stop();
}
