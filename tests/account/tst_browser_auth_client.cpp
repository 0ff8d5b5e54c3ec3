// The browser sign-in client against the loopback service, with fake timers, a fake browser and a
// credential store in memory: how a flow ends (ready probe, typed code, cancel, time-out, no
// browser), the pending flow split between its file and the credential store, the claim that lets
// one user take a ready flow, and the guards against late answers of older flows.
#include "account/browser_auth_client.h"

#include "support/await.h"
#include "support/fake_timing.h"
#include "support/loopback_service.h"
#include "support/memory_storage.h"
#include "support/sync_device.h"
#include "sync/sync_api.h"

#include <QRegularExpression>
#include <QtTest>

#include <qcoro/qcorotimer.h>

using Json = nlohmann::ordered_json;

// Each test drives a real client against a local service, while time, browser, file and credential
// store are fakes it can inspect. Network answers arrive in real time but the probes follow the
// fake timers, so a test has to advance the timers and also let the event loop run.
class TstBrowserAuthClient : public QObject, LoopbackServiceTest {
    Q_OBJECT

    std::unique_ptr<SyncApi> m_api;
    std::shared_ptr<MemoryStorage> m_file;
    std::shared_ptr<FakeCredentialStore> m_keys;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakeTimers> m_timers;
    QList<QUrl> m_opened;
    // What the fake browser answers; while held it does not answer yet.
    bool m_opens = true;
    // Shared with the openUrl lambda, so that a test can let a waiting browser go on by clearing
    // the flag.
    std::shared_ptr<bool> m_holdOpen = std::make_shared<bool>(false);

    std::unique_ptr<BrowserGoogleAuthClient> client(const QString &provider = QStringLiteral("google"))
    {
        BrowserGoogleAuthClient::Deps deps;
        deps.api = m_api.get();
        deps.provider = provider;
        deps.openUrl = [this, hold = m_holdOpen](QUrl url) -> QCoro::Task<bool> {
            m_opened << url;
            // Read at the moment of opening, before the wait. A test can thus hold a browser that
            // will fail and then set m_opens to true for the next one.
            const bool opens = m_opens;
            while (*hold)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return opens;
        };
        deps.storage = m_file;
        deps.credentials = m_keys;
        deps.clock = m_clock;
        deps.timers = m_timers;
        return std::make_unique<BrowserGoogleAuthClient>(std::move(deps));
    }
    // The fake service's sign-in address ends in the flow id, so the last part of the path names
    // the flow.
    QString flowIdOf(const QUrl &url) const { return url.path().section('/', -1); }
    // Changes the flow on the service only; the client learns of it at its next probe, so the
    // caller must still advance the timers.
    void finishFlow(const QString &flowId, const char *status = "ready")
    {
        m_service->control("flow", Json{{"flow_id", flowId.toStdString()}, {"status", status}, {"email", "x@gmail.com"}});
    }
    // Name of the credential entry the client uses for the Google provider; the tests look there
    // to see whether a verifier is left behind.
    QString key() const { return QStringLiteral("google_web_pending_verifier"); }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(startService(), qPrintable(m_service->error())); }
    // Runs before each test and each data row, so no pending flow, credential or timer carries
    // over. The timers are built on the same clock the client gets, so the two belong to one fake
    // time.
    void init()
    {
        resetService();
        m_api = std::make_unique<SyncApi>(m_service->baseUrl(), quickSyncLimits());
        m_file = std::make_shared<MemoryStorage>();
        m_keys = std::make_shared<FakeCredentialStore>();
        m_clock = std::make_shared<FakeClock>();
        m_timers = std::make_shared<FakeTimers>(m_clock);
        m_opened.clear();
        m_opens = true;
        *m_holdOpen = false;
    }

    void verifierAndChallenge();
    void readyProbeClaimsTheFlowOnce();
    void flowEnds_data();
    void flowEnds();
    void onlyHttpsAddressesAreOpened();
    void cancelWhileStartingStopsBeforeTheBrowser();
    void olderFlowNeverClearsNewerPending();
    void pendingFlowOnDisk_data();
    void pendingFlowOnDisk();
};

void TstBrowserAuthClient::verifierAndChallenge()
{
    // 43 characters is the length of 32 bytes in base64url without padding: 256 bits at 6 bits a
    // character, rounded up.
    static const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    const QString a = newAppVerifier();
    QVERIFY(urlSafe.match(a).hasMatch());
    QVERIFY(a != newAppVerifier());
    // RFC 7636, appendix B.
    QCOMPARE(appChallengeOf("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

// Follows one flow from start to redeem: what is stored while it is pending, how a probe ends it,
// and who may take the result. The claim and the stored flow are separate: releasing the first
// keeps the second, and only discardPending removes the flow.
void TstBrowserAuthClient::readyProbeClaimsTheFlowOnce()
{
    auto c = client();
    GoogleAuthRequest request;
    // The task starts running at the call and goes on whenever the event loop turns; it is not
    // awaited yet, because the test must first act as the service and the timers.
    QCoro::Task<GoogleAuthResult> running = c->authorize(request);
    QTRY_COMPARE(m_opened.size(), 1);
    const QString flowId = flowIdOf(m_opened[0]);
    // The file holds the flow without its verifier; the credential store holds the verifier.
    const Json file = Json::parse(m_file->text->toStdString());
    QCOMPARE(file["flow_id"].get<std::string>(), flowId.toStdString());
    QCOMPARE(file["intent"].get<std::string>(), "login");
    QVERIFY(file["started_at"].is_number_integer());
    QVERIFY(!file.contains("app_verifier"));
    const QString verifier = m_keys->items.value(key());
    QVERIFY(!verifier.isEmpty());
    // Looks through the whole text, so the verifier cannot hide in the file under another key
    // either.
    QVERIFY(!m_file->text->contains(verifier));

    m_timers->advance(3000);  // still pending at the first probe
    finishFlow(flowId);
    // A tick that comes while the first probe's answer is still on its way is skipped, as it should
    // be: tick again until a probe has found the flow ready, well before the flow's time runs out.
    std::optional<GoogleAuthResult> result;
    // Has no captures on purpose: the task and the pointer are parameters, which are kept in the
    // coroutine itself and do not depend on the lambda object.
    auto collect = [](QCoro::Task<GoogleAuthResult> task, std::optional<GoogleAuthResult> *out) -> QCoro::Task<> {
        GoogleAuthResult answer = co_await task;
        out->emplace(std::move(answer));
    };
    QCoro::Task<> collecting = collect(std::move(running), &result);
    // Ten ticks of 3 s after the first one make 33 s of fake time at most, under the 60 s that end
    // a flow in flowEnds. Each tick leaves the answer up to 500 ms of real time.
    for (int tick = 0; tick < 10; ++tick) {
        m_timers->advance(3000);
        if (QTest::qWaitFor([&] { return result.has_value(); }, 500))
            break;
    }
    QVERIFY(result);
    const auto success = std::get<GoogleAuthSuccess>(*result);
    QCOMPARE(success.flowId, flowId);
    // Empty because the probe ended the flow; only a typed code fills this field.
    QCOMPARE(success.code, QString());
    QCOMPARE(success.appVerifier, verifier);
    // Both the probe and the time-out must be stopped, or a late tick could act on a flow that is
    // over.
    QCOMPARE(m_timers->activeCount(), 0);
    // After a success the pending flow stays for the redeem; the recovery cannot claim it again.
    QVERIFY(awaitTask(c->loadPending()).has_value());
    // The success above still holds the claim, so a recovery running beside it is turned away and
    // the flow is not redeemed twice.
    QCOMPARE(std::get<GoogleAuthUnavailable>(awaitTask(c->adoptPending(QString()))).reason, QStringLiteral("claimed"));
    c->releaseClaim();
    QVERIFY(std::holds_alternative<GoogleAuthSuccess>(awaitTask(c->adoptPending(QString()))));
    awaitTask(c->discardPending());
    // Discarding leaves an empty text in the storage, and the credential goes with it, so neither
    // half of the flow stays behind.
    QCOMPARE(*m_file->text, QString());
    QVERIFY(!m_keys->items.contains(key()));
}

void TstBrowserAuthClient::flowEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("timed out") << "timeout";
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("refused at the page") << "page-cancelled";
    QTest::newRow("no browser") << "no-browser";
    QTest::newRow("typed code") << "code";
}

// Runs one flow per way of ending. All but the typed code must clear the file, the credential and
// the timers; the typed code keeps the pending flow, as the redeem comes after it.
void TstBrowserAuthClient::flowEnds()
{
    QFETCH(QString, how);
    auto c = client();
    // Set before authorize, since the fake browser reads it when the address is opened.
    m_opens = how != "no-browser";
    QCoro::Task<GoogleAuthResult> running = c->authorize({});
    QTRY_COMPARE(m_opened.size(), 1);
    if (how == "timeout") {
        // Jumps over the whole life of the flow in one step; the service still calls it pending,
        // so only the time-out can end it.
        m_timers->advance(60'000);
    } else if (how == "cancel") {
        c->cancel();
    } else if (how == "page-cancelled") {
        finishFlow(flowIdOf(m_opened[0]), "cancelled");
        // The page's refusal reaches the client through a probe, so one probe interval has to
        // pass.
        m_timers->advance(3000);
    } else if (how == "code") {
        // Blank input is refused and leaves the flow running, which is why the next call can still
        // succeed. The spaces around the second code are cut off.
        QVERIFY(!c->submitManualCode("   "));
        QVERIFY(c->submitManualCode(" 12345678 "));
    }
    const GoogleAuthResult result = awaitTask(std::move(running));
    if (how == "code") {
        QCOMPARE(std::get<GoogleAuthSuccess>(result).code, QStringLiteral("12345678"));
        QVERIFY(!m_file->text->isEmpty());
        return;
    }
    if (how == "timeout")
        QVERIFY(std::holds_alternative<GoogleAuthTimedOut>(result));
    else if (how == "no-browser")
        QCOMPARE(std::get<GoogleAuthUnavailable>(result).reason, QStringLiteral("no browser"));
    else
        QVERIFY(std::holds_alternative<GoogleAuthCancelled>(result));
    QCOMPARE(*m_file->text, QString());
    QVERIFY(!m_keys->items.contains(key()));
    QCOMPARE(m_timers->activeCount(), 0);
}

void TstBrowserAuthClient::onlyHttpsAddressesAreOpened()
{
    QVERIFY(isOpenableSignInAddress(QUrl("https://accounts.example.com/x")));
    QVERIFY(!isOpenableSignInAddress(QUrl("http://accounts.example.com/x")));
    QVERIFY(!isOpenableSignInAddress(QUrl("file:///etc/passwd")));
    // The scheme alone is not enough: this address is https but names no host.
    QVERIFY(!isOpenableSignInAddress(QUrl("https:///nohost")));
    // The service answers with an address the browser must not get.
    m_service->fault(Json{{"path", "/auth/google/web/start"},
                          {"status", 200},
                          {"body", {{"flow_id", "f1"}, {"auth_url", "file:///etc/passwd"}}}});
    auto c = client();
    const GoogleAuthResult result = awaitTask(c->authorize({}));
    // An address that may not be opened ends the flow just as a browser that fails to start does,
    // so the caller has one case to handle.
    QCOMPARE(std::get<GoogleAuthUnavailable>(result).reason, QStringLiteral("no browser"));
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(*m_file->text, QString());
}

void TstBrowserAuthClient::cancelWhileStartingStopsBeforeTheBrowser()
{
    // Holds back the start answer, so that the cancel below comes before the client knows the
    // flow's address.
    m_service->fault(Json{{"path", "/auth/google/web/start"}, {"delay", 0.3}});
    auto c = client();
    QCoro::Task<GoogleAuthResult> running = c->authorize({});
    c->cancel();  // the user gives up while the service is still starting the flow
    const GoogleAuthResult result = awaitTask(std::move(running));
    QVERIFY(std::holds_alternative<GoogleAuthCancelled>(result));
    QVERIFY(m_opened.isEmpty());
    // Either the file was never written or it was emptied again; both mean that no pending flow is
    // left.
    QVERIFY(!m_file->text || m_file->text->isEmpty());
}

void TstBrowserAuthClient::olderFlowNeverClearsNewerPending()
{
    auto c = client();
    // The first flow's browser takes long and then fails; meanwhile a second flow starts.
    *m_holdOpen = true;
    // Meant for the first flow only: its browser has read false by the time the list of opened
    // addresses grows, so m_opens can then change for the second.
    m_opens = false;
    QCoro::Task<GoogleAuthResult> first = c->authorize({});
    QTRY_COMPARE(m_opened.size(), 1);
    m_opens = true;
    QCoro::Task<GoogleAuthResult> second = c->authorize({});
    QTRY_COMPARE(m_opened.size(), 2);
    *m_holdOpen = false;
    // The first flow ends as cancelled because a newer one took its place, not as "no browser",
    // although its browser answered false.
    QVERIFY(std::holds_alternative<GoogleAuthCancelled>(awaitTask(std::move(first))));
    // Leaves time for a late clean-up by the first flow; checking at once could pass before the
    // harm is done.
    QTest::qWait(50);
    const QString secondId = flowIdOf(m_opened[1]);
    // Both halves must still belong to the second flow: its id in the file and a verifier in the
    // credential store.
    QVERIFY2(m_file->text->contains(secondId), qPrintable(*m_file->text));
    QVERIFY(m_keys->items.contains(key()));
    c->cancel();
    QVERIFY(std::holds_alternative<GoogleAuthCancelled>(awaitTask(std::move(second))));
}

void TstBrowserAuthClient::pendingFlowOnDisk_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("result");
    // %1 is the intent and %2 the start time. The time is filled in by the test, because the rows
    // are built before init makes that row's clock.
    const QString flow = QStringLiteral(R"({"flow_id":"f1","intent":"%1","started_at":%2})");
    QTest::newRow("code for a login flow") << flow << qint64(1000) << "123" << "success";
    // The limit itself still counts: at 600'000 ms the flow can be taken, one millisecond later it
    // is gone.
    QTest::newRow("exactly 600 s old") << flow << qint64(600'000) << "123" << "success";
    QTest::newRow("older than 600 s") << flow << qint64(600'001) << "123" << "no pending flow";
    // Putting "%2" in for %2 leaves that placeholder in the text, to be filled with the start time
    // later.
    QTest::newRow("link flow") << flow.arg("link", "%2") << qint64(1000) << "123" << "pending flow is not a login flow";
    // Only the exact text "link" makes a link flow, so "LINK" is taken for a login.
    QTest::newRow("LINK is a login") << flow.arg("LINK", "%2") << qint64(1000) << "123" << "success";
    // The .5 lands right behind the number, which makes the start time a real; such a file counts
    // as no pending flow.
    QTest::newRow("real start time") << QStringLiteral(R"({"flow_id":"f1","started_at":%2.5})") << qint64(1000) << "1"
                                     << "no pending flow";
    // Here the verifier still lies in the file itself, and the credential store starts empty.
    QTest::newRow("legacy verifier") << QStringLiteral(R"({"flow_id":"f1","intent":"login","started_at":%2,"app_verifier":"old-v"})")
                                     << qint64(1000) << "9" << "success";
}

void TstBrowserAuthClient::pendingFlowOnDisk()
{
    QFETCH(QString, file);
    QFETCH(qint64, ageMs);
    QFETCH(QString, code);
    QFETCH(QString, result);
    const qint64 started = m_clock->nowMs() - ageMs;
    QString text = file.contains("%1") ? file.arg("login", QString::number(started)) : file;
    // Fills the rows that have no %1, where arg was not used; in the others nothing is left to
    // replace.
    text.replace("%2", QString::number(started));
    m_file->text = text;
    const bool legacy = text.contains("app_verifier");
    // A legacy row gets no credential, so the verifier in its answer can only come from the file.
    if (!legacy)
        m_keys->items.insert(key(), "the-verifier");
    auto c = client();
    const GoogleAuthResult answer = awaitTask(c->adoptPending(code));
    if (result == "success") {
        const auto success = std::get<GoogleAuthSuccess>(answer);
        QCOMPARE(success.flowId, QStringLiteral("f1"));
        QCOMPARE(success.code, code);
        QCOMPARE(success.appVerifier, legacy ? QStringLiteral("old-v") : QStringLiteral("the-verifier"));
        if (legacy) {  // moved into the credential store and out of the file
            QCOMPARE(m_keys->items.value(key()), QStringLiteral("old-v"));
            QVERIFY(!m_file->text->contains("app_verifier"));
        }
    } else {
        QCOMPARE(std::get<GoogleAuthUnavailable>(answer).reason, result);
    }
    // An expired flow is not just refused but removed, verifier included. The other refused rows
    // are not checked for this.
    if (ageMs > GooglePendingStore::kLifetimeMs) {
        QCOMPARE(*m_file->text, QString());
        QVERIFY(!m_keys->items.contains(key()));
    }
    QVERIFY(m_service->requests().empty());  // a typed code asks the service nothing
}

QTEST_GUILESS_MAIN(TstBrowserAuthClient)
#include "tst_browser_auth_client.moc"
