/*
 * Navigation, frame callbacks and life-cycle state that move when a test calls them. push()
 * suspends its caller until pop() stores a result and emits closed(); modals are kept in a list of
 * their own and count towards the depth while their object lives.
 */
#include "support/fake_seams.h"

#include <qcoro/qcorosignal.h>

QCoro::Task<QVariant> FakeNavigator::push(QString routeName, QUrl page, QVariantMap properties)
{
    pushes.append({routeName, page, properties});
    auto open = std::make_shared<FakeRoute>();
    open->name = routeName;
    m_open.append(open);
    emit changed();
    // This coroutine's own pointer keeps the route alive after pop() has taken it off the stack.
    co_await qCoro(open.get(), &FakeRoute::closed);
    co_return open->result;
}

void FakeNavigator::pop(QVariant result)
{
    if (m_open.isEmpty())
        return;
    auto open = m_open.takeLast();
    // Stored before closed(), which may resume push() and read it.
    open->result = std::move(result);
    emit changed();
    emit open->closed();
}

void FakeNavigator::popToFirst()
{
    ++popToFirstCalls;
    // Iterates over a copy, since a close function may call removeModal() and change the list.
    const auto modals = m_modals;
    for (const auto &[object, close] : modals)
        if (object && close)
            close();
    while (!m_open.isEmpty())
        pop();
}

int FakeNavigator::depth() const
{
    int n = int(m_open.size());
    for (const auto &m : m_modals)
        n += m.first ? 1 : 0;
    return n;
}

QString FakeNavigator::currentRouteName() const
{
    for (const auto &m : m_modals)
        if (m.first)
            return QStringLiteral("dialog");
    return m_open.isEmpty() ? QStringLiteral("/") : m_open.last()->name;
}

void FakeNavigator::addModal(QObject *modal, std::function<void()> close)
{
    m_modals.append({modal, std::move(close)});
    emit changed();
}

void FakeNavigator::removeModal(QObject *modal)
{
    m_modals.removeIf([modal](const auto &m) { return !m.first || m.first == modal; });
    emit changed();
}

void ManualFrames::afterNextFrame(QObject *context, std::function<void()> fn)
{
    m_pending.append({QPointer<QObject>(context), std::move(fn)});
}

void ManualFrames::drawFrame()
{
    // Emptied first, so a callback registered while these run waits for the next frame.
    auto pending = std::exchange(m_pending, {});
    for (auto &[context, fn] : pending)
        if (context)
            fn();
}

void FakeLifecycle::setState(State s)
{
    if (s == m_state)
        return;
    m_state = s;
    emit stateChanged(s);
    if (s == State::resumed)
        emit resumed();
}

#include "moc_fake_seams.cpp"
