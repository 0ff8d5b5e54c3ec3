#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BinaryMessenger;

// The phone keyboard's setup state. Phone builds fill it in; on the desktop it stays empty.
struct SetupStatus {
    bool keyboardAdded = false;
    bool fullAccess = false;
    bool keyboardEnabled = false;
    bool keyboardSelected = false;
    bool overlayPermission = false;
    bool batteryUnrestricted = false;
    bool notificationsEnabled = false;
    QString manufacturer;  // the phone maker's name in lower case
};

// The application side of the phone keyboard's setup, on "quipnest/setup". Only phone builds
// answer the channel; on the desktop every call fails harmlessly as described per call.
class SetupBridge {
public:
    // Calls go to the given messenger (the App's); without one they fail like unanswered calls.
    explicit SetupBridge(BinaryMessenger *messenger = nullptr) : m_messenger(messenger) {}

    // Each asks the phone to open a settings page; every failure is swallowed.
    QCoro::Task<> openIosSettings();
    QCoro::Task<> openBatterySettings();
    QCoro::Task<> openNotificationSettings();
    QCoro::Task<> showImePicker();
    QCoro::Task<> openImeSettings();
    // False only when the reply is false or the call fails.
    QCoro::Task<bool> openAppSettings();
    // Asks the floating-window package for its permission; on the desktop nothing happens.
    QCoro::Task<> openOverlayPermission();

    // The empty status, at once.
    static QCoro::Task<SetupStatus> loadSetupStatus();
    // The companion keyboard's pending edit request: always none on the desktop.
    static QCoro::Task<std::optional<QString>> consumeEditRequest();
    // Writes {"seen":true} into "setup_seen.json"; failures are swallowed.
    static QCoro::Task<> markSetupGuideSeen();

private:
    QCoro::Task<> callIgnoringFailure(QString method);
    BinaryMessenger *m_messenger;
};
