#include "startup/incubation_controller.h"

#include <QTimerEvent>

IncubationController::IncubationController(QObject *parent) : QObject(parent) {}

void IncubationController::incubatingObjectCountChanged(int count)
{
    if (count > 0 && !m_timer.isActive())
        // A zero interval: the next slice follows as soon as the events that waited (input, a
        // frame to draw) have been handled.
        m_timer.start(0, this);
    else if (count == 0)
        m_timer.stop();
}

void IncubationController::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    incubateFor(kSliceMs);
    if (incubatingObjectCount() == 0)
        m_timer.stop();
}
