/*
 * Tests three small services: the cached availability check for the more apps page, the tracker of
 * page transitions and the setup bridge on the desktop. Time, probe answers and frames are driven
 * by hand, so a test can stop between two steps and look at the state there. The availability
 * tests use a real file to show what a second service instance finds, and the real HEAD probe runs
 * against the loopback HTTPS server.
 */
#include "platform/setup_bridge.h"
#include "services/more_apps_availability.h"
#include "services/prompt_navigation.h"

#include "embedder/binary_messenger.h"
#include "foundation/file_storage.h"
#include "l10n/lang.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/test_env.h"

#include "loopback_https_server.h"

#include <QFile>
#include <QUrlQuery>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <coroutine>

using Json = nlohmann::ordered_json;

namespace {

// A probe whose answers the test hands out one by one.
struct ScriptedProbe {
    // Filled as soon as a probe starts, before it suspends, so its size counts probes whether or
    // not they were answered.
    QList<QUrl> asked;
    QList<std::coroutine_handle<>> waiting;
    // Read when a probe resumes, not when it starts, so it can still be changed while probes wait.
    bool answer = true;

    // Awaiting this always suspends and parks the coroutine in the probe's list; it goes on only
    // when releaseAll() resumes it.
    struct Wait {
        ScriptedProbe *probe;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { probe->waiting << h; }
        void await_resume() const noexcept {}
    };
    // Static with a pointer parameter so that the coroutine frame holds what it needs; a coroutine
    // lambda would depend on its closure staying alive across the suspension.
    static QCoro::Task<bool> run(ScriptedProbe *probe, QUrl url)
    {
        probe->asked << url;
        Wait wait{probe};
        co_await wait;
        co_return probe->answer;
    }
    MoreAppsAvailability::Probe function()
    {
        return [this](QUrl url) { return run(this, url); };
    }
    void releaseAll()
    {
        // The list is copied and emptied first because a resumed coroutine may start another
        // probe, which would add to it during the loop. Such a probe waits for the next call, and
        // no handle is resumed twice.
        const auto handles = waiting;
        waiting.clear();
        for (auto h : handles)
            h.resume();
    }
};

}  // namespace

class TestSmallServices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void moreAppsSharesOneProbeAndCaches()
    {
        TestEnv env;
        auto clock = std::make_shared<FakeClock>();
        auto storage = std::make_shared<FileStorage>("more_apps_availability_v1.json");
        ScriptedProbe probe;
        MoreAppsAvailability service(storage, clock, probe.function());
        const QUrl page("https://example.org/apps?from=linux&lang=en");

        // Both calls are made before any answer is released, so the second has to join the probe
        // of the first.
        auto first = service.ready(page);
        auto second = service.ready(page);
        // Spins the event loop until the probe is parked, since it may not have started when
        // ready() returns.
        QTRY_COMPARE(probe.waiting.size(), 1);
        probe.releaseAll();
        QVERIFY(awaitTask(std::move(first)));
        QVERIFY(awaitTask(std::move(second)));
        QCOMPARE(probe.asked.size(), 1);

        // Cached for 24 hours, in this process and the next.
        clock->advanceMs(23 * 3600'000);
        QVERIFY(awaitTask(service.ready(page)));
        // A second service on the same storage stands for the next process: it can know the answer
        // only from the file.
        MoreAppsAvailability next(storage, clock, probe.function());
        QVERIFY(awaitTask(next.ready(page)));
        QCOMPARE(probe.asked.size(), 1);
        const Json file = Json::parse(awaitTask(storage->read()).value().toStdString());
        QCOMPARE(file[page.toString().toStdString()]["ready"], Json(true));

        // Older than 24 hours, or "checked" in the future: probed again; false is cached too.
        clock->advanceMs(3600'000);
        probe.answer = false;
        auto again = next.ready(page);
        QTRY_COMPARE(probe.waiting.size(), 1);
        probe.releaseAll();
        QVERIFY(!awaitTask(std::move(again)));
        // Two hours back puts the false answer just stored in the future, so it is probed again.
        // Had it not been stored, the first answer, now 22 hours old, would have been returned as
        // true.
        clock->advanceMs(-7200'000);
        auto future = next.ready(page);
        QTRY_COMPARE(probe.waiting.size(), 1);
        probe.releaseAll();
        QVERIFY(!awaitTask(std::move(future)));
        QCOMPARE(probe.asked.size(), 3);
    }

    void moreAppsBrokenCacheIsDroppedWhole()
    {
        TestEnv env;
        auto storage = std::make_shared<FileStorage>("more_apps_availability_v1.json");
        auto clock = std::make_shared<FakeClock>();
        const QString good = "https://a.example/x";
        // The first entry is fresh and valid by itself; the text in "checked" of the second one
        // makes the whole file unusable.
        Json data{{good.toStdString(), {{"checked", clock->nowMs()}, {"ready", true}}},
                  {"https://b.example/x", {{"checked", "yesterday"}, {"ready", true}}}};
        awaitTask(storage->write(QString::fromStdString(data.dump())));
        ScriptedProbe probe;
        // The opposite of the cached value, so the result tells a new probe from a cache hit.
        probe.answer = false;
        MoreAppsAvailability service(storage, clock, probe.function());
        auto asked = service.ready(QUrl(good));
        QTRY_COMPARE(probe.waiting.size(), 1);
        probe.releaseAll();
        QVERIFY(!awaitTask(std::move(asked)));
    }

    void moreAppsUri()
    {
        // The language is process-wide state and the address is built on each call, so the order
        // of setting and calling matters. The test ends with English set.
        Lang::setCurrent(AppLang::zh);
        const QUrl zh = MoreAppsAvailability::moreAppsUri();
        Lang::setCurrent(AppLang::en);
        const QUrl en = MoreAppsAvailability::moreAppsUri();
        QCOMPARE(zh.scheme(), QString("https"));
        QCOMPARE(QUrlQuery(zh).queryItemValue("lang"), QString("zh"));
        QCOMPARE(QUrlQuery(en).queryItemValue("lang"), QString("en"));
        QCOMPARE(QUrlQuery(en).queryItemValue("from"), QString("linux"));
    }

    // The real probe: 200 is ready; a redirect is not (and is not followed).
    void headProbe()
    {
        TestCertificates certs;
        QVERIFY2(certs.make(), qPrintable(certs.error));
        qputenv("QUIPSTOW_TEST_CA_FILE", certs.caFile.toUtf8());
        LoopbackHttpsServer server(certs, [](const LoopbackHttpsServer::Request &r) {
            // The target would answer 200, so a probe that followed the redirect would report
            // ready and leave a third request.
            if (r.path == "/moved")
                return LoopbackHttpsServer::Response{301, {}, {{"Location", "/ok"}}};
            return LoopbackHttpsServer::Response{200, "body", {}};
        });
        QVERIFY(awaitTask(MoreAppsAvailability::head(QUrl(server.baseUrl() + "/ok"))));
        QVERIFY(!awaitTask(MoreAppsAvailability::head(QUrl(server.baseUrl() + "/moved"))));
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(server.requests[0].method, QByteArray("HEAD"));
        // A connection that cannot be made gives false, not an exception.
        QVERIFY(!awaitTask(MoreAppsAvailability::head(QUrl("https://127.0.0.1:1/none"))));
        qunsetenv("QUIPSTOW_TEST_CA_FILE");
    }

    void promptNavigation()
    {
        QList<std::function<void()>> frames;
        // The navigation gets a scheduler that only collects callbacks; they run when drawFrame()
        // is called.
        PromptNavigation nav([&frames](std::function<void()> fn) { frames << fn; });
        auto drawFrame = [&frames] {
            // Copied and cleared before running, so a callback scheduled during a frame waits for
            // the next one.
            const auto pending = frames;
            frames.clear();
            for (const auto &fn : pending)
                fn();
        };
        QObject home, page, dialog;
        nav.didPush(&home, nullptr, false);
        QVERIFY(!nav.transitioning());
        QCOMPARE(nav.changes(), 0);  // published only after the next frame
        drawFrame();
        QCOMPARE(nav.changes(), 1);

        nav.didPush(&page, &home, true);
        QVERIFY(nav.transitioning());
        nav.transitionFinished(&page);
        QVERIFY(!nav.transitioning());
        drawFrame();
        // The push and the end of its transition both happened before this frame and together take
        // the count from 1 to 3.
        QCOMPARE(nav.changes(), 3);

        nav.didPush(&dialog, &page, true);
        nav.transitionFinished(&dialog);
        nav.didPop(&dialog, &page, true);
        QVERIFY(nav.transitioning());  // until its exit transition has ended
        nav.transitionFinished(&dialog);
        QVERIFY(!nav.transitioning());

        {
            // Destroying an object in mid-transition has to end its transition, as no
            // transitionFinished() will come for it.
            QObject gone;
            nav.didPush(&gone, &page, true);
            QVERIFY(nav.transitioning());
        }
        QVERIFY(!nav.transitioning());
        // Owned by the test object and therefore still alive below, so it is the reset that ends
        // this transition, not a destruction.
        auto *stuck = new QObject(this);
        nav.didPush(stuck, &page, true);
        nav.didPush(&home, nullptr, false);  // a reset clears everything
        QVERIFY(!nav.transitioning());
    }

    void setupBridgeOnTheDesktop()
    {
        TestEnv env;
        BinaryMessenger::Pair pair = BinaryMessenger::createPair(this);
        SetupBridge bridge(pair.app);
        QVERIFY(!awaitTask(bridge.openAppSettings()));
        // These three have no result to check; the test is that each one completes although no
        // handler was set on the host side.
        awaitTask(bridge.openIosSettings());
        awaitTask(bridge.openImeSettings());
        awaitTask(bridge.openOverlayPermission());
        QVERIFY(!awaitTask(SetupBridge::consumeEditRequest()));
        QVERIFY(awaitTask(SetupBridge::loadSetupStatus()).manufacturer.isEmpty());
        awaitTask(SetupBridge::markSetupGuideSeen());
        QFile seen(env.appDataDir() + "/setup_seen.json");
        QVERIFY(seen.open(QIODevice::ReadOnly));
        // The exact bytes are compared, so even a change in spacing of the stored JSON fails here.
        QCOMPARE(seen.readAll(), QByteArray(R"({"seen":true})"));
    }
};

QTEST_GUILESS_MAIN(TestSmallServices)
#include "tst_small_services.moc"
