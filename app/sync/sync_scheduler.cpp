/*
 * Turns sync requests, store changes and failed runs into runs that do not overlap. Requests and
 * both timers lead to syncNow(), which joins the active run through m_running or starts a new one
 * in finishRun(). That awaits the engine's run, wakes the waiters and clears the marks of the run.
 */
#include "sync/sync_scheduler.h"

#include "foundation/detached.h"
#include "foundation/logging.h"
#include "foundation/shared_completion.h"

SyncScheduler::SyncScheduler(Hooks hooks, std::shared_ptr<TimerFactory> timers, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_timers(std::move(timers))
{
    if (!m_timers)
        m_timers = TimerFactory::system();
}

SyncScheduler::~SyncScheduler() = default;

QCoro::Task<> SyncScheduler::syncNow()
{
    if (!m_hooks.mayRun())
        co_return;
    if (m_running) {
        m_again = true;
        co_await SharedCompletion::waitQuietly(m_running);
        co_return;
    }
    auto done = std::make_shared<SharedCompletion>();
    const int generation = m_hooks.generation();
    m_runGeneration = generation;
    m_running = done;
    // A QCoro task begins executing as soon as it is called, so m_running and m_runGeneration must
    // be set before this line. The local done stays valid even when finishRun() has already reset
    // m_running.
    launchDetached(finishRun(generation, done), QStringLiteral("sync run"));
    co_await SharedCompletion::waitQuietly(done);
}

QCoro::Task<> SyncScheduler::waitForRun()
{
    if (m_running)
        co_await SharedCompletion::waitQuietly(m_running);
}

QCoro::Task<> SyncScheduler::finishRun(int generation, std::shared_ptr<SharedCompletion> done)
{
    QPointer<SyncScheduler> self(this);
    try {
        QCoro::Task<> run = m_hooks.run(generation);
        co_await run;
    } catch (const std::exception &e) {
        qCWarning(lcSync, "Sync: run ended with %s", e.what());
    }
    done->finish();
    // The run, or a waiter woken by finish(), may have led to the scheduler's deletion, so members
    // are touched only after this check.
    if (!self)
        co_return;
    if (m_running == done) {
        m_running.reset();
        m_runGeneration.reset();
    }
    if (m_hooks.generation() != generation && m_hooks.mayRun())
        launchDetached(syncNow(), QStringLiteral("sync for the new sign-in"));
}

void SyncScheduler::storeChanged()
{
    if (m_applying > 0) {
        m_changedWhileApplying = true;
        return;
    }
    if (!m_hooks.mayRun())
        return;
    startTimer(m_debounce, kDebounceMs, QStringLiteral("sync after changes"));
}

void SyncScheduler::scheduleRetry()
{
    if (!m_hooks.mayRun())
        return;
    startTimer(m_retry, m_retryDelayMs, QStringLiteral("sync retry"));
    // Failures in a row wait 30, 60, 120, 240 and 480 s; the next doubling, 960 s, is capped at
    // 600 s.
    m_retryDelayMs = std::min(m_retryDelayMs * 2, kRetryMaxMs);
}

void SyncScheduler::stopRetry()
{
    if (m_retry)
        m_retry->stop();
}

void SyncScheduler::stopDebounce()
{
    if (m_debounce)
        m_debounce->stop();
}

void SyncScheduler::stopAll()
{
    stopDebounce();
    stopRetry();
    m_again = false;
}

void SyncScheduler::startTimer(std::unique_ptr<OneShotTimer> &timer, int ms, const QString &label)
{
    if (!timer) {
        timer = m_timers->oneShot();
        connect(timer.get(), &OneShotTimer::timeout, this, [this, label] { launchDetached(syncNow(), label); });
    }
    timer->start(ms);
}
