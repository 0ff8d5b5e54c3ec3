#include "host/main_host_window.h"

#include "main.h"

MainHostWindow::MainHostWindow(QWindow *parent) : QQuickWindow(parent)
{
    resize(420, 720);
}

MainHostWindow::~MainHostWindow() = default;

void MainHostWindow::wakeUp()
{
    m_messengers = BinaryMessenger::createPair(this);
    HostContext context;
    context.window = this;
    context.messenger = m_messengers.app;
    context.services = &m_services;
    appMain(context);
}
