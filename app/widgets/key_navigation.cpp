#include "widgets/key_navigation.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QtQml/qqml.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

KeyNav *attachedTo(const QQuickItem *item)
{
    return qobject_cast<KeyNav *>(qmlAttachedPropertiesObject<KeyNav>(const_cast<QQuickItem *>(item), false));
}

// An item the user can see and give the focus to: shown, enabled and with an area.
bool canTakeFocus(const QQuickItem *item)
{
    return item->activeFocusOnTab() && item->isVisible() && item->isEnabled() && item->width() > 0
           && item->height() > 0;
}

void collectMembers(const KeyNav *group, QQuickItem *item, QList<QQuickItem *> &out)
{
    for (QQuickItem *child : item->childItems()) {
        if (canTakeFocus(child) && !KeyNav::outOfTabChain(child) && KeyNav::groupOf(child) == group)
            out << child;
        collectMembers(group, child, out);
    }
}

// How many of the items that had the focus last are kept, to go back to.
constexpr int kRecentFocus = 16;

bool isArrowKey(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right
           || key == Qt::Key_Home || key == Qt::Key_End;
}

// Scrolls the nearest Flickable around item so that the item is in view, when it fits.
void scrollIntoView(QQuickItem *item)
{
    QQuickItem *flickable = item->parentItem();
    while (flickable && !flickable->inherits("QQuickFlickable"))
        flickable = flickable->parentItem();
    if (!flickable)
        return;
    const QRectF r = item->mapRectToItem(flickable, QRectF(0, 0, item->width(), item->height()));
    const auto scroll = [flickable](const char *position, const char *origin, const char *extent, qreal viewport,
                                    qreal from, qreal to) {
        if (to - from > viewport || (from >= 0 && to <= viewport))
            return;
        const qreal delta = from < 0 ? from : to - viewport;
        const qreal min = flickable->property(origin).toReal();
        const qreal max = std::max(min, min + flickable->property(extent).toReal() - viewport);
        const qreal now = flickable->property(position).toReal();
        flickable->setProperty(position, std::clamp(now + delta, min, max));
    };
    scroll("contentY", "originY", "contentHeight", flickable->height(), r.top(), r.bottom());
    scroll("contentX", "originX", "contentWidth", flickable->width(), r.left(), r.right());
}

}  // namespace

// ---- KeyNav ----

KeyNav::KeyNav(QObject *attachee) : QObject(attachee), m_item(qobject_cast<QQuickItem *>(attachee)) {}

KeyNav *KeyNav::qmlAttachedProperties(QObject *object) { return new KeyNav(object); }

void KeyNav::setGroup(bool group)
{
    if (group == m_group)
        return;
    m_group = group;
    if (m_item) {
        if (group)
            m_item->installEventFilter(this);
        else
            m_item->removeEventFilter(this);
    }
    emit groupChanged();
}

void KeyNav::setPreferred(bool preferred)
{
    if (preferred == m_preferred)
        return;
    m_preferred = preferred;
    emit preferredChanged();
}

void KeyNav::setTabStops(bool tabStops)
{
    if (tabStops == m_tabStops)
        return;
    m_tabStops = tabStops;
    emit tabStopsChanged();
}

void KeyNav::setReadingOrder(const QVariantList &items)
{
    m_readingOrder = items;
    QQuickItem *before = nullptr;
    for (const QVariant &v : items) {
        auto *item = qobject_cast<QQuickItem *>(v.value<QObject *>());
        if (!item)
            continue;
        if (before && before->parentItem() == item->parentItem() && before != item)
            item->stackAfter(before);
        before = item;
    }
    emit readingOrderChanged();
}

KeyNav *KeyNav::groupOf(const QQuickItem *item)
{
    for (const QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
        if (KeyNav *nav = attachedTo(p); nav && nav->m_group)
            return nav;
    return nullptr;
}

bool KeyNav::outOfTabChain(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (KeyNav *nav = attachedTo(p); nav && !nav->m_tabStops)
            return true;
    return false;
}

QList<QQuickItem *> KeyNav::members() const
{
    QList<QQuickItem *> out;
    if (m_item)
        collectMembers(this, m_item, out);
    return out;
}

QQuickItem *KeyNav::entry(QQuickItem *reached) const
{
    const QList<QQuickItem *> all = members();
    for (QQuickItem *m : all)
        if (KeyNav *nav = attachedTo(m); nav && nav->m_preferred)
            return m;
    if (m_last && all.contains(m_last.data()))
        return m_last;
    return all.isEmpty() ? reached : all.first();
}

QQuickItem *KeyNav::neighbour(QQuickItem *from, int key) const
{
    QList<QQuickItem *> all = members();
    all.removeAll(from);
    if (all.isEmpty())
        return nullptr;
    // Home and End go to the top and the bottom one: a list makes its rows in any order, so the
    // order they were made in is not the order they are seen in.
    if (key == Qt::Key_Home || key == Qt::Key_End) {
        const auto top = [](const QQuickItem *m) { return m->mapToScene(QPointF(0, 0)).y(); };
        QQuickItem *end = all.first();
        for (QQuickItem *m : std::as_const(all))
            if (key == Qt::Key_Home ? top(m) < top(end) : top(m) >= top(end))
                end = m;
        return end;
    }
    const QPointF a = from->mapToScene(QPointF(from->width() / 2, from->height() / 2));
    QQuickItem *best = nullptr;
    qreal bestScore = std::numeric_limits<qreal>::max();
    for (QQuickItem *m : all) {
        const QPointF b = m->mapToScene(QPointF(m->width() / 2, m->height() / 2));
        const qreal dx = b.x() - a.x();
        const qreal dy = b.y() - a.y();
        // How far along the key's direction, and how far off it.
        qreal along = 0;
        qreal across = 0;
        switch (key) {
        case Qt::Key_Up:
            along = -dy, across = std::abs(dx);
            break;
        case Qt::Key_Down:
            along = dy, across = std::abs(dx);
            break;
        case Qt::Key_Left:
            along = -dx, across = std::abs(dy);
            break;
        default:
            along = dx, across = std::abs(dy);
            break;
        }
        if (along < 1)
            continue;
        const qreal score = along + 2 * across;
        if (score < bestScore) {
            bestScore = score;
            best = m;
        }
    }
    return best;
}

QQuickItem *KeyNav::tabTarget(QQuickItem *from, QQuickItem *root, bool forward)
{
    QQuickItem *start = from ? from : root;
    if (!start)
        return nullptr;
    KeyNav *startGroup = from ? groupOf(from) : nullptr;
    QSet<QQuickItem *> seen;
    QQuickItem *next = start;
    while (true) {
        next = next->nextItemInFocusChain(forward);
        if (!next || next == start || seen.contains(next))
            return nullptr;
        seen.insert(next);
        if (!canTakeFocus(next) || outOfTabChain(next))
            continue;
        if (KeyNav *group = groupOf(next)) {
            // Tab leaves the group it is in; it enters another one on its entry.
            if (group == startGroup)
                continue;
            return group->entry(next);
        }
        return next;
    }
}

bool KeyNav::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_item || event->type() != QEvent::KeyPress || !m_item->window())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !isArrowKey(key->key()))
        return false;
    QQuickItem *focus = m_item->window()->activeFocusItem();
    if (!focus || groupOf(focus) != this)
        return false;
    QQuickItem *target = neighbour(focus, key->key());
    if (!target)
        return false;
    target->forceActiveFocus(Qt::TabFocusReason);
    key->accept();
    return true;
}

// ---- WindowKeyNavigation ----

WindowKeyNavigation::WindowKeyNavigation(QQuickWindow *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &WindowKeyNavigation::onFocusChanged);
}

void WindowKeyNavigation::onFocusChanged()
{
    QQuickItem *item = m_window->activeFocusItem();
    QPointer<QQuickItem> previous = m_focus;
    if (item != m_focus) {
        disconnect(m_focusVisible);
        m_focus = item;
        if (item)
            // Once the bindings that hid it have shown what takes its place.
            m_focusVisible = connect(item, &QQuickItem::visibleChanged, this, &WindowKeyNavigation::onFocusHidden,
                                     Qt::QueuedConnection);
    }
    // The focus fell back on the window or on a container from outside it (a menu, dialog or
    // page closed): to the item in it that had it last. A container that takes the focus from an
    // item inside it keeps it.
    if (!item || item == m_window->contentItem()) {
        QMetaObject::invokeMethod(this, &WindowKeyNavigation::restoreFocus, Qt::QueuedConnection);
        return;
    }
    if (!item->activeFocusOnTab() && !(previous && item->isAncestorOf(previous)))
        QMetaObject::invokeMethod(this, &WindowKeyNavigation::restoreFocus, Qt::QueuedConnection);
    // A dialog or sheet that opened with the focus on itself: on its first control (a menu moves
    // with the arrows on its own).
    if (item->inherits("QQuickPopupItem") && !(item->parent() && item->parent()->inherits("QQuickMenu"))) {
        const bool keyboard = !m_recent.isEmpty() && m_recent.first().keyboard;
        QPointer<QQuickItem> popup(item);
        QMetaObject::invokeMethod(
            this,
            [this, popup, keyboard]() {
                if (!popup || m_window->activeFocusItem() != popup)
                    return;
                QQuickItem *first = KeyNav::tabTarget(popup, nullptr, true);
                if (first && popup->isAncestorOf(first))
                    first->forceActiveFocus(keyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
        return;
    }
    if (item->inherits("QQuickItemView")) {
        if (auto *row = item->property("currentItem").value<QQuickItem *>(); row && row->isVisible())
            row->forceActiveFocus(Qt::TabFocusReason);
        return;
    }
    // A page or dialog closed and its focus scope handed the focus back to the control that opened
    // it (with no reason of its own): when the keyboard had brought it there, its ring shows again.
    // Likewise a sheet or dialog that the keyboard opened with the focus already on one of its
    // controls (the current choice).
    const int reason = item->property("focusReason").toInt();
    if (item->inherits("QQuickControl") && !item->property("visualFocus").toBool()
        && (reason == Qt::OtherFocusReason || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)) {
        const auto last = std::find_if(m_recent.cbegin(), m_recent.cend(), [item](const Recent &r) { return r.item == item; });
        QQuickItem *popup = item->parentItem();
        while (popup && !popup->inherits("QQuickPopupItem"))
            popup = popup->parentItem();
        const bool openedByKeyboard = popup && !m_recent.isEmpty() && m_recent.first().keyboard && m_recent.first().item
                                      && !popup->isAncestorOf(m_recent.first().item);
        if ((last != m_recent.cend() && last->keyboard) || (last == m_recent.cend() && openedByKeyboard))
            item->setProperty("focusReason", int(Qt::TabFocusReason));
    }
    const bool keyboard = !item->inherits("QQuickControl") || item->property("visualFocus").toBool();
    m_recent.removeIf([item](const Recent &r) { return !r.item || r.item == item; });
    m_recent.prepend({item, keyboard});
    while (m_recent.size() > kRecentFocus)
        m_recent.removeLast();
    if (KeyNav *group = KeyNav::groupOf(item))
        group->noteFocus(item);
    scrollIntoView(item);
}

void WindowKeyNavigation::restoreFocus()
{
    QQuickItem *now = m_window->activeFocusItem();
    if (now && now->activeFocusOnTab())
        return;
    QQuickItem *container = now ? now : m_window->contentItem();
    for (const Recent &r : std::as_const(m_recent)) {
        if (r.item && r.item->window() == m_window && r.item->isVisible() && r.item->isEnabled()
            && container->isAncestorOf(r.item)) {
            r.item->forceActiveFocus(r.keyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
            return;
        }
    }
}

void WindowKeyNavigation::onFocusHidden()
{
    QQuickItem *hidden = m_focus;
    if (!hidden || hidden->isVisible() || m_window->activeFocusItem() != hidden)
        return;
    QQuickItem *shown = hidden->parentItem();
    while (shown && !shown->isVisible())
        shown = shown->parentItem();
    if (!shown)
        return;
    // What took the hidden item's place: the first stop inside its nearest shown ancestor.
    QQuickItem *next = KeyNav::tabTarget(shown, nullptr, true);
    const bool inside = next && shown->isAncestorOf(next);
    const bool fromKeyboard = hidden->property("visualFocus").toBool() || !hidden->inherits("QQuickControl");
    if (inside)
        next->forceActiveFocus(fromKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    else
        shown->forceActiveFocus(Qt::OtherFocusReason);
}

bool WindowKeyNavigation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool press = event->type() == QEvent::KeyPress;

    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (modifiers & ~Qt::ShiftModifier) == 0) {
        if (press) {
            const bool forward = key->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
            QQuickItem *focus = m_window->activeFocusItem();
            if (focus == m_window->contentItem())
                focus = nullptr;
            if (QQuickItem *target = KeyNav::tabTarget(focus, m_window->contentItem(), forward))
                target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        }
        return true;
    }

    // Return and Enter press a focused button (not a check box: Space ticks those).
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (press) {
            QQuickItem *focus = m_window->activeFocusItem();
            if (!focus || !focus->inherits("QQuickAbstractButton") || focus->property("checkable").toBool())
                return false;
            if (!key->isAutoRepeat() && focus->isEnabled()) {
                m_pressed = focus;
                QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                QCoreApplication::sendEvent(focus, &space);
            }
            return true;
        }
        if (QQuickItem *pressed = m_pressed.data()) {
            if (key->isAutoRepeat())
                return true;
            m_pressed = nullptr;
            QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(pressed, &space);
            return true;
        }
    }
    return false;
}
