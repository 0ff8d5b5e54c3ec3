#include "overlay/overlay_launcher.h"
#include "foundation/logging.h"

#include <QDebug>

#include <exception>
#include <typeinfo>

QCoro::Task<bool> hasOverlayPermission() { co_return false; }

QCoro::Task<bool> startOverlay(QObject *)
{
    // The start answers with the permission test, so it completes at once and two starts never
    // overlap here.
    try {
        co_return co_await hasOverlayPermission();
    } catch (const std::exception &e) {
        qCWarning(lcScreens).noquote() << "[VelmoraOverlay] start failed: " + QString::fromLatin1(typeid(e).name());
        co_return false;
    }
}

QCoro::Task<> refreshOverlayAfterLocalWipe() { co_return; }
