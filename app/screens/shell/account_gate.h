#pragma once

#include <QObject>
#include <QPointer>

class SyncService;

// State of the sign-in gate shown while the user is neither signed in nor a guest. It never
// closes itself: the shell replaces it when the sync engine notifies.
class AccountGateState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit AccountGateState(SyncService *sync, QObject *parent = nullptr);

    // The sync engine's last error or sign-out text, as the screen opened with it.
    QString message() const { return m_message; }
    bool busy() const { return m_busy; }

    Q_INVOKABLE void continueAsGuest();

Q_SIGNALS:
    void busyChanged();

private:
    QPointer<SyncService> m_sync;
    QString m_message;
    bool m_busy = false;
};
