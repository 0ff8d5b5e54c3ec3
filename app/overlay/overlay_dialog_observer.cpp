/*
 * Keeps popups in a list from oldest to newest, each with the callback that closes it. didPush
 * adds an entry, didClose drops it, also when the popup is destroyed, and cancelPending runs the
 * callbacks once attached.
 */
#include "overlay/overlay_dialog_observer.h"

#include <QMetaObject>

void OverlayDialogObserver::didPush(QObject *popup, std::function<void()> close)
{
    if (!popup)
        return;
    // Pushing a popup again replaces its entry and makes it the newest, so it is never listed
    // twice.
    didClose(popup);
    m_popups.append({popup, std::move(close)});
    connect(popup, &QObject::destroyed, this, [this, popup] { didClose(popup); });
}

void OverlayDialogObserver::didPushPopup(QObject *popup)
{
    QPointer<QObject> p(popup);
    didPush(popup, [p] {
        if (p)
            QMetaObject::invokeMethod(p, "close");
    });
}

void OverlayDialogObserver::didClose(QObject *popup)
{
    m_popups.removeIf([popup](const Entry &e) { return e.popup.isNull() || e.popup == popup; });
}

int OverlayDialogObserver::cancelPending()
{
    if (!m_attached)
        return 0;
    // Closing a popup reports back through didClose; walk a copy.
    const QList<Entry> open = m_popups;
    int closed = 0;
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        if (it->popup.isNull())
            continue;
        if (it->close)
            it->close();
        // The popup may have died in its callback; the null pointer then still clears its entry.
        didClose(it->popup);
        ++closed;
    }
    return closed;
}

int OverlayDialogObserver::openCount() const
{
    return int(std::count_if(m_popups.begin(), m_popups.end(), [](const Entry &e) { return !e.popup.isNull(); }));
}
