#include "embedder/app_services.h"
#include "host/main_host_window.h"
#include "host/single_instance.h"
#include "host/x11_support.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// Qt Quick draws with OpenGL unless told otherwise. Where OpenGL would be a CPU rasterizer, loading
// it and compiling its shaders costs more at start-up than drawing the whole window with Qt Quick's
// software renderer, and the rasterizer's code stays in memory; our flat window needs nothing the
// software renderer lacks. A renderer chosen through Qt's own variables is kept.
void chooseRenderer()
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return;
    const bool cpuOpenGl =
        qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0 || x11HasDirectRendering() == false;
    if (cpuOpenGl)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace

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

    std::unique_ptr<SingleInstance> guard;
    try {
        guard = std::make_unique<SingleInstance>(appSupportDir());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Quipstow: %s; running without the single-instance guard\n", e.what());
    }
    if (guard && guard->acquire() == SingleInstance::Outcome::otherRunning) {
        if (guard->askRunningToShow())
            return 0;
        std::fputs("Quipstow is already running but does not answer.\n", stderr);
        return 1;
    }

    chooseRenderer();
    MainHostWindow window;
    if (guard)
        QObject::connect(guard.get(), &SingleInstance::showRequested, &window, [&window]() { window.bringToFront(); });
    window.wakeUp();
    window.show();
    return QGuiApplication::exec();
}
