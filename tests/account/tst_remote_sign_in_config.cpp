// The sign-in switches: the document's strict reading, the cache's form, that only a fetch of this
// run makes an entry visible, the shared refresh and the one retry, and the real fetch's limits
// against the loopback service.
#include "account/remote_sign_in_config.h"

#include "foundation/app_error.h"
#include "support/await.h"
#include "support/loopback_service.h"
#include "support/test_files.h"

#include <QtTest>

#include <qcoro/qcorotimer.h>

using Json = nlohmann::ordered_json;

namespace {

// One switch with only the global edition on and no Apple switch at all. The ordered JSON type
// keeps the keys in this order, which the exact comparison of the cache's text depends on.
const Json kGoogleOnly = Json::parse(
    R"({"schema_version":1,"revision":"r1","google_login_web_ready":{"cn":false,"global":true}})");

// Functions over memory whose fetch answers from a queue (an exception text fails it).
struct Scripted {
    // Stands for the cache file: empty means that there is none. A test may fill it before the
    // first refresh to play an earlier run.
    std::optional<QString> cache;
    QStringList log;
    QList<std::variant<Json, QString>> answers;
    int fetches = 0;
    // While true, a fetch that has begun does not answer. This lets a test start more calls while
    // one is in progress.
    std::shared_ptr<bool> hold = std::make_shared<bool>(false);

    // The functions keep a pointer to this object, so it must outlive the service and must not be
    // moved. The tests declare it before the service, which is therefore destroyed first.
    RemoteSignInConfigService::Functions functions()
    {
        RemoteSignInConfigService::Functions f;
        f.fetch = [this]() -> QCoro::Task<Json> {
            // Counted before the wait, so that a test can see that a held fetch has begun.
            ++fetches;
            while (*hold)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            // Each answer is used once, in order. An empty queue behaves like a device without a
            // network, so a test that wants a failure may simply queue nothing.
            const auto answer = answers.isEmpty() ? std::variant<Json, QString>(QStringLiteral("offline"))
                                                  : answers.takeFirst();
            // Thrown inside the coroutine, so the failure reaches the service when it awaits the
            // fetch, as a real network error would.
            if (const auto *failure = std::get_if<QString>(&answer))
                throw AppError(AppError::Kind::network, *failure);
            co_return std::get<Json>(answer);
        };
        f.readCache = [this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(cache); };
        f.writeCache = [this](QString text) -> QCoro::Task<> {
            cache = text;
            co_return;
        };
        f.logFailure = [this](QString line) -> QCoro::Task<> {
            log << line;
            co_return;
        };
        return f;
    }
};

}  // namespace

class TstRemoteSignInConfig : public QObject, LoopbackServiceTest {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(startService(), qPrintable(m_service->error())); }
    void readsDocumentStrictly_data();
    void readsDocumentStrictly();
    void cacheHoldsOnlyWhatIsOn();
    void cachedCopyNeverShowsAnEntry();
    void failedFetchClearsVerified();
    void refreshIsSharedAndRetriedOnce();
    void productionFetchLimits_data();
    void productionFetchLimits();
};

void TstRemoteSignInConfig::readsDocumentStrictly_data()
{
    QTest::addColumn<QString>("document");
    // Empty means that the document must be accepted; otherwise it is the exact message of the
    // error.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("google");
    // The rest of a valid document, so that the schema rows differ in nothing but the version.
    const QString ok = QStringLiteral(R"("revision":"r","google_login_web_ready":{"global":true})");
    QTest::newRow("valid") << "{\"schema_version\":1," + ok + "}" << QString() << true;
    QTest::newRow("schema as text") << "{\"schema_version\":\"1\"," + ok + "}" << "Unsupported membership schema" << false;
    // JSON reads 1.0 as a real number, and only the integer 1 is accepted, though the two are
    // equal in value.
    QTest::newRow("schema as real") << "{\"schema_version\":1.0," + ok + "}" << "Unsupported membership schema" << false;
    QTest::newRow("schema 2") << "{\"schema_version\":2," + ok + "}" << "Unsupported membership schema" << false;
    QTest::newRow("no schema") << "{" + ok + "}" << "Unsupported membership schema" << false;
    QTest::newRow("blank revision") << R"({"schema_version":1,"revision":"   "})" << "Invalid membership configuration" << false;
    // One character over the limit. The next row, with 128, is the longest revision that is still
    // accepted.
    QTest::newRow("129 characters") << R"({"schema_version":1,"revision":")" + QString(129, 'r') + "\"}"
                                    << "Invalid membership configuration" << false;
    QTest::newRow("128 characters") << R"({"schema_version":1,"revision":")" + QString(128, 'r') +
                                           R"(","google_login_web_ready":{"global":true}})"
                                    << QString() << true;
    // A switch of the wrong type does not fail the document, it only counts as off. The text
    // "true" in the next row is treated the same way.
    QTest::newRow("plain true for an edition switch")
        << R"({"schema_version":1,"revision":"r","google_login_web_ready":true})" << QString() << false;
    QTest::newRow("text true") << R"({"schema_version":1,"revision":"r","google_login_web_ready":{"global":"true"}})"
                               << QString() << false;
}

void TstRemoteSignInConfig::readsDocumentStrictly()
{
    QFETCH(QString, document);
    QFETCH(QString, failure);
    try {
        const RemoteSignInConfig config = RemoteSignInConfig::fromJson(Json::parse(document.toStdString()));
        // Reached only if the reading threw nothing, so a row that expects a message fails here.
        QVERIFY2(failure.isEmpty(), "accepted");
        QTEST(config.googleLoginWebReadyGlobal, "google");
        // No row mentions the cn edition, and a missing edition must read as off.
        QVERIFY(!config.googleLoginWebReadyCn);
    } catch (const AppError &e) {
        // This catches the opposite case too: a row that should be accepted has an empty failure,
        // which the error's message does not match.
        QCOMPARE(e.userMessage(), failure);
    }
}

void TstRemoteSignInConfig::cacheHoldsOnlyWhatIsOn()
{
    Scripted scripted;
    scripted.answers << kGoogleOnly;
    RemoteSignInConfigService service(scripted.functions());
    awaitTask(service.refresh());
    QVERIFY(service.verified());
    QVERIFY(service.googleEntryVisible());
    QVERIFY(!service.appleEntryVisible());
    // The Apple switches are off and are left out altogether. The cn edition is written although
    // it is false, because it is part of a switch whose other half is on.
    QCOMPARE(*scripted.cache,
             QStringLiteral(R"({"schema_version":1,"revision":"r1","google_login_web_ready":{"cn":false,"global":true}})"));
    QVERIFY(scripted.log.isEmpty());
}

void TstRemoteSignInConfig::cachedCopyNeverShowsAnEntry()
{
    Scripted scripted;
    // Every switch is on here, so if no entry shows, the only reason can be that no fetch of this
    // run has confirmed them.
    scripted.cache = QStringLiteral(
        R"({"schema_version":1,"revision":"cached","google_login_web_ready":{"cn":true,"global":true},)"
        R"("apple_web_ready":{"cn":true,"global":true},"apple_login_ready":true,"google_login_sdk_ready":true})");
    RemoteSignInConfigService service(scripted.functions());
    QSignalSpy changed(&service, &RemoteSignInConfigService::changed);
    // No answer is queued, so the cached copy is read and the fetch then fails.
    awaitTask(service.refresh());
    // The cached values are taken over as the configuration; only the entries stay hidden.
    QCOMPARE(service.config().revision, QStringLiteral("cached"));
    QVERIFY(service.config().appleWebReadyGlobal);
    QVERIFY(!service.verified());
    QVERIFY(!service.googleEntryVisible());
    QVERIFY(!service.appleEntryVisible());
    QCOMPARE(changed.count(), 1);  // the cached copy, nothing for a failure while unverified
    QCOMPARE(scripted.log.size(), 1);
    QVERIFY2(scripted.log[0].contains(" membership-config fetch failed: Exception: offline"), qPrintable(scripted.log[0]));
}

void TstRemoteSignInConfig::failedFetchClearsVerified()
{
    Scripted scripted;
    scripted.answers << kGoogleOnly << QStringLiteral("offline");
    RemoteSignInConfigService service(scripted.functions());
    awaitTask(service.refresh());
    QVERIFY(service.verified());
    // Created after the first refresh, so the count below covers the failed one alone.
    QSignalSpy changed(&service, &RemoteSignInConfigService::changed);
    awaitTask(service.refresh());
    QVERIFY(!service.verified());
    QCOMPARE(service.config().revision, QStringLiteral("r1"));  // the switches stay as they were
    // This time the failure is announced, because it turns verified from true to false. In the
    // test above there was nothing to turn.
    QCOMPARE(changed.count(), 1);
}

void TstRemoteSignInConfig::refreshIsSharedAndRetriedOnce()
{
    Scripted scripted;
    *scripted.hold = true;
    // The first answer goes to the shared refresh, which fails. The second is left for the retry.
    scripted.answers << QStringLiteral("offline") << kGoogleOnly;
    RemoteSignInConfigService service(scripted.functions());
    // A QCoro task starts running when it is called, not when it is awaited, so both refreshes are
    // under way before the event loop turns.
    QCoro::Task<> first = service.refresh();
    QCoro::Task<> second = service.refresh();
    // Two callers, one fetch: the second joined the first. The fetch is still held at this point,
    // so the retry below meets a refresh in progress.
    QTRY_COMPARE(scripted.fetches, 1);
    // The sign-in screen's retry waits for the refresh in progress, then tries once more.
    QCoro::Task<> retry = service.retryOnceIfUnverified();
    *scripted.hold = false;
    // All three tasks are awaited before the test ends, since each of them uses the service and
    // the scripted functions.
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    awaitTask(std::move(retry));
    // One fetch for the two refreshes and one for the retry. Had the callers not shared, the queue
    // would have been used up earlier and the count would be higher.
    QCOMPARE(scripted.fetches, 2);
    QVERIFY(service.verified());
    // Opening the screen again fetches nothing more.
    awaitTask(service.retryOnceIfUnverified());
    QCOMPARE(scripted.fetches, 2);
}

void TstRemoteSignInConfig::productionFetchLimits_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("logged");
    // The limit is inclusive: 65,536 bytes pass and one more byte is refused.
    QTest::newRow("exactly 65,536 bytes") << 200 << 65536 << QString();
    QTest::newRow("65,537 bytes") << 200 << 65537 << "FormatException: Config too large";
    // Size 0 leaves the document unpadded. The status alone makes this row fail.
    QTest::newRow("status 204") << 204 << 0 << "HttpException: Membership config unavailable";
}

void TstRemoteSignInConfig::productionFetchLimits()
{
    QFETCH(int, status);
    QFETCH(int, size);
    QFETCH(QString, logged);
    // This class has no init(), so the reset is done here for each row. The count of requests
    // below depends on it.
    resetService();
    // The production functions take no address as an argument, so the environment points them to
    // the loopback service. It is set before they are made.
    qputenv("QUIPSTOW_SERVICE_URL", m_service->baseUrl().toUtf8());
    // A valid document padded with blanks to the size wanted.
    std::string body = kGoogleOnly.dump();
    // The blanks go in just before the last brace, where JSON allows them, so the document stays
    // valid. It is 88 bytes long, so 65,448 blanks bring it to 65,536.
    if (size > 0)
        body.insert(body.size() - 1, size_t(size) - body.size(), ' ');
    m_service->control("document", Json{{"path", "/app/membership-config"}, {"status", status}, {"raw_body", body}});

    RemoteSignInConfigService service(RemoteSignInConfigService::production());
    awaitTask(service.refresh());
    // A row without an expected log line is one whose fetch must succeed.
    QCOMPARE(service.verified(), logged.isEmpty());
    const QString dir = m_env->appDataDir();
    if (logged.isEmpty()) {
        QVERIFY(service.googleEntryVisible());
        QVERIFY(readFile(dir + "/membership_config.json").startsWith(R"({"schema_version":1,"revision":"r1")"));
    } else {
        const QString line = QString::fromUtf8(readFile(dir + "/membership_config_fetch.log"));
        QVERIFY2(line.endsWith(" membership-config fetch failed: " + logged), qPrintable(line));
    }
    const Json requests = m_service->requests();
    // A failed fetch is not repeated by refresh itself, so one request is right for the failing
    // rows as well.
    QCOMPARE(int(requests.size()), 1);
    // The switches are read before anyone is signed in, so the request must carry no credentials.
    QVERIFY(!requests[0]["headers"].contains("authorization"));
    // The data folder is shared by the rows. A cached copy or a log line left behind would be
    // found by the next one.
    QFile::remove(dir + "/membership_config.json");
    QFile::remove(dir + "/membership_config_fetch.log");
}

QTEST_GUILESS_MAIN(TstRemoteSignInConfig)
#include "tst_remote_sign_in_config.moc"
