/*
 * Checks how AppUpdateService compares versions, when it asks for the newest one, what it stores
 * and when the unread mark goes away. Most tests inject a fake clock, a storage held in memory and
 * a fetch coroutine with a fixed answer, then read the stored JSON back to see what a check left
 * behind. The last two use real HTTPS against the loopback server, which depends on the CA that
 * initTestCase() creates and announces through an environment variable.
 */
#include "services/app_update_service.h"
#include "services/sync_http_client.h"

#include "foundation/file_storage.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/memory_storage.h"
#include "support/test_env.h"

#include "loopback_https_server.h"

#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {
// Storage that was never written reads as an empty object, so contains() works on it without a
// special case.
Json stateOf(const MemoryStorage &s) { return Json::parse(s.text.value_or("{}").toStdString()); }
}  // namespace

// The certificates are a member because their temporary directory has to last for the whole run:
// the environment variable and each loopback server refer to files in it.
class TestAppUpdate : public QObject {
    Q_OBJECT
    TestCertificates m_certs;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_certs.make(), qPrintable(m_certs.error));
        qputenv("QUIPSTOW_TEST_CA_FILE", m_certs.caFile.toUtf8());
    }

    // The rows place the running version at 1.2.5. A suffix after "+" does not count, and a
    // version that is not three plain numbers is never newer, even where its numbers look higher,
    // as in v1.3.0 or 1.3.
    void isNewer_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch") << "1.2.6" << true;
        QTest::newRow("build suffix on newer") << "1.3.0+7" << true;
        QTest::newRow("build suffix only") << "1.2.5+9" << false;
        QTest::newRow("same") << "1.2.5" << false;
        QTest::newRow("older") << "1.2.4" << false;
        // Parts compare as numbers: 10 is above 2, although as text "1.10.0" sorts before "1.2.5".
        QTest::newRow("numeric parts") << "1.10.0" << true;
        QTest::newRow("leading letter") << "v1.3.0" << false;
        QTest::newRow("two parts") << "1.3" << false;
        // The last part is too large for a 64-bit integer and still has to count as higher than 5,
        // not as an error or as zero.
        QTest::newRow("huge part") << "1.2.99999999999999999999999" << true;
    }
    void isNewer()
    {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        QCOMPARE(AppUpdateService::isNewer(version), newer);
        // With two arguments the candidate comes first and the version to beat second.
        QVERIFY(AppUpdateService::isNewer("1.10.0", "1.9.9"));
    }

    // The cached entry shows at once; no request within 24 hours; a clock set back lets it run.
    void checkOncePerDay()
    {
        auto storage = std::make_shared<MemoryStorage>();
        auto clock = std::make_shared<FakeClock>();
        const qint64 now = clock->nowMs();
        // The stored check is one hour old and its entry is newer than 1.2.5, so the first check()
        // can offer 1.2.6 without a fetch.
        storage->text =
            QString::fromStdString(Json{{"platform", "linux"},
                                        {"checkedAt", now - 3600'000},
                                        {"entry", {{"version", "1.2.6"}, {"url", "https://example.org/get"}}}}
                                       .dump());
        int fetches = 0;
        AppUpdateService service(
            storage, clock,
            [&fetches]() -> QCoro::Task<Json> {
                ++fetches;
                co_return Json{{"linux", {{"version", "1.2.7"}, {"url", "https://example.org/new"}}}};
            },
            nullptr);
        awaitTask(service.check());
        QCOMPARE(fetches, 0);
        QCOMPARE(service.latestVersion().value_or(""), QString("1.2.6"));
        QVERIFY(service.hasUnreadUpdate());

        // One hour plus 23 makes the stored check exactly 24 hours old, which is already enough
        // for a new request.
        clock->advanceMs(23 * 3600'000);
        awaitTask(service.check());
        QCOMPARE(fetches, 1);
        QCOMPARE(service.latestVersion().value_or(""), QString("1.2.7"));
        const Json state = stateOf(*storage);
        QCOMPARE(state["checkedAt"].get<qint64>(), clock->nowMs());
        QCOMPARE(state["entry"]["url"].get<std::string>(), std::string("https://example.org/new"));

        // A "checkedAt" in the future does not block.
        Json future = state;
        // One day ahead of the clock. If only the age were compared, a negative age would count as
        // recent and hold back requests until the clock caught up.
        future["checkedAt"] = clock->nowMs() + 86'400'000;
        storage->text = QString::fromStdString(future.dump());
        awaitTask(service.check());
        QCOMPARE(fetches, 2);
    }

    // Only the "checkedAt" is stored when the answer is unusable; a state of another platform is
    // not used.
    void unusableAnswers()
    {
        auto storage = std::make_shared<MemoryStorage>();
        // This state belongs to macos, so neither its entry nor its "seen" version may carry over
        // to linux.
        storage->text =
            QString::fromStdString(Json{{"platform", "macos"},
                                        {"checkedAt", 1},
                                        {"seen", "9.9.9"},
                                        {"entry", {{"version", "1.2.6"}, {"url", "https://example.org/get"}}}}
                                       .dump());
        auto clock = std::make_shared<FakeClock>();
        // The fetch lambda refers to this variable, so assigning a new value below changes what
        // the next check receives.
        Json answer = Json{{"linux", {{"version", "1.2.6"}, {"url", "http://example.org/plain"}}}};
        AppUpdateService service(
            storage, clock, [&answer]() -> QCoro::Task<Json> { co_return answer; }, nullptr);
        awaitTask(service.check());
        QVERIFY(!service.latestVersion());  // an http address is never offered
        QCOMPARE(QString::fromStdString(stateOf(*storage)["platform"].get<std::string>()), QString("linux"));
        QVERIFY(!stateOf(*storage).contains("seen"));

        // Now the address is https, but the document has no linux entry, and another platform's
        // entry is no substitute.
        answer = Json{{"macos", {{"version", "1.2.6"}, {"url", "https://example.org/get"}}}};
        // The unusable answer above still counted as a check, so a full day has to pass before the
        // service asks again.
        clock->advanceMs(86'400'000);
        awaitTask(service.check());
        QVERIFY(!service.latestVersion());
        QCOMPARE(stateOf(*storage)["checkedAt"].get<qint64>(), clock->nowMs());
    }

    void openStoreMarksSeen()
    {
        auto storage = std::make_shared<MemoryStorage>();
        // The opener reads this by reference on each call, so the test can let the first attempt
        // fail and the second succeed.
        bool openOk = false;
        QList<QUrl> opened;
        AppUpdateService service(
            storage, std::make_shared<FakeClock>(),
            []() -> QCoro::Task<Json> {
                co_return Json{{"linux", {{"version", "1.2.6"}, {"url", "https://example.org/get"}}}};
            },
            [&](QUrl url) -> QCoro::Task<bool> {
                opened << url;
                co_return openOk;
            });
        awaitTask(service.check());
        QVERIFY(service.hasUnreadUpdate());
        awaitTask(service.openStore());
        QVERIFY(service.hasUnreadUpdate());  // could not be opened: the dot stays
        openOk = true;
        // Created after the failed attempt, so the single signal it counts comes from the
        // successful one.
        QSignalSpy spy(&service, &AppUpdateService::changed);
        awaitTask(service.openStore());
        QVERIFY(!service.hasUnreadUpdate());
        QCOMPARE(spy.count(), 1);
        // Both attempts reached the opener; only the result of the second marked the version as
        // seen.
        QCOMPARE(opened.size(), 2);
        QCOMPARE(stateOf(*storage)["seen"].get<std::string>(), std::string("1.2.6"));
    }

    // The real fetch against a loopback HTTPS server trusted through the test CA.
    void fetchOverHttps_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expectEntry");
        const QByteArray good = R"({"linux":{"version":"1.2.6","url":"https://example.org/x"},"macos":{}})";
        QTest::newRow("ok") << 200 << good << true;
        // The body is the same as in the row above, so the status alone has to cause the
        // rejection.
        QTest::newRow("not found") << 404 << good << false;
        QByteArray padded = good;
        // Trailing spaces are legal in JSON, so this body fails on length alone: 65536 characters
        // are still accepted and one more is not.
        padded.append(QByteArray(65'537 - padded.size(), ' '));
        QTest::newRow("65537 characters") << 200 << padded << false;
        QByteArray fits = good;
        fits.append(QByteArray(65'536 - fits.size(), ' '));
        QTest::newRow("65536 characters") << 200 << fits << true;
        // Valid JSON, but an array has no platform keys to look up.
        QTest::newRow("not an object") << 200 << QByteArray("[1]") << false;
    }
    void fetchOverHttps()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, expectEntry);
        TestEnv env;
        LoopbackHttpsServer server(m_certs, [&](const LoopbackHttpsServer::Request &) {
            return LoopbackHttpsServer::Response{status, body, {}};
        });
        QVERIFY(server.isListening());
        // The port is known only once the server listens, so the address has to be set here,
        // before check() makes its request.
        qputenv("QUIPSTOW_SERVICE_URL", server.baseUrl().toUtf8());
        auto storage = std::make_shared<FileStorage>("app-update.json");
        auto clock = std::make_shared<FakeClock>();
        AppUpdateService service(storage, clock, &AppUpdateService::fetchLatestVersionDocument, nullptr);
        awaitTask(service.check());
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests[0].path, QByteArray("/app/latest-version"));
        const Json state = Json::parse(awaitTask(storage->read()).value().toStdString());
        QCOMPARE(state.contains("entry"), expectEntry);
        // The time is stored for the failing rows too, which is why the second check below stays
        // silent in each row.
        QCOMPARE(state["checkedAt"].get<qint64>(), clock->nowMs());
        QCOMPARE(service.hasUnreadUpdate(), expectEntry);

        // A second check within 24 hours makes no request.
        clock->advanceMs(60'000);
        awaitTask(service.check());
        QCOMPARE(server.requests.size(), 1);
        qunsetenv("QUIPSTOW_SERVICE_URL");
    }

    // Redirects are answers, never followed; an untrusted server is a transport failure.
    void clientRules()
    {
        // Nothing is expected to answer at the redirect target, so a client that followed it would
        // not come back with the 301.
        LoopbackHttpsServer server(m_certs, [](const LoopbackHttpsServer::Request &) {
            return LoopbackHttpsServer::Response{301, {}, {{"Location", "https://127.0.0.1:1/elsewhere"}}};
        });
        auto client = newSyncHttpClient();
        QNetworkRequest request(QUrl(server.baseUrl() + "/a"));
        const HttpResponse response = awaitTask(sendHttpRequest(client.get(), request, "GET"));
        QCOMPARE(response.status, 301);
        QCOMPARE(server.requests.size(), 1);

        // The second client is made without the test CA, so the same server now presents a
        // certificate from an unknown issuer.
        qunsetenv("QUIPSTOW_TEST_CA_FILE");
        auto untrusting = newSyncHttpClient();
        bool failed = false;
        try {
            awaitTask(sendHttpRequest(untrusting.get(), request, "GET"));
        } catch (const HttpError &e) {
            failed = e.failure == HttpError::Failure::transport;
        }
        // Restored before QVERIFY, which returns from the function on failure and would otherwise
        // leave the variable unset.
        qputenv("QUIPSTOW_TEST_CA_FILE", m_certs.caFile.toUtf8());
        QVERIFY(failed);
    }
};

// The guiless main creates a QCoreApplication, which gives sockets and coroutines their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestAppUpdate)
#include "tst_app_update.moc"
