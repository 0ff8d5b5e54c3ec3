#include "overlay/overlay_launcher.h"

#include "foundation/detached.h"
#include "foundation/logging.h"

#include <QPromise>

#include <qcoro/qcorofuture.h>

struct OverlayStartSerializer::Pending {
    QPromise<bool> promise;
    QFuture<bool> future;
};

namespace {

// Runs the action, then answers and clears the pending start, whatever happened.
QCoro::Task<> guarded(OverlayStartSerializer::Action action, std::shared_ptr<OverlayStartSerializer::Pending> pending,
                      std::shared_ptr<OverlayStartSerializer::Pending> *slot)
{
    bool started = false;
    try {
        QCoro::Task<bool> starting = action();
        started = co_await std::move(starting);
    } catch (const std::exception &e) {
        qCWarning(lcOverlay).noquote() << QStringLiteral("[VelmoraOverlay] start failed: ") + exceptionTypeName(e);
    } catch (...) {
        qCWarning(lcOverlay).noquote() << QStringLiteral("[VelmoraOverlay] start failed: unknown");
    }
    if (*slot == pending)
        slot->reset();
    pending->promise.addResult(started);
    pending->promise.finish();
}

}  // namespace

QCoro::Task<bool> OverlayStartSerializer::run(Action action)
{
    std::shared_ptr<Pending> pending = m_pending;
    if (!pending) {
        pending = std::make_shared<Pending>();
        pending->future = pending->promise.future();
        pending->promise.start();
        m_pending = pending;
        // The serializer outlives every start it runs (the process-wide one lives for good; a
        // test's lives on the test's stack until its starts ended).
        launchDetached(guarded(std::move(action), pending, &m_pending), QStringLiteral("starting the floating window"));
    }
    QFuture<bool> future = pending->future;
    const bool started = co_await future;
    co_return started;
}

QCoro::Task<bool> hasOverlayPermission() { co_return false; }

QCoro::Task<bool> startOverlay(QObject *)
{
    static OverlayStartSerializer serializer;
    // The start of this build is the permission test itself.
    QCoro::Task<bool> starting = serializer.run([]() { return hasOverlayPermission(); });
    const bool started = co_await std::move(starting);
    co_return started;
}

QCoro::Task<> refreshOverlayAfterLocalWipe() { co_return; }
