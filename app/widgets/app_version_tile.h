#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class AppUpdateService;

// The version row of the About page: the built-in version, and the newer version with its dot
// when the update check found one with a store address. A tap opens the store only then.
class AppVersionTileState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY changed)
    Q_PROPERTY(QString updateHint READ updateHint NOTIFY changed)
    Q_PROPERTY(bool showDot READ showDot NOTIFY changed)
public:
    explicit AppVersionTileState(AppUpdateService *service, QObject *parent = nullptr);

    QString version() const;
    bool hasUpdate() const;
    QString updateHint() const;
    bool showDot() const;

    // The row's tap: opens the store when a newer version is known, else nothing.
    Q_INVOKABLE void tap();

Q_SIGNALS:
    void changed();

private:
    QPointer<AppUpdateService> m_service;
};
