#pragma once

#include "widgets/role_list_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class Navigator;
class Toasts;

// One known problem and its numbered steps, in the current language.
struct TroubleEntry {
    QString id;
    QString title;
    QStringList steps;
    bool operator==(const TroubleEntry &) const = default;
};

// One platform of the troubleshooting list.
struct TroublePlatform {
    QString key;  // "linux", "android", "ios", "windows", "macos"
    bool current = false;
    bool operator==(const TroublePlatform &) const = default;
};

// The known problems of a platform ("linux", "android", "ios", "windows", "macos"), in order; an
// unknown key has none, and with onIos set neither has "android".
QList<TroubleEntry> troubleshootingEntries(const QString &platform, bool onIos = false);
// The title of a platform: "Linux computers", "Android phones", ...
QString troubleshootingTitle(const QString &platform);
// The platforms in the order the list shows them: the current one first, then the others in the
// order linux, android, ios, windows, macos; without "android" when onIos is set.
QList<TroublePlatform> troubleshootingPlatforms(const QString &current, bool onIos = false);
// The platform this program runs on.
QString currentTroublePlatform();

// The troubleshooting pages: the list of platforms (platform empty), or one platform's problems
// as cards that open to their steps; both end with a card that leads to the feedback screen.
// TroubleshootingScreen.qml and PlatformTroubleshootingScreen.qml show it.
class TroubleshootingScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString platform READ platform CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    // Rows with the roles "key", "title", "current" (the list of platforms).
    Q_PROPERTY(QAbstractListModel *platforms READ platforms CONSTANT)
    // Rows with the roles "entryId", "title", "steps" (one platform's problems).
    Q_PROPERTY(QAbstractListModel *entries READ entries CONSTANT)
public:
    struct Deps {
        Navigator *navigator = nullptr;
        Toasts *toasts = nullptr;
        // Opens the feedback screen; none: feedback is not configured.
        std::function<QCoro::Task<>(Navigator *)> openFeedback;
    };

    explicit TroubleshootingScreenState(Deps deps, QString platform = {}, QObject *parent = nullptr);

    QString platform() const { return m_platform; }
    QString title() const;
    QAbstractListModel *platforms() const { return m_platforms; }
    QAbstractListModel *entries() const { return m_entries; }

    Q_INVOKABLE void openPlatform(const QString &key);
    Q_INVOKABLE void contactUs();

private:
    Deps m_deps;
    QString m_platform;
    RoleListModel<TroublePlatform> *m_platforms;
    RoleListModel<TroubleEntry> *m_entries;
};
