#include "host/services/host_platform_services.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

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
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
        co_return OpenFileResult{OpenFileResult::done, {}};
    co_return OpenFileResult{OpenFileResult::noAppToOpen, QStringLiteral("no application to open the file")};
}
