/*
 * Drives a QML stack view through its frame and keeps a parallel list of the pages and modals that
 * are open. A push is a coroutine that ends when its page is destroyed, and pop leaves the result
 * where that coroutine will find it. Entries hold guarded pointers, so a destroyed object shows up
 * as null and prune drops it. An observer is told of pushes and pops, and again when a running
 * transition has settled.
 */
#include "widgets/navigator.h"

#include "foundation/logging.h"
#include "services/prompt_navigation.h"
#include "widgets/dialogs.h"

#include <QGuiApplication>

#include <qcoro/qcorosignal.h>

void StackNavigator::attach(QObject *frame)
{
    if (m_stack)
        disconnect(m_stack, nullptr, this, nullptr);
    m_frame = frame;
    m_pages.clear();
    m_settling.clear();
    // The frame's stack view (PhraseApp.qml): its transitions are the pages' transitions.
    m_stack = frame ? frame->findChild<QObject *>(QStringLiteral("appNavigator")) : nullptr;
    // Connected by signal name, since the stack is known here only as a QObject.
    if (m_stack)
        connect(m_stack, SIGNAL(busyChanged()), this, SLOT(onStackBusyChanged()));
    if (m_observer && m_stack)
        m_observer->didPush(m_stack->property("currentItem").value<QObject *>(), nullptr, false);
    emit changed();
}

bool StackNavigator::stackBusy() const { return m_stack && m_stack->property("busy").toBool(); }

void StackNavigator::onStackBusyChanged()
{
    // The signal comes at the start of a transition as well as at its end.
    if (stackBusy())
        return;
    // Emptied before the observer is called, so a push or pop made from transitionFinished lands
    // in a fresh list.
    const auto settled = std::exchange(m_settling, {});
    for (const QPointer<QObject> &route : settled)
        if (route && m_observer)
            m_observer->transitionFinished(route);
}

void StackNavigator::prune()
{
    m_pages.removeIf([](const Page &p) { return !p.item; });
    m_modals.removeIf([](const Modal &m) { return !m.object; });
}

QCoro::Task<QVariant> StackNavigator::push(QString routeName, QUrl page, QVariantMap properties)
{
    if (!m_frame)
        co_return QVariant();
    QVariant ret;
    // The QML function hands back the created page; anything else counts as a failed push and
    // yields an empty result.
    QMetaObject::invokeMethod(m_frame, "pushPage", Q_RETURN_ARG(QVariant, ret), Q_ARG(QVariant, QVariant(page)),
                              Q_ARG(QVariant, QVariant(properties)));
    QObject *item = ret.value<QObject *>();
    if (!item) {
        qCWarning(lcScreens, "Navigator: could not push %s", qPrintable(page.toString()));
        co_return QVariant();
    }
    if (m_observer) {
        prune();
        // The new page is not in the list yet, so the last entry is the one it covers; with no
        // pages the stack itself stands for home.
        QObject *previous = m_pages.isEmpty() ? m_stack.data() : m_pages.last().item.data();
        const bool animating = stackBusy();
        if (animating)
            m_settling.append(item);
        m_observer->didPush(item, previous ? previous : m_frame.data(), animating);
    }
    // Shared with the list entry, which is pruned when the page goes, before the coroutine reads
    // the value.
    auto result = std::make_shared<QVariant>();
    m_pages.append(Page{item, routeName, result});
    QPointer<StackNavigator> self(this);
    // Guarded pointers are cleared before destroyed is emitted, so prune already finds this page
    // null.
    connect(item, &QObject::destroyed, this, [this] {
        prune();
        emit changed();
    });
    emit changed();
    // Resolved from the page's own destroyed signal: an awaiter connected to the page itself is
    // not resumed once the page is gone.
    auto gone = std::make_shared<DialogAnswer>();
    // No receiver is given, so the awaiter is still resumed if the navigator goes first.
    connect(item, &QObject::destroyed, [gone]() { gone->resolve({}); });
    co_await awaitAnswer(gone);
    // Stays an invalid QVariant when the page went without pop.
    co_return *result;
}

void StackNavigator::pop(QVariant result)
{
    prune();
    if (m_pages.isEmpty() || !m_frame)
        return;
    *m_pages.last().result = std::move(result);
    // The result is stored before popPage, which may destroy the page and resume its awaiter. The
    // guarded pointer then reads null and no report is made.
    const QPointer<QObject> route = m_pages.last().item;
    QMetaObject::invokeMethod(m_frame, "popPage");
    reportPop(route);
}

void StackNavigator::reportPop(QObject *route)
{
    if (!m_observer || !route)
        return;
    prune();
    // A route still alive is still listed, so the page beneath is second from the end: popping B
    // from A, B reports A.
    QObject *previous = m_pages.size() > 1 ? m_pages.at(m_pages.size() - 2).item.data() : m_stack.data();
    const bool animating = stackBusy();
    if (animating)
        m_settling.append(route);
    m_observer->didPop(route, previous ? previous : m_frame.data(), animating);
}

void StackNavigator::setDialogSource(std::function<int()> openDialogs, std::function<void()> dismissDialogs)
{
    m_openDialogs = std::move(openDialogs);
    m_dismissDialogs = std::move(dismissDialogs);
}

void StackNavigator::popToFirst()
{
    prune();
    if (m_dismissDialogs)
        m_dismissDialogs();
    // Iterates over a copy, because closing a modal can remove entries from m_modals; the topmost
    // closes first.
    const auto modals = m_modals;
    for (auto it = modals.rbegin(); it != modals.rend(); ++it)
        if (it->object && it->close)
            it->close();
    if (!m_pages.isEmpty() && m_frame) {
        const QPointer<QObject> route = m_pages.last().item;
        QMetaObject::invokeMethod(m_frame, "popToHome");
        reportPop(route);
    }
}

int StackNavigator::depth() const
{
    int n = 0;
    // Skips dead entries by hand, as a const method cannot prune.
    for (const auto &p : m_pages)
        n += p.item ? 1 : 0;
    for (const auto &m : m_modals)
        n += m.object ? 1 : 0;
    if (m_openDialogs)
        n += m_openDialogs();
    return n;
}

// Dialogs and modals take precedence over pages; with nothing open, the home route is named.
QString StackNavigator::currentRouteName() const
{
    if (m_openDialogs && m_openDialogs() > 0)
        return QStringLiteral("dialog");
    for (auto it = m_modals.rbegin(); it != m_modals.rend(); ++it)
        if (it->object)
            return QStringLiteral("dialog");
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it)
        if (it->item)
            return it->name;
    return QStringLiteral("/");
}

void StackNavigator::addModal(QObject *modal, std::function<void()> close)
{
    prune();
    m_modals.append(Modal{modal, std::move(close)});
    connect(modal, &QObject::destroyed, this, [this] {
        prune();
        emit changed();
    });
    emit changed();
}

void StackNavigator::removeModal(QObject *modal)
{
    const auto before = m_modals.size();
    m_modals.removeIf([modal](const Modal &m) { return !m.object || m.object == modal; });
    if (m_modals.size() != before)
        emit changed();
}

std::function<void()> popperOf(Navigator *navigator)
{
    // Holds the navigator weakly, so calling this after it is gone does nothing.
    return [nav = QPointer<Navigator>(navigator)]() {
        if (nav)
            nav->pop();
    };
}
