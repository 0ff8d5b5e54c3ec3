#pragma once

#include "foundation/timing.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class SharedCompletion;

// When sync runs happen. One run at a time: a request during a run joins it and asks it for one
// more pass. A run starts 3 s after the last local change, and after a failed run by itself after
// 30 s, the delay doubling up to 10 minutes. The engine's own store writes are bracketed
// (Applying): a store notification within the bracket starts no run, and is remembered so that the
// run can look for an edit the user saved meanwhile.
//
// The scheduler knows nothing of what a run does; the engine hands it in, with whether a run may
// start at all (signed in, no wipe under way) and the sign-in generation. A run that ends after the
// generation moved on is followed by one for the new sign-in.
class SyncScheduler : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> mayRun;
        std::function<int()> generation;
        // One run under the given generation; a failure that escapes it is logged.
        std::function<QCoro::Task<>(int generation)> run;
    };

    static constexpr int kDebounceMs = 3000;
    static constexpr int kRetryFirstMs = 30'000;
    static constexpr int kRetryMaxMs = 600'000;

    SyncScheduler(Hooks hooks, std::shared_ptr<TimerFactory> timers, QObject *parent = nullptr);
    ~SyncScheduler() override;

    // The run started or joined; completes when it ends and never fails. At once when no run may
    // start.
    QCoro::Task<> syncNow();
    // Completes when the active run, if any, has ended.
    QCoro::Task<> waitForRun();
    bool running() const { return m_running != nullptr; }
    // The generation the active run started under.
    std::optional<int> runGeneration() const { return m_runGeneration; }

    // A store notified of a change: within the bracket it is remembered, otherwise a run follows
    // after the debounce.
    void storeChanged();
    // Whether a store notified within the bracket since the last call.
    bool takeChangedWhileApplying() { return std::exchange(m_changedWhileApplying, false); }

    // One more pass for the active run.
    void requestAgain() { m_again = true; }
    // Starts a pass: whether one more was asked for is cleared.
    void beginPass() { m_again = false; }
    bool again() const { return m_again; }

    // After a failed run: the next one at the current delay, which then doubles.
    void scheduleRetry();
    // A run went well or a new sign-in began: the next retry waits the first delay again.
    void resetRetry() { m_retryDelayMs = kRetryFirstMs; }
    void stopRetry();
    void stopDebounce();
    // Nothing further starts by itself: timers stopped, no further pass (a wipe begins).
    void stopAll();

    // The engine writes a store: notifications start no run while one of these lives.
    class Applying {
    public:
        explicit Applying(SyncScheduler &scheduler) : m_scheduler(&scheduler) { ++scheduler.m_applying; }
        ~Applying()
        {
            if (m_scheduler)
                --m_scheduler->m_applying;
        }
        Applying(const Applying &) = delete;
        Applying &operator=(const Applying &) = delete;

    private:
        QPointer<SyncScheduler> m_scheduler;
    };
    bool applying() const { return m_applying > 0; }

private:
    QCoro::Task<> finishRun(int generation, std::shared_ptr<SharedCompletion> done);
    void startTimer(std::unique_ptr<OneShotTimer> &timer, int ms, const QString &label);

    Hooks m_hooks;
    std::shared_ptr<TimerFactory> m_timers;
    std::optional<int> m_runGeneration;
    std::shared_ptr<SharedCompletion> m_running;
    bool m_again = false;
    int m_applying = 0;
    bool m_changedWhileApplying = false;
    std::unique_ptr<OneShotTimer> m_debounce;
    std::unique_ptr<OneShotTimer> m_retry;
    int m_retryDelayMs = kRetryFirstMs;
};
