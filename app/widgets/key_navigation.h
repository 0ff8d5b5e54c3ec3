#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

class QQuickItem;
class QQuickWindow;

// Keyboard movement inside groups of items, attached to an item:
//
// - `KeyNav.group: true` on a container (a side bar's column, the bottom bar, the rows of a sheet,
//   a row of buttons): the focusable items inside it are one stop of the Tab chain, and the arrow
//   keys move the focus between them by where they are drawn, so a right-to-left layout is
//   mirrored without more ado; Home and End go to the first and the last. Tab enters the group on
//   the item marked `KeyNav.preferred: true` (the selected group, the shown tab), else on the one
//   that had the focus last, else on the first.
// - `KeyNav.tabStops: false` on an item takes everything inside it out of the Tab chain (the
//   buttons of a list's rows other than its current one); the arrows and the pointer still reach
//   them.
// - `KeyNav.readingOrder: [a, b, c]` puts children of one parent in this order among its children
//   (a page's title bar, content and bottom bar, whatever order they were made in), so that the
//   Tab chain goes through them as they are read.
//
// The window's part (WindowKeyNavigation) walks the Tab chain with these rules.
class KeyNav : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("KeyNav is an attached property")
    QML_ATTACHED(KeyNav)
    Q_PROPERTY(bool group READ group WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(bool preferred READ preferred WRITE setPreferred NOTIFY preferredChanged)
    Q_PROPERTY(bool tabStops READ tabStops WRITE setTabStops NOTIFY tabStopsChanged)
    Q_PROPERTY(QVariantList readingOrder READ readingOrder WRITE setReadingOrder NOTIFY readingOrderChanged)
public:
    explicit KeyNav(QObject *attachee);
    static KeyNav *qmlAttachedProperties(QObject *object);

    bool group() const { return m_group; }
    void setGroup(bool group);
    bool preferred() const { return m_preferred; }
    void setPreferred(bool preferred);
    bool tabStops() const { return m_tabStops; }
    void setTabStops(bool tabStops);
    QVariantList readingOrder() const { return m_readingOrder; }
    void setReadingOrder(const QVariantList &items);

    // The group container an item belongs to (its nearest ancestor marked as a group), or null.
    static KeyNav *groupOf(const QQuickItem *item);
    // Whether an item is inside an item marked `tabStops: false`.
    static bool outOfTabChain(const QQuickItem *item);
    // The item the Tab key moves the focus to from `from` (null: the window's content), or null.
    static QQuickItem *tabTarget(QQuickItem *from, QQuickItem *root, bool forward);

    // The items of this group that can take the focus, in the order of the item tree.
    QList<QQuickItem *> members() const;
    // Where Tab enters this group when it meets `reached` first.
    QQuickItem *entry(QQuickItem *reached) const;
    // The member the arrow key moves to from `from`, or null.
    QQuickItem *neighbour(QQuickItem *from, int key) const;
    // Remembers the member that has the focus.
    void noteFocus(QQuickItem *member) { m_last = member; }

Q_SIGNALS:
    void groupChanged();
    void preferredChanged();
    void tabStopsChanged();
    void readingOrderChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QQuickItem *m_item;
    bool m_group = false;
    bool m_preferred = false;
    bool m_tabStops = true;
    QVariantList m_readingOrder;
    QPointer<QQuickItem> m_last;
};

// The keyboard of a window, before its items see a key: Tab and Shift+Tab walk the Tab chain
// with KeyNav's groups (a multi-line field is left with Tab too); Return and Enter press the
// focused button as Space does; an item that takes the focus is scrolled into view in the
// Flickable it sits in; when the focused item is hidden (a button that gives way to others, a
// tab that is switched away from), the focus goes to the first stop of what is shown in its
// place; when the focus is lost (a menu, dialog or page closed), it goes back to where it was
// before; a list that gets the focus hands it to its current row.
class WindowKeyNavigation : public QObject {
    Q_OBJECT
public:
    explicit WindowKeyNavigation(QQuickWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onFocusChanged();
    void onFocusHidden();
    void restoreFocus();

    struct Recent {
        QPointer<QQuickItem> item;
        bool keyboard = false;  // it had the focus from the keyboard
    };

    QQuickWindow *m_window;
    QPointer<QQuickItem> m_focus;
    QMetaObject::Connection m_focusVisible;
    // The items that had the focus last, newest first.
    QList<Recent> m_recent;
    // The button a Return press went to, until its release.
    QPointer<QQuickItem> m_pressed;
};
