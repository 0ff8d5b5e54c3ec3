#pragma once

#include "platform/setup_bridge.h"
#include "widgets/role_list_model.h"
#include "widgets/user_flow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppLifecycle;
class Navigator;
class Toasts;

// One numbered card of the setup guide.
struct SetupStep {
    // What a step's button does.
    enum class Action {
        none,
        iosSettings,
        imeSettings,
        imePicker,
        overlayPermission,
        appSettings,
        notificationSettings,
        batterySettings
    };

    int number = 0;
    QString title;
    QString body;
    QString hint;
    bool done = false;
    bool showsStatus = false;  // the card shows its status label ("Unknown")
    QString note;              // empty: none
    QString actionLabel;       // shown with the action; empty with Action::none
    Action action = Action::none;
    QString fallback;  // Action::appSettings: the message when the settings page cannot open

    bool operator==(const SetupStep &) const = default;
};

// The companion phone keyboard's setup guide: one card per system setting the keyboard and the
// floating window need, each with a button that opens the right system page. Android gets its own
// steps (and a seventh, auto-start, for the makers that hide it); every other platform the
// iPhone's. Phone builds only: the desktop never opens it.
//
// While it lives it re-reads the setup status whenever the application returns to the front. As
// the first-run guide it has no back arrow and a finish button, and leaving it marks it seen.
class SetupGuideScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool firstRun READ firstRun CONSTANT)
    Q_PROPERTY(bool android READ android CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QAbstractItemModel *steps READ steps CONSTANT)
public:
    static inline const QString kRouteName = QStringLiteral("/setup-guide");

    struct Deps {
        bool firstRun = false;
        bool android = false;  // the platform is Android
        // Reads the setup status; default SetupBridge::loadSetupStatus.
        std::function<QCoro::Task<SetupStatus>()> loadStatus;
        // Writes the seen marker; default SetupBridge::markSetupGuideSeen.
        std::function<QCoro::Task<>()> markSeen;
        SetupBridge *bridge = nullptr;  // the step buttons' system pages
        AppLifecycle *lifecycle = nullptr;
        Navigator *navigator = nullptr;  // leaving the guide pops its route
        Toasts *toasts = nullptr;
    };

    explicit SetupGuideScreenState(Deps deps, QObject *parent = nullptr);

    bool firstRun() const { return m_deps.firstRun; }
    bool android() const { return m_deps.android; }
    QString title() const;
    QString intro() const;
    // Roles "number", "title", "body", "hint", "done", "showsStatus", "note", "actionLabel".
    QAbstractItemModel *steps() const { return m_model; }
    const SetupStatus &status() const { return m_status; }

    // The step's button.
    Q_INVOKABLE void runAction(int number);
    // The back arrow, the system back or Escape: leaves the page, through finish() as the
    // first-run guide.
    Q_INVOKABLE void back();
    // The finish button.
    Q_INVOKABLE void finishGuide();
    // Whether the guide's route may be left without asking the guide (the first-run guide may not).
    bool canLeaveDirectly() const { return !m_deps.firstRun; }

    // Reads the status and rebuilds the cards.
    QCoro::Task<> refresh();
    // Marks the guide seen (a failure is ignored), then leaves it.
    QCoro::Task<> finish();
    // Opens this application's system settings page; unless that answered true, shows `fallback`.
    QCoro::Task<> openAppSettings(QString fallback);
    QCoro::Task<> runStep(int number);

    // The cards for a platform and a status.
    static QList<SetupStep> stepsFor(bool android, const SetupStatus &status);
    // The auto-start tip for a maker's name, compared exactly ("xiaomi", not "Xiaomi"); nothing
    // for any other maker.
    static std::optional<QString> autostartTip(const QString &manufacturer);

private:
    Deps m_deps;
    RoleListModel<SetupStep> *m_model;
    SetupStatus m_status;
    BusyFlag m_refreshing;
    BusyFlag m_finishing;
};
