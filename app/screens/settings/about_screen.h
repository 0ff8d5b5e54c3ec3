#pragma once

#include "widgets/app_version_tile.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

class AppUpdateService;
class Toasts;
class UrlLauncher;

// The About page: the version with its update hint, and the terms of use and the privacy policy.
// AboutScreen.qml shows it.
class AboutScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppVersionTileState *versionTile READ versionTile CONSTANT)
public:
    AboutScreenState(AppUpdateService *updates, UrlLauncher *launcher, Toasts *toasts, QObject *parent = nullptr);

    AppVersionTileState *versionTile() const { return m_versionTile; }

    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openPrivacy();

    // Opens a secure address; without an address, the note that the terms come later; when the
    // browser does not open it, the failure text.
    QCoro::Task<> openLink(QUrl address, QString failureText);

private:
    void message(const QString &text);

    AppVersionTileState *m_versionTile;
    UrlLauncher *m_launcher;
    Toasts *m_toasts;
};
