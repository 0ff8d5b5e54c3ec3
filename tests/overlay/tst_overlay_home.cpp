// The floating window's states through a fake native side and fake timers: the geometry, the
// answers to the native side's messages, expanding, collapsing, the handle's poll, and the
// stores it opens on the main window's files.
#include "data/library_store.h"
#include "overlay/overlay_stores.h"
#include "overlay_harness.h"

#include <QPromise>
#include <QtTest>

#include <qcoro/qcorofuture.h>

using Json = nlohmann::ordered_json;

class TstOverlayHome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The notices are compared as English text, so the language is fixed before the first test.
    void initTestCase() { Lang::setCurrent(AppLang::en); }
    void panelHeights_data();
    void panelHeights();
    void handleTops_data();
    void handleTops();
    void handleWindowFollowsThickness_data();
    void handleWindowFollowsThickness();
    void healthWhileExpanded();
    void healthIsNotHeldByAFailedShow();
    void healthWaitsAtMostTwoSecondsForAShow();
    void dragEndChoosesTheSide_data();
    void dragEndChoosesTheSide();
    void pollSnapsAfterTwoEqualPositions();
    void pollDoesNothingWhileTheHandleIsHeld();
    void reloadBeforeReadyIsIgnored();
    void storedOrderReplacesTheInitialOne();
    void theNewerStoreReloadWins();
    void lostGroupFallsBackToTheFirst();
    void unreadablePhrasesStillLetTheWindowAnswer();
    void libraryIndexIsNeverWritten();
    void secondTapWhileActivatingIsIgnored();
    void failedExpandShowsThePanelWithANotice();
    void expandPinsAgainWhileExpanded();
    void collapseClosesPopupsAndSizesAgain();
};

void TstOverlayHome::panelHeights_data()
{
    QTest::addColumn<double>("screen");
    QTest::addColumn<double>("statusBar");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("height");
    // The height is the screen times the ratio, kept within two bounds. A ratio of 0.2 gives 160
    // and is raised to 260; a ratio of 1.0 gives 800 and is cut to 800 - 24 = 776. On the small
    // screen the bounds conflict, and the cut to 250 - 20 = 230 wins over the minimum.
    QTest::newRow("half") << 800.0 << 24.0 << 0.5 << 400.0;
    QTest::newRow("raised to 260") << 800.0 << 24.0 << 0.2 << 260.0;
    QTest::newRow("below the status bar") << 800.0 << 24.0 << 1.0 << 776.0;
    QTest::newRow("small screen") << 250.0 << 20.0 << 0.5 << 230.0;
}

void TstOverlayHome::panelHeights()
{
    QFETCH(double, screen);
    QFETCH(double, statusBar);
    QFETCH(double, ratio);
    QFETCH(double, height);
    QCOMPARE(overlayPanelHeight(screen, statusBar, ratio), height);
}

void TstOverlayHome::handleTops_data()
{
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("screen");
    QTest::addColumn<double>("top");
    // The last argument of the call, 24, is the upper limit: a y of 10 is pushed down to it. The
    // lower limit in the third row is 468, which is 172 above the bottom of 640. On a screen of
    // 150 that distance would leave -22, so 24 wins.
    QTest::newRow("under the status bar") << 10.0 << 640.0 << 24.0;
    QTest::newRow("inside") << 300.0 << 640.0 << 300.0;
    QTest::newRow("too low") << 500.0 << 640.0 << 468.0;
    QTest::newRow("no room") << 300.0 << 150.0 << 24.0;
}

void TstOverlayHome::handleTops()
{
    QFETCH(double, y);
    QFETCH(double, screen);
    QFETCH(double, top);
    QCOMPARE(overlayClampBubbleY(y, screen, 24), top);
}

void TstOverlayHome::handleWindowFollowsThickness_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<int>("width");
    // An empty style means that no file is written, so this row covers the default.
    QTest::newRow("thin") << QByteArray() << 14;
    QTest::newRow("medium") << QByteArray(R"({"thickness":"medium"})") << 20;
    QTest::newRow("thick") << QByteArray(R"({"thickness":"thick"})") << 32;
}

void TstOverlayHome::handleWindowFollowsThickness()
{
    QFETCH(QByteArray, style);
    QFETCH(int, width);
    OverlayHarness w;
    // The file must exist before the start, since the size is checked right after it.
    if (!style.isEmpty())
        w.writeData("bubble_style.json", style);
    QVERIFY(w.start());
    QCOMPARE(w.home->collapsedWindowSize(), QSize(width, 92));
    w.collapse();
    // A new style reaches the handle at the next poll.
    const bool thick = width == 32;
    // Each row switches to another thickness, so that a change can be seen: 14 and 20 go to 32,
    // and 32 goes to 20. The last case uses the other key, where "thin" set to false is read as
    // medium.
    w.writeData("bubble_style.json", thick ? R"({"thin":false})" : R"({"thickness":"thick"})");
    // Polls run on the fake timers, 400 ms apart, so no real time has to pass.
    w.advance(400);
    QTRY_COMPARE(w.home->collapsedWindowSize(), QSize(thick ? 20 : 32, 92));
    QTRY_VERIFY(w.bridge.methods().contains("handleStyle"));
}

void TstOverlayHome::healthWhileExpanded()
{
    OverlayHarness w;
    QVERIFY(w.start());
    QCOMPARE(w.home->statusBarInset(), 24.0);
    // Drops the calls made during the start; the exact list of methods below depends on it.
    w.bridge.clear();
    // The check has two answers: the immediate echo, and "healthy:42" as a message of its own once
    // the native calls are through.
    QCOMPARE(w.bridge.deliver("health:42"), Json("health:42"));
    QTRY_COMPARE(w.bridge.sent, QList<Json>{Json("healthy:42")});
    // When expanded, handle mode is switched off first, then the window gets its panel size and
    // the flag that lets it take focus.
    QCOMPARE(w.bridge.methods(), (QStringList{"handleMode", "resizeOverlay", "updateFlag"}));
    QCOMPARE(w.bridge.calls[0].arguments, Value(false));
    QCOMPARE(w.bridge.calls[1].arguments["width"], Value(360));
    QCOMPARE(w.bridge.calls[1].arguments["height"], Value(320));
    QCOMPARE(w.bridge.calls[2].arguments["flag"], Value("focusPointer"));

    // Collapsed in the clipboard mode: the handle's size, the plain flag, style and mode.
    w.home->setMode(3);
    w.collapse();
    w.bridge.deliver("health:43");
    QTRY_COMPARE(w.bridge.sent.size(), 1);
    // When collapsed the order is different: size and flag come first, and handle mode is switched
    // on last, after the style.
    QCOMPARE(w.bridge.methods(), (QStringList{"resizeOverlay", "updateFlag", "handleStyle", "handleMode"}));
    QCOMPARE(w.bridge.calls[0].arguments["width"], Value(14));
    QCOMPARE(w.bridge.calls[1].arguments["flag"], Value("defaultFlag"));
    QCOMPARE(w.bridge.calls[3].arguments, Value(true));
}

void TstOverlayHome::healthIsNotHeldByAFailedShow()
{
    OverlayHarness w;
    QVERIFY(w.start());
    // Makes the show end in an error. A health check waits for a running show, so a failed one
    // must not be left marked as running.
    w.bridge.failing.insert("handleMode");
    w.bridge.deliver("show:expanded");
    QTRY_VERIFY(w.bridge.methods().contains("handleMode"));
    // Lets the failure work its way through before the fault is removed; otherwise the health
    // check below could still run into it.
    w.settle();
    w.bridge.failing.clear();
    w.bridge.clear();
    w.bridge.deliver("health:7");
    QTRY_COMPARE(w.bridge.sent, QList<Json>{Json("healthy:7")});
}

void TstOverlayHome::healthWaitsAtMostTwoSecondsForAShow()
{
    OverlayHarness w;
    QVERIFY(w.start());
    // A held call gets no answer, which keeps the show in progress for as long as the test wants.
    w.bridge.held.insert("handleMode");
    w.bridge.deliver("show:expanded");
    QTRY_COMPARE(w.bridge.heldCount(), 1);
    // Later calls are answered again, but the one already held stays open until release() further
    // down.
    w.bridge.held.clear();
    w.bridge.deliver("health:8");
    // The fake clock stands at 1.9 s here, just inside the limit; the next 200 ms take it to 2.1 s
    // and past it.
    w.advance(1900);
    QVERIFY(w.bridge.sent.isEmpty());
    // Set between the two steps, because the log line is expected in the second one.
    QTest::ignoreMessage(QtInfoMsg, "[VelmoraOverlay] health failed: timed out after 2 s");
    w.advance(200);
    QVERIFY(w.bridge.sent.isEmpty());
    w.bridge.release("handleMode");
    w.settle();
    // Once the show finished, the next check is answered at once.
    w.bridge.deliver("health:9");
    // The list holds "healthy:9" alone, so the check that timed out was not answered late after
    // the show was released.
    QTRY_COMPARE(w.bridge.sent, QList<Json>{Json("healthy:9")});
}

void TstOverlayHome::dragEndChoosesTheSide_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<bool>("onLeft");
    // The handle's middle decides. A thin handle is 14 wide, so 150 gives 157, left of the middle
    // at 180; 180 gives 187 and goes right.
    QTest::newRow("150 + 7 < 180: left") << 150.0 << true;
    QTest::newRow("180: right") << 180.0 << false;
}

void TstOverlayHome::dragEndChoosesTheSide()
{
    QFETCH(double, x);
    QFETCH(bool, onLeft);
    OverlayHarness w;
    QVERIFY(w.start());
    w.collapse();
    // The y of 10 lies under the status bar and is stored as 24, by the same limit as in
    // handleTops.
    w.bridge.deliver({{"type", "velmoraHandleGesture"}, {"phase", "end"}, {"dragged", true}, {"x", x}, {"y", 10}});
    QCOMPARE(w.home->settings().bubbleOnLeft, onLeft);
    QCOMPARE(w.home->settings().bubbleY, 24.0);
    // Compares the start of the file: these two keys come first, with y written as a double.
    // Whatever settings follow are left open.
    const QByteArray expected = QByteArray("{\"bubbleOnLeft\":") + (onLeft ? "true" : "false") + ",\"bubbleY\":24.0,";
    QTRY_VERIFY2(w.readData("overlay_settings.json").startsWith(expected), w.readData("overlay_settings.json"));
    // A drag that did not move ("dragged" not true) changes nothing.
    w.bridge.deliver({{"type", "velmoraHandleGesture"}, {"phase", "end"}, {"dragged", false}, {"x", 300}, {"y", 400}});
    QCOMPARE(w.home->settings().bubbleY, 24.0);
}

void TstOverlayHome::pollSnapsAfterTwoEqualPositions()
{
    OverlayHarness w;
    QVERIFY(w.start());
    w.collapse();
    // Away from both edges, with the middle at 107, so the nearer side is the left one.
    w.bridge.window = {100, 300};
    // Each poll reads the handle style from its file first.
    w.advance(400);
    // The first poll has nothing to compare with and just remembers the position. The second finds
    // the same one, takes the window to be at rest and moves it to the edge.
    QTRY_COMPARE(w.bridge.argumentsOf("getOverlayPosition").size(), 1);
    QVERIFY(w.bridge.argumentsOf("moveOverlay").isEmpty());
    w.advance(400);
    QTRY_COMPARE(w.bridge.argumentsOf("moveOverlay").size(), 1);
    // Only x changes: 300 is already within the limits for y.
    QCOMPARE(w.bridge.argumentsOf("moveOverlay").first(),
             Value(Value::Map{{Value("x"), Value(0)}, {Value("y"), Value(300)}}));
    QVERIFY(w.home->bubbleOnLeft());
    QTRY_VERIFY(w.readData("overlay_settings.json").startsWith("{\"bubbleOnLeft\":true,\"bubbleY\":300.0"));
    // At rest at the edge: polls move nothing more.
    for (int i = 0; i < 3; ++i) {
        // Waits for each poll to ask for the position before going on. The file read in front of
        // it takes real time, so without the wait the final count could be checked too early.
        const int polls = int(w.bridge.argumentsOf("getOverlayPosition").size());
        w.advance(400);
        QTRY_VERIFY(w.bridge.argumentsOf("getOverlayPosition").size() > polls);
    }
    QCOMPARE(w.bridge.argumentsOf("moveOverlay").size(), 1);
}

void TstOverlayHome::pollDoesNothingWhileTheHandleIsHeld()
{
    OverlayHarness w;
    QVERIFY(w.start());
    w.collapse();
    w.bridge.deliver({{"type", "velmoraHandleGesture"}, {"phase", "down"}});
    // Long enough for three polls, none of which may ask for the position while a finger is down.
    w.advance(1200);
    drainPostedEvents();
    QVERIFY(w.bridge.argumentsOf("getOverlayPosition").isEmpty());
    // Let go without a drag: the polls go on.
    w.bridge.deliver({{"type", "velmoraHandleGesture"}, {"phase", "end"}, {"dragged", false}});
    w.advance(400);
    QTRY_COMPARE(w.bridge.argumentsOf("getOverlayPosition").size(), 1);
}

void TstOverlayHome::reloadBeforeReadyIsIgnored()
{
    OverlayHarness w;
    int opens = 0;
    OverlayHomeState::Deps deps = w.deps();
    FakeOverlayBridge *bridge = &w.bridge;
    // Counting the openings shows whether a reload took place. This lambda is no coroutine: the
    // message is delivered as soon as it is called, before the store begins to open.
    deps.openPhraseStore = [&opens, bridge]() {
        // The first opening is the start's: the window is not ready yet.
        if (++opens == 1)
            bridge->deliver("reload:data");
        return openOverlayPhraseStore();
    };
    w.home = std::make_unique<OverlayHomeState>(std::move(deps));
    QTRY_VERIFY(w.home->ready());
    // Gives a reload that was wrongly queued the time to show up in the count.
    w.settle();
    QCOMPARE(opens, 1);
    w.bridge.deliver("reload:data");
    QTRY_COMPARE(opens, 2);
}

void TstOverlayHome::storedOrderReplacesTheInitialOne()
{
    OverlayHarness w;
    // Holds back the stored order so that the initial one can be seen while the rest of the start
    // goes on.
    w.clipboard.held.insert("getOrder");
    w.home = std::make_unique<OverlayHomeState>(w.deps());
    QTRY_VERIFY(w.languageLoads > 0);
    // The initial order has seven tabs; the stored one that replaces it has four.
    QCOMPARE(w.home->tabOrder(), (QList<int>{0, 1, 2, 3, 5, 4, 6}));
    w.clipboard.held.clear();
    w.clipboard.release("getOrder");
    QTRY_COMPARE(w.home->tabOrder(), (QList<int>{0, 1, 2, 3}));
    const int loads = w.languageLoads;
    w.clipboard.order = {3, 2, 1, 0};
    // A one-second tick reads the order again and loads the language once more, so changes made
    // elsewhere are picked up without a reload message.
    w.advance(1000);
    QCOMPARE(w.home->tabOrder(), (QList<int>{3, 2, 1, 0}));
    QCOMPARE(w.languageLoads, loads + 1);
}

void TstOverlayHome::theNewerStoreReloadWins()
{
    OverlayHarness w;
    OverlayHarness::seed();
    // Keeps one opening of the store waiting until finish() is called.
    QPromise<void> gate;
    gate.start();
    bool holdNext = false;
    OverlayHomeState::Deps deps = w.deps();
    QFuture<void> opened = gate.future();
    deps.openPhraseStore = [&holdNext, opened]() -> QCoro::Task<std::unique_ptr<PhraseStore>> {
        // The exchange clears the flag as it reads it, so exactly one opening waits and the next
        // goes straight through.
        if (std::exchange(holdNext, false)) {
            QFuture<void> waiting = opened;
            co_await waiting;
        }
        std::unique_ptr<PhraseStore> store = co_await openOverlayPhraseStore();
        co_return store;
    };
    QVERIFY(w.start(std::move(deps)));
    holdNext = true;
    bool olderDone = false;
    // The task starts at once and stops at the gate, so it is the older reload. It takes pointers
    // as parameters because those are copied into the coroutine; captures would be gone with the
    // temporary lambda.
    auto older = [](OverlayHomeState *home, bool *done) -> QCoro::Task<> {
        co_await home->reloadStore();
        *done = true;
    }(w.home.get(), &olderDone);
    awaitTask(w.home->reloadStore());
    // The second reload has finished first and its store is in place. When the older one ends, its
    // store has to be thrown away, so the pointer must stay the same.
    PhraseStore *newer = w.home->store();
    QVERIFY(newer);
    gate.finish();
    QTRY_VERIFY(olderDone);
    QCOMPARE(w.home->store(), newer);
}

void TstOverlayHome::lostGroupFallsBackToTheFirst()
{
    {
        OverlayHarness w;
        const OverlayHarness::Seeded s = OverlayHarness::seed();
        // The stored group no longer exists. With groups present the first one takes its place; in
        // the block below there are none, and the id is cleared instead of kept.
        w.writeData("overlay_settings.json", R"({"groupId":"gone"})");
        QVERIFY(w.start());
        QCOMPARE(w.home->settings().groupId, std::optional<QString>(s.a));
    }
    {
        OverlayHarness w;
        w.writeData("overlay_settings.json", R"({"groupId":"gone"})");
        QVERIFY(w.start());
        QCOMPARE(w.home->settings().groupId, std::nullopt);
    }
}

void TstOverlayHome::unreadablePhrasesStillLetTheWindowAnswer()
{
    OverlayHarness w;
    w.writeData("phrases.json", "{");
    QVERIFY(w.start());
    QCOMPARE(w.home->notice(), QStringLiteral("Could not read your phrases. Go back to the app to check them."));
    // The broken file is left as it was, so what the user had in it is not overwritten by an empty
    // store.
    QCOMPARE(w.readData("phrases.json"), QByteArray("{"));
    w.bridge.deliver("health:1");
    QTRY_COMPARE(w.bridge.sent, QList<Json>{Json("healthy:1")});
    // The notice goes away by itself within four seconds.
    w.advance(4000);
    QCOMPARE(w.home->notice(), QString());
}

void TstOverlayHome::libraryIndexIsNeverWritten()
{
    OverlayHarness w;
    // An index of an older release: opening it would write it back normalised.
    const QByteArray index = R"({"groups":[{"id":"g1","name":"Pics"}],"items":[]})";
    w.writeData("image_library.json", index);
    QVERIFY(w.start());
    // Shows that the index really was read, so the unchanged file below is not due to it being
    // skipped.
    QCOMPARE(w.home->imageGroupId(), std::optional<QString>("g1"));
    awaitTask(w.home->reloadStore());
    QCOMPARE(w.readData("image_library.json"), index);
    // Reading a library that has no index yet must not create one either.
    QVERIFY(!QFile::exists(w.env.appDataDir() + "/doc_library.json"));
}

void TstOverlayHome::secondTapWhileActivatingIsIgnored()
{
    OverlayHarness w;
    QVERIFY(w.start());
    w.collapse();
    // Stops the first activation at its first native call, so the next taps arrive while it is
    // running.
    w.bridge.held.insert("handleMode");
    const Json tap = {{"type", "velmoraHandleGesture"}, {"phase", "tap"}};
    w.bridge.deliver(tap);
    QTRY_COMPARE(w.bridge.heldCount(), 1);
    w.home->activate();
    w.bridge.deliver(tap);
    w.settle();
    // A second activation would have made a handleMode call of its own and raised this to 2.
    QCOMPARE(w.bridge.heldCount(), 1);
    w.bridge.held.clear();
    w.bridge.release("handleMode");
    QTRY_COMPARE(w.bridge.argumentsOf("updateFlag").size(), 1);
    QVERIFY(w.home->expanded());
    QCOMPARE(w.bridge.argumentsOf("resizeOverlay").size(), 1);
    // A tap while expanded is ignored as well.
    w.bridge.deliver(tap);
    w.settle();
    QCOMPARE(w.bridge.argumentsOf("resizeOverlay").size(), 1);
}

void TstOverlayHome::failedExpandShowsThePanelWithANotice()
{
    OverlayHarness w;
    QVERIFY(w.start());
    w.collapse();
    w.bridge.failing.insert("resizeOverlay");
    w.bridge.deliver({{"type", "velmoraHandleGesture"}, {"phase", "tap"}});
    QTRY_VERIFY(w.home->expanded());
    // The panel opens in spite of the failed resize, so the user gets to see the notice and the
    // way to the settings.
    QTRY_COMPARE(w.home->notice(),
                 QStringLiteral("Could not expand. Tap Settings to check floating-window permissions."));
    // The next tap on the (native) handle would activate again: nothing is left running.
    w.bridge.failing.clear();
    // A tap counts only while collapsed, so the panel has to be closed before the next activation
    // can be tried.
    awaitTask(w.home->minimize());
    w.bridge.clear();
    w.bridge.deliver({{"type", "velmoraHandleGesture"}, {"phase", "tap"}});
    QTRY_VERIFY(w.bridge.methods().contains("resizeOverlay"));
}

void TstOverlayHome::expandPinsAgainWhileExpanded()
{
    OverlayHarness w;
    QVERIFY(w.start());
    w.collapse();
    // Counts the moves to the panel's place, x 0 and y 24 just below the status bar. Moves to
    // other places are left out.
    auto pins = [&w] {
        int n = 0;
        for (const Value &v : w.bridge.argumentsOf("moveOverlay"))
            n += v == Value(Value::Map{{Value("x"), Value(0)}, {Value("y"), Value(24)}});
        return n;
    };
    w.bridge.deliver({{"type", "velmoraHandleGesture"}, {"phase", "tap"}});
    QTRY_COMPARE(pins(), 1);
    // The move is repeated at 150 ms and again at 150 + 250 = 400 ms after expanding.
    w.advance(150);
    QCOMPARE(pins(), 2);
    w.advance(250);
    QCOMPARE(pins(), 3);
    awaitTask(w.home->minimize());
    // Collapsing ends the repeats: a late one would pull the handle to the panel's place.
    w.advance(1200);
    QCOMPARE(pins(), 3);
}

void TstOverlayHome::collapseClosesPopupsAndSizesAgain()
{
    OverlayHarness w;
    QVERIFY(w.start());
    w.observer.attach();
    QObject menu;
    int closed = 0;
    // The menu object is just the key for the popup; the callback is what closes it, and it must
    // run once.
    w.observer.didPush(&menu, [&closed] { ++closed; });
    w.collapse();
    QCOMPARE(closed, 1);
    QVERIFY(!w.home->expanded());
    // The second sizing comes later than 800 ms and no later than 900 ms after the collapse, and
    // uses the thin handle's width of 14.
    w.advance(800);
    QVERIFY(w.bridge.argumentsOf("resizeOverlay").isEmpty());
    w.advance(100);
    QCOMPARE(w.bridge.argumentsOf("resizeOverlay").size(), 1);
    QCOMPARE(w.bridge.argumentsOf("resizeOverlay").first()["width"], Value(14));
    QVERIFY(w.bridge.methods().contains("handleStyle"));
}

QTEST_MAIN(TstOverlayHome)
#include "tst_overlay_home.moc"
