#include "host/services/host_platform_services.h"

#include "foundation/file_system.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>

#include <qcoro/qcorosignal.h>

#include <chrono>

QCoro::Task<QList<DisplayInfo>> HostDisplays::allDisplays()
{
    QList<DisplayInfo> out;
    QList<QScreen *> screens = QGuiApplication::screens();
    // The primary screen comes first: it is "the first display" of the window placement.
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    for (QScreen *s : screens) {
        DisplayInfo info;
        info.id = s->name();
        info.name = s->model().isEmpty() ? s->name() : s->model();
        info.size = s->geometry().size();
        const QRect visible = s->availableGeometry();
        info.visiblePosition = QPointF(visible.topLeft());
        info.visibleSize = QSizeF(visible.size());
        info.scaleFactor = s->devicePixelRatio();
        out << info;
    }
    co_return out;
}

QCoro::Task<bool> HostUrlLauncher::canLaunch(QUrl url) { co_return url.isValid() && !url.scheme().isEmpty(); }

QCoro::Task<bool> HostUrlLauncher::launch(QUrl url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        co_return false;
    co_return QDesktopServices::openUrl(url);
}

QCoro::Task<OpenFileResult> HostFileOpener::open(QString path)
{
    const QFileInfo info(path);
    if (!info.exists())
        co_return OpenFileResult{OpenFileResult::fileNotFound, QStringLiteral("file not found")};
    if (!info.isReadable())
        co_return OpenFileResult{OpenFileResult::permissionDenied, QStringLiteral("permission denied")};
    // Launchers and executables would be run, not opened.
    if (isLaunchable(path))
        co_return OpenFileResult{OpenFileResult::noAppToOpen, QStringLiteral("the file would be run, not opened")};
    // xdg-open says whether the desktop found a program for the file only through its exit code
    // (Qt's openUrl reports the start of xdg-open as success). With a desktop environment it ends
    // once the program is started; without one it runs the program itself and ends with it, so
    // one still running after a while has started a program.
    QPointer<QProcess> process = new QProcess(qApp);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(QStringLiteral("xdg-open"), {info.absoluteFilePath()});
    const auto notRun = [&process] {
        if (process)
            process->deleteLater();
        return OpenFileResult{OpenFileResult::noAppToOpen, QStringLiteral("xdg-open could not be run")};
    };
    if (process->state() == QProcess::NotRunning)
        co_return notRun();
    const auto ended =
        co_await qCoro(process.data(), &QProcess::finished, std::chrono::milliseconds(kOpenGraceMs));
    if (!process || (!ended && process->state() == QProcess::NotRunning))
        co_return notRun();
    if (!ended) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return OpenFileResult{OpenFileResult::done, {}};
    }
    process->deleteLater();
    const auto [exitCode, exitStatus] = *ended;
    if (exitStatus == QProcess::NormalExit && exitCode == 0)
        co_return OpenFileResult{OpenFileResult::done, {}};
    co_return OpenFileResult{OpenFileResult::noAppToOpen, QStringLiteral("xdg-open ended with %1").arg(exitCode)};
}
