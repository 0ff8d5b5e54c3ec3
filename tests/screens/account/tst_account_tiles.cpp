// The account card's sign-in method rows against the loopback service: which rows the switches
// offer, the owner's proof before a link or an unlink (a recent sign-in, the password, or a fresh
// browser sign-in to the same e-mail), the confirmation of a prepared link, and the service's
// refusals as messages.
#include "screens/account/account_tiles.h"

#include "account/remote_sign_in_config.h"
#include "l10n/lang.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/loopback_service.h"
#include "support/scripted_dialogs.h"
#include "support/sync_device.h"
#include "sync/sync_api.h"
#include "sync/sync_service.h"

#include <QCryptographicHash>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// One constant serves both ends of a flow: authorize() sends its hash as the challenge and hands
// the plain text back in the success, so the service can match the two. Changing one use without
// the other would break the redeem.
const QString kVerifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
// Milliseconds. longAgo() moves the device clock by this span and gives the service the same one
// in seconds, 301'000 / 1000 = 301. Keep it a multiple of 1000, or the division drops the rest and
// the two sides age differently.
constexpr qint64 kLongAgoMs = 301'000;

// A browser client whose "browser" is the stand-in provider page: it starts the flow with the
// service as the real client does and has the page finish it for `email`.
class StandInClient final : public GoogleAuthClient {
public:
    // The service is borrowed and has to outlive the client. The provider "apple" selects the
    // Apple start call; any other text selects Google's.
    StandInClient(const LoopbackService *service, QString provider) : m_service(service), m_provider(std::move(provider))
    {
    }
    // Read when the flow is being finished, not when the client is made, so a test can set it just
    // before the action and change it between two runs on the same client.
    QString email;
    // Filled as the first step of authorize(), before anything is sent. An empty list therefore
    // proves that the tiles did not even open a browser sign-in.
    QList<GoogleAuthRequest> requests;

    GoogleAuthMethod method() const override { return GoogleAuthMethod::browser; }
    bool usable() const override { return true; }
    bool acceptsManualCode() const override { return true; }
    // Plays the whole browser round trip in one call: start the flow, let the provider page finish
    // it for the set e-mail, return the flow id with the verifier. The request is taken by value
    // because the coroutine still reads it after its caller's expression may be gone.
    QCoro::Task<GoogleAuthResult> authorize(GoogleAuthRequest request) override
    {
        requests << request;
        SyncApi api(m_service->baseUrl());
        // The S256 form of PKCE: a SHA-256 digest is 32 bytes, which is 44 characters in base64
        // with one "=" at the end and 43 without it. Both the URL alphabet and the missing padding
        // matter, since the text is compared and not decoded.
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(kVerifier.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // The conditional makes one of the two calls, not both. Intent, password and token pass
        // through untouched, which is what lets the tests read them back from the service's
        // request log.
        QCoro::Task<GoogleWebStart> starting =
            m_provider == "apple" ? api.appleWebStart(challenge, request.intent, request.password, request.token)
                                  : api.googleWebStart(challenge, request.intent, request.password, request.token);
        GoogleWebStart start;
        try {
            // The service's refusal surfaces at this co_await, so the await has to be inside the
            // try. It is turned into a result for the tiles to put into words; another kind of
            // exception would still leave the coroutine.
            start = co_await starting;
        } catch (const SyncApiException &e) {
            co_return GoogleAuthResult(GoogleAuthServerError{e});
        }
        // Needs the flow id from the start's answer, and has to be done before the success is
        // returned, because the caller goes on to redeem that flow.
        m_service->control("flow", Json{{"flow_id", start.flowId.toStdString()}, {"email", email.toStdString()}});
        co_return GoogleAuthResult(GoogleAuthSuccess{start.flowId, QString(), kVerifier});
    }
    bool submitManualCode(const QString &) override { return false; }
    void cancel() override {}
    // No flow is left over from an earlier run, so there is nothing to resume, and adoptPending()
    // below would answer as cancelled.
    QCoro::Task<std::optional<GooglePendingFlow>> loadPending() override { co_return std::nullopt; }
    QCoro::Task<GoogleAuthResult> adoptPending(QString) override { co_return GoogleAuthResult(GoogleAuthCancelled{}); }
    QCoro::Task<> discardPending() override { co_return; }
    void releaseClaim() override {}

private:
    // Borrowed from the test class, which keeps one service for all its tests.
    const LoopbackService *m_service;
    QString m_provider;
};

}  // namespace

// Each test starts from a reset service, a new device and new clients, all made in init(). A test
// scripts the dialog answers first, then awaits one of the state's flows, then checks dialogs,
// requests, toasts and the account record. QObject has to stay the first base, as moc requires.
class TstAccountTiles : public QObject, LoopbackServiceTest {
    Q_OBJECT

    std::unique_ptr<SyncDevice> m_device;
    // Answers are queued before the action and used up in the order the dialogs open, so the order
    // of the answer calls in a test is the expected order of the dialogs.
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    // Lives as long as the test class, unlike the members remade in init(), so init() has to empty
    // it by hand.
    RecordingToasts m_toasts;
    std::unique_ptr<RemoteSignInConfigService> m_switches;
    std::unique_ptr<StandInClient> m_google;
    std::unique_ptr<StandInClient> m_apple;
    // Counted up before each use, so the devices live in /device1, /device2 and so on. A test that
    // makes a second device takes the next number too and finds no data of the first.
    int m_folders = 0;

    // Unverified means that no fetch function is given at all, so the refresh has no source for
    // the switches. Call it before tiles(), which takes the pointer of the service made here.
    void useSwitches(bool verified)
    {
        RemoteSignInConfigService::Functions functions;
        if (verified)
            functions.fetch = []() -> QCoro::Task<Json> {
                // The web entries of both providers are on for "global" and off for "cn", and the
                // SDK entries are off. That is enough for both link rows to be offered.
                co_return Json{{"schema_version", 1},
                               {"revision", "t"},
                               {"google_login_web_ready", {{"cn", false}, {"global", true}}},
                               {"google_login_sdk_ready", false},
                               {"apple_login_ready", false},
                               {"apple_web_ready", {{"cn", false}, {"global", true}}}};
            };
        m_switches = std::make_unique<RemoteSignInConfigService>(std::move(functions));
        // Waited for here, so the switches are settled before a state reads them.
        awaitTask(m_switches->refresh());
    }
    // The state gets plain pointers to what the members hold at this moment. Replace the device,
    // the dialogs or the switches first and call this afterwards; a state made earlier keeps
    // pointing at the old objects.
    std::unique_ptr<AccountTilesState> tiles()
    {
        AccountTilesState::Deps deps;
        deps.service = m_device->engine.get();
        deps.dialogs = m_dialogs.get();
        deps.toasts = &m_toasts;
        deps.signInConfig = m_switches.get();
        deps.googleClient = m_google.get();
        deps.appleClient = m_apple.get();
        deps.timers = m_device->timers;
        return std::make_unique<AccountTilesState>(std::move(deps));
    }
    // An account made by the service and signed in here through its password (or, without one,
    // as a provider's session).
    void signIn(const QString &email, std::optional<QString> password, QStringList methods = {"password"},
                Json more = Json::object())
    {
        // The extra fields go in first, so the e-mail, the methods and a given password win over
        // equal keys in them. Tests use them for the linked addresses, such as google_email.
        Json body = more;
        body["email"] = email.toStdString();
        body["login_methods"] = Json::array();
        for (const QString &m : methods)
            body["login_methods"].push_back(m.toStdString());
        if (password)
            body["password"] = password->toStdString();
        // The answer carries a session token for the new account, used below when there is no
        // password to log in with.
        const Json made = m_service->control("account", body);
        if (password)
            awaitTask(m_device->engine->login(email, *password));
        else
            awaitTask(m_device->engine->signInWithGoogle(
                {QString::fromStdString(made["token"].get<std::string>()), email}));
        // Brings the account record, with its sign-in methods and linked e-mails, to the device.
        // The log is emptied after that, so requestsTo() shows what the tiles sent and not the
        // sign-in itself.
        awaitTask(m_device->engine->refreshAccount());
        m_service->clearRequests();
    }
    // The session is no longer recent, on this device and for the service.
    void longAgo(const QString &email)
    {
        // Call it after signIn(), so that there is a session to age. Both clocks have to move: the
        // device decides by its own whether to ask for a proof, the service by the token's age
        // whether to demand one.
        m_device->clock->advanceMs(kLongAgoMs);
        m_service->control("age-tokens", Json{{"email", email.toStdString()}, {"seconds", kLongAgoMs / 1000}});
    }
    QList<Json> requestsTo(const QString &path) const
    {
        // The path has to match exactly, the method is not looked at, and the order is that of the
        // log. Bodies are logged as text and parsed again here; a request without one counts as an
        // empty object, so the size of the list is still the number of requests.
        QList<Json> found;
        for (const Json &r : m_service->requests())
            if (r["path"] == path.toStdString())
                found << (r.contains("body") ? Json::parse(r["body"].get<std::string>()) : Json::object());
        return found;
    }
    QStringList dialogKeys() const
    {
        // The keys in the order the dialogs were opened since m_dialogs was made. Within one test
        // they add up over several actions.
        QStringList keys;
        for (const ScriptedDialogs::Call &c : m_dialogs->calls())
            keys << c.spec.value("key").toString();
        return keys;
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip the tests, so none of them runs without a service.
    void initTestCase() { QVERIFY2(startService(), qPrintable(m_service->error())); }
    void init()
    {
        // The service is emptied before the device is made, so the new device does not meet
        // accounts of the previous test.
        resetService();
        Lang::setCurrent(AppLang::en);
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_toasts.shown.clear();
        m_google = std::make_unique<StandInClient>(m_service.get(), "google");
        m_apple = std::make_unique<StandInClient>(m_service.get(), "apple");
        m_device = std::make_unique<SyncDevice>(m_env->root() + QStringLiteral("/device%1").arg(++m_folders),
                                                m_service->baseUrl());
        useSwitches(true);
    }
    // Qt Test runs this after a failed test as well, so the old device is gone before the next
    // init() resets the service under it.
    void cleanup() { m_device.reset(); }

    void rowsAsTheSwitchesAndTheRecordSay_data();
    void rowsAsTheSwitchesAndTheRecordSay();
    void linkGoogleAfterAWhileAsksThePassword();
    void linkGoogleDeclinedConfirmsNothing();
    void unlinkGoogleByRecencyOrPassword();
    void googleOnlyAccountIsNeverUnlinked();
    void passwordlessAccountProvesItselfWithItsOwnProvider();
};

void TstAccountTiles::rowsAsTheSwitchesAndTheRecordSay_data()
{
    // There is no column for whether the Apple row can be tapped; the test derives that from the
    // methods.
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<QString>("googleEmail");
    QTest::addColumn<bool>("googleShown");
    QTest::addColumn<QString>("googleTitle");
    QTest::addColumn<bool>("googleInteractive");
    QTest::addColumn<bool>("appleShown");
    QTest::addColumn<QString>("appleTitle");
    const QStringList pw{"password"};
    QTest::newRow("verified, nothing linked")
        << true << pw << "" << true << "Link Google" << true << true << "Link Apple";
    // A hidden row still has its title and its interactive value, and both are checked, so "shown"
    // has to be read separately from them.
    QTest::newRow("unverified: no entries")
        << false << pw << "" << false << "Link Google" << true << false << "Link Apple";
    // The switches govern new links. An existing one has to stay removable when they cannot be
    // confirmed, while the unlinked Apple row goes away.
    QTest::newRow("unverified, Google linked: the unlink stays")
        << false << QStringList{"password", "google"} << "g@gmail.com" << true << "Linked g@gmail.com · Unlink" << true
        << false << "Link Apple";
    // Without an address the provider's name takes its place in the title. The Apple row stays
    // visible when linked but offers no unlink.
    QTest::newRow("linked without a recorded e-mail")
        << true << QStringList{"password", "google", "apple"} << "" << true << "Linked Google · Unlink" << true << true
        << "Apple linked";
    // With one method left, the row loses both the word "Unlink" and its tap, since removing it
    // would lock the owner out.
    QTest::newRow("Google the only method: no unlink")
        << true << QStringList{"google"} << "g@gmail.com" << true << "Linked g@gmail.com" << false << true
        << "Link Apple";
}

void TstAccountTiles::rowsAsTheSwitchesAndTheRecordSay()
{
    QFETCH(bool, verified);
    QFETCH(QStringList, methods);
    QFETCH(QString, googleEmail);
    // Replaces the verified switches from init(), and has to come before tiles() below.
    useSwitches(verified);
    // A row without "password" gets an account that has none, and signIn() then opens it with the
    // provider's session instead.
    const bool password = methods.contains("password");
    signIn("o@example.com", password ? std::optional<QString>("secret1") : std::nullopt, methods,
           googleEmail.isEmpty() ? Json::object() : Json{{"google_email", googleEmail.toStdString()}});
    auto state = tiles();
    QTEST(state->googleShown(), "googleShown");
    QTEST(state->googleTitle(), "googleTitle");
    QTEST(state->googleInteractive(), "googleInteractive");
    QTEST(state->appleShown(), "appleShown");
    QTEST(state->appleTitle(), "appleTitle");
    // A linked Apple row does not react to a tap; an unlinked one does, even where it is hidden.
    QCOMPARE(state->appleInteractive(), !methods.contains("apple"));
}

void TstAccountTiles::linkGoogleAfterAWhileAsksThePassword()
{
    signIn("o@example.com", "secret1");
    // After this the sign-in no longer proves the owner, so linking has to ask for the password
    // before the browser opens.
    longAgo("o@example.com");
    m_google->email = "x@gmail.com";
    auto state = tiles();

    // Cancelled at the password: nothing is sent.
    m_dialogs->answerNone();
    awaitTask(state->linkGoogleAsync());
    QCOMPARE(dialogKeys(), QStringList{"google-password-dialog"});
    QVERIFY(m_google->requests.isEmpty());
    QVERIFY(requestsTo("/auth/google/web/start").isEmpty());

    // With the password: the flow starts with it, the prepared link is confirmed, the record shows it.
    m_dialogs->answer(QStringLiteral("secret1"));
    m_dialogs->answerNone();  // the waiting dialog, closed by the flow
    m_dialogs->answer(true);
    awaitTask(state->linkGoogleAsync());
    // The log was not emptied after the cancelled run, so a size of 1 also shows that only the
    // second run reached the service.
    const QList<Json> starts = requestsTo("/auth/google/web/start");
    QCOMPARE(starts.size(), 1);
    QVERIFY(starts[0]["password"] == "secret1");
    QVERIFY(starts[0]["intent"] == "link");
    QCOMPARE(m_dialogs->last().spec.value("key").toString(), QStringLiteral("google-link-confirm"));
    // The dialog names the address the browser came back with, not the account's own, so the owner
    // sees which Google account is about to be linked.
    QVERIFY(m_dialogs->last().spec.value("text").toString().startsWith("x@gmail.com will be linked"));
    QCOMPARE(m_toasts.lastText(), QStringLiteral("Google linked"));
    // The same state object shows the new link, so the flow has brought the record up to date by
    // the time it ends.
    QCOMPARE(state->googleTitle(), QStringLiteral("Linked x@gmail.com · Unlink"));
    QVERIFY(!state->googleBusy());
}

void TstAccountTiles::linkGoogleDeclinedConfirmsNothing()
{
    signIn("o@example.com", "secret1");
    m_google->email = "x@gmail.com";
    auto state = tiles();
    // Signed in just now: no password is asked.
    m_dialogs->answerNone();  // waiting
    m_dialogs->answer(false);
    awaitTask(state->linkGoogleAsync());
    QCOMPARE(dialogKeys(), (QStringList{"google-waiting-dialog", "google-link-confirm"}));
    // A recent session is proof enough, so the start must not carry a password field at all, not
    // even an empty one.
    QVERIFY(!requestsTo("/auth/google/web/start")[0].contains("password"));
    // A redeem as such is no failure here. What must not appear is one with "confirm" after the
    // owner said no.
    for (const Json &redeem : requestsTo("/auth/google/web/redeem"))
        QVERIFY(!redeem.contains("confirm"));
    // Declining is the owner's choice and not an error, so it ends without a message.
    QVERIFY(m_toasts.shown.isEmpty());
    QVERIFY(!state->googleLinked());
}

void TstAccountTiles::unlinkGoogleByRecencyOrPassword()
{
    signIn("o@example.com", "secret1", {"password", "google"}, Json{{"google_email", "x@gmail.com"}});
    auto state = tiles();
    m_dialogs->answer(true);
    awaitTask(state->unlinkGoogleAsync());
    QCOMPARE(dialogKeys(), QStringList{"google-unlink-confirm"});
    // Exactly one request, with nothing in its body: the recent session alone is the proof.
    QVERIFY(requestsTo("/account/unlink/google") == QList<Json>{Json::object()});
    QCOMPARE(m_toasts.lastText(), QStringLiteral("Google unlinked"));
    QVERIFY(!state->googleLinked());

    // Later: the password, sent; a wrong one is said.
    m_service->reset();
    m_device = std::make_unique<SyncDevice>(m_env->root() + QStringLiteral("/device%1").arg(++m_folders),
                                            m_service->baseUrl());
    signIn("p@example.com", "secret1", {"password", "google"}, Json{{"google_email", "y@gmail.com"}});
    longAgo("p@example.com");
    // The first state points at the engine of the device just replaced, so the second half needs
    // its own.
    auto later = tiles();
    // Here the password takes the place of the yes or no question: each of the two runs is given
    // this one answer.
    m_dialogs->answer(QStringLiteral("not it"));
    awaitTask(later->unlinkGoogleAsync());
    QCOMPARE(m_toasts.lastText(), QStringLiteral("Wrong password"));
    m_dialogs->answer(QStringLiteral("secret1"));
    awaitTask(later->unlinkGoogleAsync());
    // The last request is the second run's. An earlier one may be in the log from the run with the
    // wrong password.
    QVERIFY(requestsTo("/account/unlink/google").last() == (Json{{"password", "secret1"}}));
    QCOMPARE(m_toasts.lastText(), QStringLiteral("Google unlinked"));
}

void TstAccountTiles::googleOnlyAccountIsNeverUnlinked()
{
    signIn("g@gmail.com", std::nullopt, {"google"}, Json{{"google_email", "g@gmail.com"}});
    auto state = tiles();
    // Both ways in are tried, the tap on the row and the flow called directly, because the rule
    // has to hold in the flow and not just in the row. Neither may open a dialog.
    state->tapGoogle();
    awaitTask(state->unlinkGoogleAsync());
    QVERIFY(m_dialogs->calls().isEmpty());
    QVERIFY(requestsTo("/account/unlink/google").isEmpty());
    // Nor does the service take away an account's last way in.
    SyncApi api(m_service->baseUrl());
    try {
        // Goes past the tiles with the device's own token and no password. The session is recent,
        // so the refusal is about the last method and not about proof.
        awaitTask(api.unlinkGoogle(*m_device->engine->token(), std::nullopt));
        QFAIL("the last method was removed");
    } catch (const SyncApiException &e) {
        // HTTP 409, Conflict: the request is understood but clashes with the state of the account.
        QCOMPARE(e.status(), 409);
    }
}

void TstAccountTiles::passwordlessAccountProvesItselfWithItsOwnProvider()
{
    // Apple for an account without a password, long after its sign-in: a Google sign-in first;
    // one to another e-mail never stands in for the owner.
    signIn("o@example.com", std::nullopt, {"google"}, Json{{"google_email", "o@example.com"}});
    longAgo("o@example.com");
    m_google->email = "someone.else@example.com";
    auto state = tiles();
    m_dialogs->answer(true);   // "verify with Google"
    m_dialogs->answerNone();  // waiting
    awaitTask(state->linkAppleAsync());
    QCOMPARE(m_dialogs->calls().first().spec.value("key").toString(), QStringLiteral("apple-reauth-google"));
    // A sign-in to another address ends in the general failure message, and the Apple flow is not
    // started at all.
    QCOMPARE(m_toasts.lastText(), googleFailureMessage(GoogleFailure::failed));
    QVERIFY(requestsTo("/auth/apple/web/start").isEmpty());

    // The owner's own Google account renews the session and the link goes ahead without a password.
    m_google->email = "o@example.com";
    m_apple->email = "o@privaterelay.example";
    // The failed attempt did not renew the session, so the question comes again. The answers are
    // yes to the Google check, then one waiting dialog for Google and one for Apple.
    m_dialogs->answer(true);
    m_dialogs->answerNone();
    m_dialogs->answerNone();
    awaitTask(state->linkAppleAsync());
    QCOMPARE(m_toasts.lastText(), QStringLiteral("Apple linked"));
    QVERIFY(!requestsTo("/auth/apple/web/start").last().contains("password"));
    QVERIFY(state->appleLinked());

    // Google for an account that has only Apple is proved with Apple, never with a password it lacks.
    m_service->reset();
    m_device = std::make_unique<SyncDevice>(m_env->root() + QStringLiteral("/device%1").arg(++m_folders),
                                            m_service->baseUrl());
    signIn("a@example.com", std::nullopt, {"apple"}, Json{{"apple_email", "a@example.com"}});
    longAgo("a@example.com");
    m_apple->email = "a@example.com";
    m_google->email = "a@gmail.com";
    // New dialogs, so that calls().first() and dialogKeys() speak of this part alone. They are
    // made before tiles(), which takes their pointer.
    m_dialogs = std::make_unique<ScriptedDialogs>();
    auto apple = tiles();
    m_dialogs->answer(true);   // "verify with Apple"
    m_dialogs->answerNone();  // waiting, Apple
    m_dialogs->answerNone();  // waiting, Google
    m_dialogs->answer(true);   // link this Google account
    awaitTask(apple->linkGoogleAsync());
    QCOMPARE(m_dialogs->calls().first().spec.value("key").toString(), QStringLiteral("google-reauth-apple"));
    QVERIFY(!dialogKeys().contains("google-password-dialog"));
    QCOMPARE(m_toasts.lastText(), QStringLiteral("Google linked"));
}

// Runs under a QCoreApplication, so no display is needed. The .moc include that follows is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstAccountTiles)
#include "tst_account_tiles.moc"
