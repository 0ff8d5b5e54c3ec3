#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// Remembers the popups (dialogs, menus, sheets) opened in the floating window, so that collapsing
// the window can close those still open. Each popup tells it when it opens (didPush) and when it
// closes; a closed popup is forgotten at once, so the list holds only open popups.
class OverlayDialogObserver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The floating window's root installs the observer; before that cancelPending does nothing.
    Q_INVOKABLE void attach() { m_attached = true; }
    bool attached() const { return m_attached; }

    // A popup opened; close() dismisses it without a result.
    void didPush(QObject *popup, std::function<void()> close);
    // For the views: a popup with an `opened` property and a close() method.
    Q_INVOKABLE void didPushPopup(QObject *popup);
    // The popup closed (by the user, or through cancelPending).
    Q_INVOKABLE void didClose(QObject *popup);

    // Closes every popup still open, newest first, and returns how many it closed.
    int cancelPending();
    int openCount() const;

private:
    struct Entry {
        QPointer<QObject> popup;
        std::function<void()> close;
    };
    QList<Entry> m_popups;
    bool m_attached = false;
};
