/*
 * Offers a timed wait and a wait for work with a time limit, both driven by timers from a factory.
 */
#include "overlay/overlay_timing.h"

#include "foundation/shared_completion.h"
#include "foundation/timing.h"

#include <QFutureWatcher>
#include <QPromise>

#include <qcoro/qcorofuture.h>

QCoro::Task<> sleepFor(std::shared_ptr<TimerFactory> timers, int ms)
{
    std::unique_ptr<OneShotTimer> timer = timers->oneShot();
    QPromise<void> elapsed;
    QFuture<void> done = elapsed.future();
    elapsed.start();
    // The captured reference holds because the promise lives in the coroutine's frame, which stays
    // until the wait is over.
    QObject::connect(timer.get(), &OneShotTimer::timeout, timer.get(), [&elapsed] { elapsed.finish(); });
    timer->start(ms);
    co_await done;
}

QCoro::Task<bool> finishedWithin(std::shared_ptr<SharedCompletion> work, std::shared_ptr<TimerFactory> timers, int ms)
{
    // No work counts as finished in time, and no timer is made.
    if (!work || work->isFinished())
        co_return true;
    std::unique_ptr<OneShotTimer> timer = timers->oneShot();
    auto outcome = std::make_shared<QPromise<bool>>();
    QFuture<bool> first = outcome->future();
    outcome->start();
    auto answer = [outcome](bool inTime) {
        // Timer and work may both report; the first answer stands and the later one is ignored.
        if (outcome->future().isFinished())
            return;
        outcome->addResult(inTime);
        outcome->finish();
    };
    QObject::connect(timer.get(), &OneShotTimer::timeout, timer.get(), [answer] { answer(false); });
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &watcher, [answer] { answer(true); });
    // Set after connecting, so the finished signal can't be missed.
    watcher.setFuture(work->future());
    timer->start(ms);
    const bool inTime = co_await first;
    co_return inTime;
}
