// The browser sign-in controller: how every answer of the client and the service becomes an
// outcome with a finished text, redeeming against the loopback service, and that the pending flow
// is discarded after every redeem that the service answered.
#include "account/google_auth.h"

#include "l10n/account_email_strings.h"
#include "l10n/lang.h"
#include "support/await.h"
#include "support/loopback_service.h"
#include "sync/sync_api.h"

#include <QCryptographicHash>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// A client that answers every sign-in with a scripted result.
class ScriptedClient final : public GoogleAuthClient {
public:
    // Both authorize and adoptPending return this, so a test must set it before it starts the
    // controller. A test that sets nothing gets a cancelled sign-in.
    GoogleAuthResult next = GoogleAuthCancelled{};
    // Empty until authorize runs. Tests dereference it without a check, so they may read it only
    // after a call that reaches authorize.
    std::optional<GoogleAuthRequest> request;
    // Counts the calls of discardPending over the whole life of the client, so a second sign-in in
    // the same test adds to the first one's count.
    int discards = 0;
    bool isUsable = true;

    GoogleAuthMethod method() const override { return GoogleAuthMethod::browser; }
    bool usable() const override { return isUsable; }
    bool acceptsManualCode() const override { return true; }
    QCoro::Task<GoogleAuthResult> authorize(GoogleAuthRequest r) override
    {
        // Kept before the answer is given, so that a test can check what the controller asked for.
        // A later sign-in overwrites it.
        request = r;
        // Returns a copy, so `next` stays intact and the same result can be handed out twice.
        // signsInAndDiscardsPending relies on this to redeem one flow a second time.
        co_return GoogleAuthResult(next);
    }
    bool submitManualCode(const QString &) override { return false; }
    void cancel() override {}
    QCoro::Task<std::optional<GooglePendingFlow>> loadPending() override { co_return std::nullopt; }
    QCoro::Task<GoogleAuthResult> adoptPending(QString) override { co_return GoogleAuthResult(next); }
    QCoro::Task<> discardPending() override
    {
        ++discards;
        co_return;
    }
    void releaseClaim() override {}
};

// The PKCE challenge for a verifier: the SHA-256 of its bytes in the URL-safe base64 alphabet
// without padding. The 32 bytes of the hash become 43 characters once the one trailing "=" is left
// out.
QString challengeOf(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Shared by both ends of a flow: finishedFlow sends its challenge when the flow starts and puts
// the verifier itself into the success that is redeemed later. The two must stay a matching pair.
const QString kVerifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");

}  // namespace

class TstGoogleLoginController : public QObject, LoopbackServiceTest {
    Q_OBJECT

    // A flow of the loopback service finished by its provider page for the e-mail; its success.
    GoogleAuthSuccess finishedFlow(const QString &provider, GoogleAuthIntent intent, const QString &email,
                                   std::optional<QString> token = std::nullopt)
    {
        SyncApi api(m_service->baseUrl());
        // Any provider other than "apple" starts a Google flow. The token is passed on as it is:
        // the sign-in tests leave it out, the link test gives the owner's.
        const GoogleWebStart start =
            awaitTask(provider == "apple" ? api.appleWebStart(challengeOf(kVerifier), intent, std::nullopt, token)
                                          : api.googleWebStart(challengeOf(kVerifier), intent, std::nullopt, token));
        // Stands in for the user on the provider's page. After this the flow counts as finished
        // for that e-mail and is ready to be redeemed.
        m_service->control("flow", Json{{"flow_id", start.flowId.toStdString()}, {"email", email.toStdString()}});
        return {start.flowId, QString(), kVerifier};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(startService(), qPrintable(m_service->error())); }
    // Qt Test calls init before each data row as well as before each plain test function, so every
    // row of a table starts after its own reset.
    void init() { resetService(); }

    void serviceFailures_data();
    void serviceFailures();
    void clientResults_data();
    void clientResults();
    void signsInAndDiscardsPending();
    void redeemRefusalFallsBackAndDiscards();
    void linkWaitsForConfirmation();
};

void TstGoogleLoginController::serviceFailures_data()
{
    // Each row gives one service error and the failure expected from both readings of it, Google's
    // and Apple's. The failures travel as int, which Qt Test can compare and print without further
    // help.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("google");
    QTest::addColumn<int>("apple");
    using F = GoogleFailure;
    QTest::newRow("no answer") << 0 << "" << int(F::network) << int(F::network);
    // The detail decides here, not the status: the same 400 with an unknown detail reads as a
    // plain failure three rows further down.
    QTest::newRow("wrong password, any status") << 400 << "wrong password" << int(F::reauthFailed) << int(F::reauthFailed);
    QTest::newRow("negative") << -1 << "" << int(F::failed) << int(F::failed);
    // Only the Google reading knows this detail. Apple's treats it like any other 400.
    QTest::newRow("ticket") << 400 << "ticket_invalid" << int(F::ticketInvalid) << int(F::failed);
    QTest::newRow("other 400") << 400 << "x" << int(F::failed) << int(F::failed);
    QTest::newRow("401") << 401 << "" << int(F::failed) << int(F::failed);
    QTest::newRow("403") << 403 << "disabled" << int(F::disabled) << int(F::failed);
    QTest::newRow("409 email") << 409 << "email_exists_link_required" << int(F::emailExists) << int(F::emailExists);
    QTest::newRow("409 registered") << 409 << "google_already_registered" << int(F::googleAlreadyRegistered)
                                    << int(F::emailExists);
    // Each reading knows only its own provider's "already linked" detail. The other provider's
    // falls through to the general 409 answer, which is conflict for Google and emailExists for
    // Apple.
    QTest::newRow("409 google linked") << 409 << "google_already_linked" << int(F::googleAlreadyLinked)
                                       << int(F::emailExists);
    QTest::newRow("409 apple linked") << 409 << "apple_already_linked" << int(F::conflict)
                                      << int(F::appleAlreadyLinked);
    QTest::newRow("409 account linked") << 409 << "account_already_linked" << int(F::accountAlreadyLinked)
                                        << int(F::accountAlreadyLinked);
    QTest::newRow("409 other") << 409 << "" << int(F::conflict) << int(F::emailExists);
    QTest::newRow("422 unverified") << 422 << "email_unverified" << int(F::emailUnverified) << int(F::emailUnverified);
    QTest::newRow("422 other") << 422 << "" << int(F::failed) << int(F::failed);
    QTest::newRow("429") << 429 << "" << int(F::rateLimited) << int(F::rateLimited);
    QTest::newRow("503") << 503 << "" << int(F::serverBusy) << int(F::serverBusy);
    // Of the 5xx answers in this table only 503 means a busy service; 504 stays a plain failure.
    QTest::newRow("504") << 504 << "" << int(F::failed) << int(F::failed);
}

void TstGoogleLoginController::serviceFailures()
{
    QFETCH(int, status);
    QFETCH(QString, detail);
    // Built by hand with the same code for every row, so only the status and the detail can make a
    // difference to the result.
    const SyncApiException error(status, SyncApiException::Code::refused, detail);
    const GoogleFailureInfo google = googleFailureFromException(error);
    QTEST(int(google.failure), "google");
    // A 401 shows the service's own failure (worded by the screen); everything else its own text.
    QCOMPARE(google.refusal.has_value(), status == 401);
    // Together with the check above this shows that refusal and message exclude each other: a 401
    // has a refusal and no text, every other row a text and no refusal.
    QCOMPARE(google.message.isEmpty(), status == 401);
    QTEST(int(appleFailureFromException(error).failure), "apple");
    // Anything that is not a service failure reads as the network failure.
    QCOMPARE(int(googleFailureFromException(std::runtime_error("boom")).failure), int(GoogleFailure::network));
}

void TstGoogleLoginController::clientResults_data()
{
    QTest::addColumn<QString>("provider");
    // The column holds the whole variant, so each row wraps its alternative in GoogleAuthResult. A
    // bare GoogleAuthTimedOut{} would be stored as another type and fail Qt Test's check of the
    // column type.
    QTest::addColumn<GoogleAuthResult>("result");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("message");
    // The reason text separates this row from the next: "claimed" ends without a word, while "no
    // browser" falls back with a message. The empty message here is not compared, because a silent
    // end carries none.
    QTest::newRow("claimed elsewhere") << "google" << GoogleAuthResult(GoogleAuthUnavailable{"claimed"}) << true
                                       << QString();
    QTest::newRow("no browser") << "google" << GoogleAuthResult(GoogleAuthUnavailable{"no browser"}) << false
                                << "Google sign-in is not available on this device (no browser or Google service). "
                                   "Please sign in with email";
    QTest::newRow("timed out") << "google" << GoogleAuthResult(GoogleAuthTimedOut{}) << false
                               << "Google sign-in timed out (60 seconds). Please sign in with email";
    QTest::newRow("apple cancelled") << "apple" << GoogleAuthResult(GoogleAuthCancelled{}) << false
                                     << "Apple sign-in was cancelled. Please sign in with email";
    // The text follows the status even where the failure kind does not: Apple's reading of 403 is
    // the general failure in serviceFailures, yet the user is told that the sign-in is not
    // available right now.
    QTest::newRow("apple refused 403") << "apple"
                                       << GoogleAuthResult(GoogleAuthServerError{
                                              SyncApiException(403, SyncApiException::Code::refused, "disabled")})
                                       << false
                                       << "Apple sign-in is not available right now. Please sign in with email";
}

void TstGoogleLoginController::clientResults()
{
    QFETCH(QString, provider);
    QFETCH(GoogleAuthResult, result);
    QFETCH(bool, silent);
    // The expected messages are English, so the language has to be set before the controller
    // builds its text.
    Lang::setCurrent(AppLang::en);
    SyncApi api(m_service->baseUrl());
    ScriptedClient client;
    client.next = result;
    GoogleLoginController controller(&api, &client, provider);
    const GoogleLoginOutcome outcome = awaitTask(controller.login());
    QCOMPARE(std::holds_alternative<GoogleSilentEnd>(outcome), silent);
    // A silent end has no info to read. For the other rows std::get also checks the kind of
    // outcome, since it throws when the variant holds something else than a fallback.
    if (!silent)
        QTEST(std::get<GoogleFallback>(outcome).info.message, "message");
    QCOMPARE(client.request->intent, GoogleAuthIntent::login);
    QCOMPARE(client.request->edition, QStringLiteral("global"));
    // Nothing was redeemed, so there is nothing to discard. A client that ends without a success
    // must leave the pending flow alone.
    QCOMPARE(client.discards, 0);
    // The service is not asked at all when the client brings no success. This holds for the 403
    // row too, whose error is scripted and never came from the service.
    QVERIFY(m_service->requests().empty());
}

void TstGoogleLoginController::signsInAndDiscardsPending()
{
    SyncApi api(m_service->baseUrl());
    ScriptedClient client;
    // A real flow of the loopback service, finished before the controller starts, so login has
    // something the service will accept.
    client.next = finishedFlow("google", GoogleAuthIntent::login, "new@gmail.com");
    GoogleLoginController controller(&api, &client);
    // Attached before login, because a spy sees only the signals sent after its creation.
    QSignalSpy changed(&controller, &GoogleLoginController::changed);
    const GoogleLoginOutcome outcome = awaitTask(controller.login());
    QVERIFY(std::holds_alternative<GoogleSignedIn>(outcome));
    QCOMPARE(std::get<GoogleSignedIn>(outcome).session.email, QStringLiteral("new@gmail.com"));
    QVERIFY(!std::get<GoogleSignedIn>(outcome).session.token.isEmpty());
    QCOMPARE(client.discards, 1);
    // Checked before the second login below, so both signals belong to the first one.
    QCOMPARE(changed.count(), 2);
    // The flow is spent: redeeming it again is refused, and the pending flow is dropped again.
    const GoogleLoginOutcome again = awaitTask(controller.login());
    QCOMPARE(std::get<GoogleFallback>(again).info.failure, GoogleFailure::ticketInvalid);
    QCOMPARE(client.discards, 2);
}

void TstGoogleLoginController::redeemRefusalFallsBackAndDiscards()
{
    Lang::setCurrent(AppLang::en);
    // The account has to exist before the redeem: it already uses the e-mail that the Apple flow
    // brings, which makes the service refuse the sign-in.
    m_service->createAccount("taken@example.com", "secret1");
    SyncApi api(m_service->baseUrl());
    ScriptedClient client;
    client.next = finishedFlow("apple", GoogleAuthIntent::login, "taken@example.com");
    GoogleLoginController controller(&api, &client, QStringLiteral("apple"));
    // Hands the success straight to the controller, as for a flow taken up again, instead of going
    // through login and the client's authorize.
    const GoogleLoginOutcome outcome = awaitTask(controller.finishAdopted(std::get<GoogleAuthSuccess>(client.next)));
    const GoogleFailureInfo info = std::get<GoogleFallback>(outcome).info;
    QCOMPARE(info.failure, GoogleFailure::emailExists);
    QCOMPARE(info.message, appleEmailExistsMessage());
    // A refusal is an answer as well, so the pending flow is dropped just as after a success.
    QCOMPARE(client.discards, 1);
}

void TstGoogleLoginController::linkWaitsForConfirmation()
{
    const QString token = m_service->createAccount("owner@example.com", "secret1");
    SyncApi api(m_service->baseUrl());
    ScriptedClient client;
    // A link flow is started with the owner's token, so that it belongs to that account. The
    // Google address differs from the account's own on purpose.
    client.next = finishedFlow("google", GoogleAuthIntent::link, "owner@gmail.com", token);
    GoogleLoginController controller(&api, &client);
    const GoogleLinkOutcome outcome = awaitTask(controller.prepareLink(QStringLiteral("secret1"), token));
    QCOMPARE(client.request->intent, GoogleAuthIntent::link);
    // Password and token must reach the client unchanged, as its request is where the controller
    // hands them on.
    QCOMPARE(client.request->password, std::optional<QString>("secret1"));
    QCOMPARE(client.request->token, std::optional<QString>(token));
    const GoogleLinkPrepared prepared = std::get<GoogleLinkReady>(outcome).prepared;
    QCOMPARE(prepared.email, QStringLiteral("owner@gmail.com"));
    // The flow is already discarded when the link is prepared, before the user confirms. What is
    // still needed for the link is held by `prepared`.
    QCOMPARE(client.discards, 1);
    // Asked of the service itself: preparing must not change the account, and only confirm() below
    // makes the link.
    QVERIFY(!awaitTask(api.accountInfo(token)).googleLinked());
    awaitTask(prepared.confirm());
    QVERIFY(awaitTask(api.accountInfo(token)).googleLinked());
}

QTEST_GUILESS_MAIN(TstGoogleLoginController)
#include "tst_google_login_controller.moc"
