#include "host/main_host_window.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // The host speaks X11; on a Wayland session it runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quipstow"));
    QGuiApplication::setOrganizationName(QString());
    QGuiApplication::setDesktopFileName(QStringLiteral("quipstow"));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    MainHostWindow window;
    window.wakeUp();
    window.show();
    return QGuiApplication::exec();
}
