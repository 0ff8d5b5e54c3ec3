// When sync runs happen: the debounce after local changes, the bracket around the engine's own
// writes, one run at a time with joiners, the retry back-off and the run for a new sign-in.
#include "sync/sync_scheduler.h"

#include "foundation/detached.h"
#include "foundation/shared_completion.h"
#include "support/await.h"
#include "support/fake_timing.h"

#include <QtTest>

#include <memory>

namespace {

// The engine's side: counts runs and holds each one open until the test lets it end.
struct Engine {
    bool mayRun = true;
    // The hooks read this and mayRun at each call, so a test can change the sign-in while a run is
    // open.
    int generation = 0;
    QList<int> runs;  // the generation of each run started
    bool holdRuns = false;
    std::shared_ptr<SharedCompletion> held;

    SyncScheduler::Hooks hooks()
    {
        // The lambdas capture this, so the Engine must outlive the scheduler; each test declares
        // it first.
        return {[this] { return mayRun; }, [this] { return generation; },
                [this](int g) -> QCoro::Task<> {
                    runs.append(g);
                    if (holdRuns) {
                        held = std::make_shared<SharedCompletion>();
                        // The coroutine keeps its own reference, because release() empties held
                        // while this run is still suspended on the gate.
                        std::shared_ptr<SharedCompletion> gate = held;
                        co_await SharedCompletion::wait(gate);
                    }
                }};
    }
    // Needs a held run: with held null, finish() would be called through a null pointer.
    void release()
    {
        // Emptied before finish(), so that a follow-up run which starts as this one ends can store
        // its own gate in held without losing it.
        std::shared_ptr<SharedCompletion> gate = std::exchange(held, nullptr);
        gate->finish();
        drainPostedEvents();
    }
};

// Starts a syncNow and records when it completes.
void startSync(SyncScheduler &scheduler, bool *completed)
{
    // The scheduler and the flag go in as parameters, not captures: the lambda is a temporary and
    // is gone once the coroutine suspends, while parameters live in the coroutine frame. Both must
    // outlive the sync.
    launchDetached([](SyncScheduler &s, bool *done) -> QCoro::Task<> {
        co_await s.syncNow();
        *done = true;
    }(scheduler, completed));
}

}  // namespace

class TstSyncScheduler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void debounceWaitsForTheLastChange()
    {
        Engine engine;
        auto timers = std::make_shared<FakeTimers>();
        SyncScheduler scheduler(engine.hooks(), timers);
        // Each change comes 1 ms before the previous wait would end. A timer that was not
        // restarted would fire during the second round; here 1 ms is still left after the third.
        for (int i = 0; i < 3; ++i) {
            scheduler.storeChanged();
            timers->advance(SyncScheduler::kDebounceMs - 1);
        }
        QVERIFY(engine.runs.isEmpty());
        timers->advance(1);
        drainPostedEvents();
        QCOMPARE(engine.runs, QList<int>{0});
        // A long stretch with no new change shows that the debounce fires once and leaves no other
        // timer behind.
        timers->advance(SyncScheduler::kRetryMaxMs);
        drainPostedEvents();
        QCOMPARE(engine.runs.size(), 1);
    }

    void changesWithinTheBracketStartNoRun()
    {
        Engine engine;
        auto timers = std::make_shared<FakeTimers>();
        SyncScheduler scheduler(engine.hooks(), timers);
        {
            SyncScheduler::Applying outer(scheduler);
            {
                SyncScheduler::Applying inner(scheduler);
                scheduler.storeChanged();
            }
            // The end of the inner bracket must not end the outer one, so the change below still
            // counts as the engine's own write.
            QVERIFY(scheduler.applying());
            scheduler.storeChanged();
            QCOMPARE(timers->activeCount(), 0);
        }
        QVERIFY(!scheduler.applying());
        QVERIFY(scheduler.takeChangedWhileApplying());
        // Taking the mark clears it, so one bracket's changes are reported once.
        QVERIFY(!scheduler.takeChangedWhileApplying());
        scheduler.storeChanged();
        QCOMPARE(timers->activeCount(), 1);
        // A change outside the bracket arms the debounce and leaves the mark unset.
        QVERIFY(!scheduler.takeChangedWhileApplying());
    }

    void aRequestDuringARunJoinsIt()
    {
        Engine engine;
        engine.holdRuns = true;
        SyncScheduler scheduler(engine.hooks(), std::make_shared<FakeTimers>());
        bool first = false;
        bool second = false;
        startSync(scheduler, &first);
        // No events are drained before this: syncNow() starts the run within the call.
        QVERIFY(scheduler.running());
        QCOMPARE(scheduler.runGeneration(), std::optional<int>(0));
        scheduler.beginPass();
        startSync(scheduler, &second);
        QCOMPARE(engine.runs.size(), 1);
        QVERIFY(scheduler.again());  // the run goes round once more
        QVERIFY(!first && !second);
        engine.release();
        QVERIFY(first && second);
        QVERIFY(!scheduler.running());
        QCOMPARE(scheduler.runGeneration(), std::nullopt);
        // again() is only a request to the run under way. This engine does not loop on it, and the
        // scheduler starts no second run by itself.
        QCOMPARE(engine.runs.size(), 1);
    }

    void aRunForAnOlderSignInIsFollowedByOne()
    {
        QFETCH(bool, mayRunAfter);
        Engine engine;
        engine.holdRuns = true;
        SyncScheduler scheduler(engine.hooks(), std::make_shared<FakeTimers>());
        bool done = false;
        startSync(scheduler, &done);
        // The open run belongs to generation 0, so when it ends the scheduler sees a newer sign-in
        // and starts a run for generation 1, provided mayRun allows it.
        engine.generation = 1;
        engine.mayRun = mayRunAfter;
        engine.release();
        // holdRuns is still set, so a follow-up run stays open here; the caller is done all the
        // same, having waited for the first run only.
        QVERIFY(done);
        QCOMPARE(engine.runs, mayRunAfter ? (QList<int>{0, 1}) : QList<int>{0});
    }
    void aRunForAnOlderSignInIsFollowedByOne_data()
    {
        QTest::addColumn<bool>("mayRunAfter");
        QTest::newRow("signed in again") << true;
        QTest::newRow("signed out") << false;
    }

    void retriesBackOffUpToTenMinutes()
    {
        Engine engine;
        auto timers = std::make_shared<FakeTimers>();
        SyncScheduler scheduler(engine.hooks(), timers);
        // The wait doubles from 30 s; after 480 s it would be 960 s, which the limit cuts to 600
        // s. The runs in between all finish, yet the wait keeps growing: only resetRetry() starts
        // it over.
        const QList<int> delays{30'000, 60'000, 120'000, 240'000, 480'000, 600'000, 600'000};
        for (int delay : delays) {
            const qsizetype before = engine.runs.size();
            scheduler.scheduleRetry();
            timers->advance(delay - 1);
            QCOMPARE(engine.runs.size(), before);
            timers->advance(1);
            drainPostedEvents();
            QCOMPARE(engine.runs.size(), before + 1);
        }
        scheduler.resetRetry();
        scheduler.scheduleRetry();
        // Without the reset the wait would be 600 s and no run would have started by now.
        timers->advance(SyncScheduler::kRetryFirstMs);
        drainPostedEvents();
        QCOMPARE(engine.runs.size(), delays.size() + 1);
    }

    void nothingStartsWhenNoRunMay()
    {
        Engine engine;
        auto timers = std::make_shared<FakeTimers>();
        SyncScheduler scheduler(engine.hooks(), timers);
        scheduler.storeChanged();
        scheduler.scheduleRetry();
        // The debounce and the retry have separate timers, and stopAll() must cancel both.
        QCOMPARE(timers->activeCount(), 2);
        scheduler.stopAll();  // a wipe begins
        QCOMPARE(timers->activeCount(), 0);

        engine.mayRun = false;
        bool done = false;
        startSync(scheduler, &done);
        // A refused syncNow() completes at once instead of leaving its caller waiting.
        QVERIFY(done);
        scheduler.storeChanged();
        scheduler.scheduleRetry();
        QCOMPARE(timers->activeCount(), 0);
        timers->advance(SyncScheduler::kRetryMaxMs);
        drainPostedEvents();
        QVERIFY(engine.runs.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstSyncScheduler)
#include "tst_sync_scheduler.moc"
