/*
 * Runs PhrasesTabPrompts without a window, with frames, clock, lifecycle and dialogs replaced by
 * fakes that move only when a test moves them. init() builds a new fixture for each test, make()
 * wires it into the object under test, and settle() draws the frames that prompts wait for. The
 * hooks passed in read and count through the fixture's own fields, so a test can change the
 * sign-in state or the unread count after construction and then call syncChanged() or
 * schedulePrompts() to have it noticed.
 */
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "screens/phrases/phrases_tab_prompts.h"
#include "support/await.h"
#include "support/fake_seams.h"
#include "support/fake_timing.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"

#include <QFile>
#include <QTest>

namespace {
// The sync engine as the tab sees it.
struct FakeEngine {
    bool signedIn = false;
    qint64 unread = 0;
};
}  // namespace

class PhrasesTabPromptsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<PhraseStore> store;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<ManualFrames> frames;
    std::unique_ptr<FakeLifecycle> lifecycle;
    std::shared_ptr<FakeClock> clock;
    FakeEngine engine;
    bool covered = false;
    int ratings = 0;
    int feedbackOpened = 0;

    // Fixture hooks overwrite the same fields in extra, so a test can add hooks such as
    // overlayPermission but can't replace askRating or the clock this way. The result holds raw
    // pointers into the fixture; tests keep it in a local, which dies before cleanup() runs.
    std::unique_ptr<PhrasesTabPrompts> make(PhrasesTabPrompts::Deps extra = {})
    {
        PhrasesTabPrompts::Deps deps = std::move(extra);
        deps.store = store.get();
        deps.dialogs = dialogs.get();
        deps.frames = frames.get();
        deps.lifecycle = lifecycle.get();
        deps.clock = clock;
        // Captures the address, not the value: setting covered later changes what an existing
        // prompts object sees. The hooks below do the same.
        bool *cover = &covered;
        deps.routeCurrent = [cover]() { return !*cover; };
        FakeEngine *e = &engine;
        deps.signedIn = [e]() { return e->signedIn; };
        deps.feedbackUnread = [e]() { return e->unread; };
        int *r = &ratings;
        deps.askRating = [r]() -> QCoro::Task<> {
            ++*r;
            co_return;
        };
        int *f = &feedbackOpened;
        deps.openFeedback = [f]() -> QCoro::Task<> {
            ++*f;
            co_return;
        };
        auto prompts = std::make_unique<PhrasesTabPrompts>(std::move(deps));
        // Gives queued start-up work a turn, as tests check promptsReady() right after make(). No
        // frame is drawn here, so ratings is still 0 until settle().
        QCoreApplication::processEvents();
        return prompts;
    }

    int replyOffers() const
    {
        int n = 0;
        // The total runs from init(), so tests compare against 1, 2, 3 rather than against the
        // offers since the last step.
        for (const auto &call : dialogs->calls())
            n += call.spec.value("key").toString() == "feedback-reply" ? 1 : 0;
        return n;
    }
    // Draws frames until nothing waits for one.
    void settle()
    {
        // A fixed five rounds; each draws a frame and then runs the events it queued, so one
        // prompt can lead to another within a single call.
        for (int i = 0; i < 5; ++i) {
            frames->drawFrame();
            QCoreApplication::processEvents();
        }
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        dialogs = std::make_unique<ScriptedDialogs>();
        frames = std::make_unique<ManualFrames>();
        lifecycle = std::make_unique<FakeLifecycle>();
        lifecycle->setState(AppLifecycle::State::resumed);
        clock = std::make_shared<FakeClock>();
        // Qt Test runs all the slots on one object, so plain fields would carry over from the
        // previous test unless reset here.
        engine = {};
        covered = false;
        ratings = 0;
        feedbackOpened = 0;
    }
    void cleanup()
    {
        // The store goes before the environment it was opened in.
        store.reset();
        env.reset();
    }

    void startUpMakesPromptsReadyAndRatesOnce()
    {
        auto prompts = make();
        QVERIFY(prompts->promptsReady());
        QVERIFY(!prompts->initialActionsRunning());
        QCOMPARE(ratings, 0);  // only after a frame
        settle();
        QCOMPARE(ratings, 1);
        QVERIFY(prompts->ratingAsked());
        // A second request after the rating was asked must leave the count at 1.
        prompts->schedulePrompts();
        settle();
        QCOMPARE(ratings, 1);
        QCOMPARE(replyOffers(), 0);  // signed out: never a reply dialog
    }

    void theFloatingWindowCheckDoesNothingOnTheDesktop()
    {
        // The launcher's own answers: no permission, so no start, no message, no file.
        auto prompts = make();
        settle();
        QVERIFY(prompts->promptsReady());
        QVERIFY(dialogs->calls().isEmpty());
        for (const char *name : {"overlay_settings.json", "bubble_style.json"})
            QVERIFY(!QFile::exists(env->appDataDir() + "/" + name));

        // Where the permission is there, the chain starts the window and leaves for the background.
        int asked = 0;
        int started = 0;
        int background = 0;
        PhrasesTabPrompts::Deps deps;
        deps.overlayPermission = [&asked]() -> QCoro::Task<bool> {
            ++asked;
            // False on the first call and true on the second, as if the permission were granted
            // while the user was away.
            co_return asked > 1;
        };
        deps.startOverlay = [&started](QObject *) -> QCoro::Task<bool> {
            ++started;
            co_return true;
        };
        deps.toBackground = [&background] { ++background; };
        auto phone = make(std::move(deps));
        QCOMPARE(asked, 1);
        QCOMPARE(started, 0);
        lifecycle->setState(AppLifecycle::State::inactive);
        // Two seconds away count as a return, which runs the check again: asked goes from 1 to 2,
        // and only then does the window start.
        clock->advanceMs(2000);
        lifecycle->setState(AppLifecycle::State::resumed);
        QTRY_COMPARE(asked, 2);
        QCOMPARE(started, 1);
        QCOMPARE(background, 1);
        QVERIFY(phone->promptsReady());
    }

    void theReplyIsOfferedOncePerRiseOfTheCount()
    {
        engine.signedIn = true;
        engine.unread = 2;
        auto prompts = make();
        dialogs->answer(false);  // "Later"
        settle();
        QCOMPARE(replyOffers(), 1);
        QCOMPARE(feedbackOpened, 0);
        QCOMPARE(dialogs->last().spec.value("title").toString(), QString("New reply"));

        // The count is still 2, which was already offered, so nothing new appears.
        prompts->syncChanged();
        settle();
        QCOMPARE(replyOffers(), 1);

        engine.unread = 3;
        dialogs->answer(true);  // "View"
        prompts->syncChanged();
        settle();
        QCOMPARE(replyOffers(), 2);
        QCOMPARE(feedbackOpened, 1);

        // Falling to 0 lowers the remembered count at once, without a frame. If it stayed at 3,
        // the next count of 1 would not be a rise and no third offer would come.
        engine.unread = 0;
        prompts->syncChanged();
        QCOMPARE(prompts->seenFeedbackUnread(), 0);
        engine.unread = 1;
        dialogs->answer(false);
        prompts->syncChanged();
        settle();
        QCOMPARE(replyOffers(), 3);
    }

    void noPromptCoversAnotherScreen()
    {
        engine.signedIn = true;
        engine.unread = 1;
        covered = true;  // the editor is open
        auto prompts = make();
        settle();
        QCOMPARE(replyOffers(), 0);
        QCOMPARE(ratings, 0);

        covered = false;  // it closed; the navigation change schedules the prompts
        dialogs->answer(false);
        // Nothing signals a change of covered, so the prompts must be scheduled by hand. Both
        // held-back prompts then appear, once each.
        prompts->schedulePrompts();
        settle();
        QCOMPARE(replyOffers(), 1);
        QCOMPARE(ratings, 1);
    }

    // X11 reports every focus change as inactive and active again: only a real absence counts.
    void aRealReturnReloadsTheLibraryAndFocusFlickerDoesNot()
    {
        auto prompts = make();
        settle();
        lifecycle->setState(AppLifecycle::State::inactive);
        // 200 ms is flicker and leaves returns() at 0; the 5000 ms absence below raises it to 1.
        clock->advanceMs(200);
        lifecycle->setState(AppLifecycle::State::resumed);
        QCOMPARE(prompts->returns(), 0);

        // Another process changed the library meanwhile.
        QFile file(env->appDataDir() + "/phrases.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"groups":[{"id":"g1","name":"From elsewhere"}],"phrases":[]})");
        // Closed before the return, so that the reload finds the whole text on disk.
        file.close();
        lifecycle->setState(AppLifecycle::State::inactive);
        clock->advanceMs(5000);
        lifecycle->setState(AppLifecycle::State::resumed);
        QCOMPARE(prompts->returns(), 1);
        // The return is counted immediately but the reload finishes later, hence the retrying
        // check.
        QTRY_COMPARE(store->groups().size(), 1);
        QCOMPARE(store->groups().first().name(), QString("From elsewhere"));
        QTRY_VERIFY(prompts->promptsReady());
        settle();
        QCOMPARE(ratings, 1);  // once per state, also across returns
    }

    void theStartUpChainRunsOneAtATimeAndHandlesAnEditRequest()
    {
        auto held = std::make_shared<DialogAnswer>();
        QStringList handled;
        int consumed = 0;
        PhrasesTabPrompts::Deps deps;
        deps.consumeEditRequest = [held, &consumed]() -> QCoro::Task<std::optional<QString>> {
            ++consumed;
            // Suspends the start-up chain until the test resolves held. A coroutine lambda reads
            // its captures from the closure, so the closure must outlive this wait.
            const QVariant v = co_await awaitAnswer(held);
            co_return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
        };
        deps.handleEditRequest = [&handled](const QString &r) { handled << r; };
        auto prompts = make(std::move(deps));
        QVERIFY(prompts->initialActionsRunning());
        QVERIFY(!prompts->promptsReady());
        // Were this call to wait for the running chain, the test would hang here, since held is
        // resolved only further down.
        awaitTask(prompts->initialActions());  // returns at once: one chain at a time
        QCOMPARE(consumed, 1);
        settle();
        QCOMPARE(ratings, 0);  // no prompt while the chain runs

        held->resolve(QString("manage"));
        QTRY_VERIFY(prompts->promptsReady());
        QCOMPARE(handled, QStringList{"manage"});
        settle();
        QCOMPARE(ratings, 1);
    }
};

// No GUI application is needed, because frames and dialogs are fakes; a core application still
// supplies the event loop.
QTEST_GUILESS_MAIN(PhrasesTabPromptsTest)
#include "tst_phrases_tab_prompts.moc"
