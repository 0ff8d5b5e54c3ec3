#pragma once

#include <QStringList>

class BinaryMessenger;
class ServiceRegistry;
class QQuickWindow;

// What the host hands the App when it starts it: the window to draw in, the App's end of the
// channel messenger and the registered platform services. All outlive the App.
struct HostContext {
    QQuickWindow *window = nullptr;
    BinaryMessenger *messenger = nullptr;
    ServiceRegistry *services = nullptr;
    QStringList arguments;
};
