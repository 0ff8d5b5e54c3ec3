#pragma once

#include "widgets/user_flow.h"

#include <QObject>
#include <QPointer>

class SyncService;
class Toasts;

// State of the sign-in gate shown while the user is neither signed in nor a guest. It never
// closes itself: the shell replaces it when the sync engine notifies.
class AccountGateState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    // toasts: where a failure of the gate's flows is shown.
    explicit AccountGateState(SyncService *sync, Toasts *toasts = nullptr, QObject *parent = nullptr);

    // The sync engine's last error or sign-out text, as the screen opened with it.
    QString message() const { return m_message; }
    bool busy() const { return m_busy.isSet(); }

    Q_INVOKABLE void continueAsGuest();

Q_SIGNALS:
    void busyChanged();

private:
    QPointer<SyncService> m_sync;
    Toasts *m_toasts;
    QString m_message;
    BusyFlag m_busy;
};
