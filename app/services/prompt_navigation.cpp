/*
 * Keeps the set of routes whose transition is still running. didPush() and didPop() add a route;
 * transitionFinished() or the route's destruction takes it out. These all report through
 * changed(), which defers the count and the signal until after the next frame.
 */
#include "services/prompt_navigation.h"

#include <QPointer>
#include <QTimer>

PromptNavigation::PromptNavigation(AfterNextFrame afterNextFrame, QObject *parent)
    : QObject(parent), m_afterNextFrame(std::move(afterNextFrame))
{
}

void PromptNavigation::setAfterNextFrame(AfterNextFrame afterNextFrame)
{
    m_afterNextFrame = std::move(afterNextFrame);
}

void PromptNavigation::track(QObject *route)
{
    if (!route || m_animating.contains(route))
        return;
    m_animating.insert(route);
    // A route destroyed before its transition reported its end no longer counts.
    connect(route, &QObject::destroyed, this, [this, route] {
        if (m_animating.remove(route))
            changed();
    });
}

void PromptNavigation::didPush(QObject *route, QObject *previousRoute, bool animating)
{
    // Routes of a stack that was reset may never report their end; left in the set, they would
    // keep transitioning() true.
    if (!previousRoute) {
        for (QObject *r : std::as_const(m_animating))
            disconnect(r, nullptr, this, nullptr);
        m_animating.clear();
    }
    if (animating)
        track(route);
    changed();
}

void PromptNavigation::didPop(QObject *route, QObject *previousRoute, bool hasTransition)
{
    Q_UNUSED(previousRoute);
    if (hasTransition)
        track(route);
    changed();
}

void PromptNavigation::transitionFinished(QObject *route)
{
    if (!m_animating.remove(route))
        return;
    // Otherwise a route tracked again later, pushed and then popped, would gather a second
    // destroyed connection.
    disconnect(route, nullptr, this, nullptr);
    changed();
    if (m_requestFrame)
        m_requestFrame();
}

void PromptNavigation::changed()
{
    // The scheduler may run the function after this object is gone, hence the guarded pointer.
    QPointer<PromptNavigation> self(this);
    auto bump = [self] {
        if (!self)
            return;
        ++self->m_changes;
        emit self->changesChanged();
    };
    if (m_afterNextFrame)
        m_afterNextFrame(bump);
    else
        QTimer::singleShot(0, this, bump);
}
