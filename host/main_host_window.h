#pragma once

#include "embedder/binary_messenger.h"
#include "embedder/service_registry.h"

#include <QQuickWindow>

// The program's one window. It starts the App inside itself and answers the host channels.
class MainHostWindow : public QQuickWindow {
    Q_OBJECT
public:
    explicit MainHostWindow(QWindow *parent = nullptr);
    ~MainHostWindow() override;

    // Sets the window up and starts the App.
    void wakeUp();

    BinaryMessenger *hostMessenger() const { return m_messengers.host; }
    BinaryMessenger *appMessenger() const { return m_messengers.app; }
    ServiceRegistry &services() { return m_services; }

private:
    BinaryMessenger::Pair m_messengers{};
    ServiceRegistry m_services;
};
