// The sign-in screen's state against the loopback service: the order of the form's checks, the
// agreement asked before anything is sent, the code button, the service's refusals in the error
// line, and how the gate and the pushed page end.
#include "screens/account/account_screen.h"

#include "l10n/lang.h"
#include "support/await.h"
#include "support/loopback_service.h"
#include "support/memory_storage.h"
#include "support/scripted_dialogs.h"
#include "support/sync_device.h"

#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {
// The version must be the one the screen takes as current, or
// storedConsentTicksTheBoxUnlessTouched() would never see the box ticked. The untimed case there
// repeats the same version and has to change with it.
const QString kCurrentConsent =
    QStringLiteral(R"({"accepted":true,"version":"2026-11-21","acceptedAt":"2026-12-01T08:00:00.000Z"})");
}

// Drives AccountScreenState without any view: a test fills in the fields, waits for a flow to
// finish, then looks at the error line, the session in the device's engine and the requests the
// loopback service recorded. init() gives each run a new device, dialogs and consent storage, and
// screen() wires them into the state under test. The service is started once for the whole class
// and reset between runs.
class TstAccountScreen : public QObject, LoopbackServiceTest {
    Q_OBJECT

    std::unique_ptr<SyncDevice> m_device;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    RecordingToasts m_toasts;
    // Shared with the screens, so a test can prepare the stored text beforehand and read what a
    // flow wrote.
    std::shared_ptr<MemoryStorage> m_consent;
    int m_closed = 0;
    // Never reset, unlike m_closed: init() runs again for each data row, and the growing number
    // gives every run its own folder, /device1, /device2 and so on.
    int m_folders = 0;

    // The state gets raw pointers to the device's engine, the dialogs and the toasts, so it must
    // be gone before cleanup() drops the device. The tests ensure this by holding it in a local
    // variable.
    std::unique_ptr<AccountScreenState> screen(AccountScreenState::Options options = {}, bool agreed = true)
    {
        AccountScreenState::Deps deps;
        deps.service = m_device->engine.get();
        deps.dialogs = m_dialogs.get();
        deps.toasts = &m_toasts;
        deps.consentStorage = m_consent;
        // Only a page gets a close callback, so m_closed counts pages and never a gate. The flag
        // is read here because options is moved from below.
        if (!options.gate)
            deps.close = [this] { ++m_closed; };
        auto state = std::make_unique<AccountScreenState>(std::move(deps), std::move(options));
        // With agreed false the setter is not called at all: setAgreed(false) would count as the
        // user's own choice and keep a stored consent from ticking the box.
        if (agreed)
            state->setAgreed(true);
        return state;
    }
    int serviceRequests() const { return int(m_service->requests().size()); }
    QString mailedCode(const QString &email, const QString &purpose) const
    {
        // The address goes into the query unescaped, so use one without characters such as & or +.
        const Json code = m_service->get("last-code?email=" + email + "&purpose=" + purpose);
        return QString::fromStdString(code["code"].get<std::string>());
    }

private Q_SLOTS:
    // If this fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY2(startService(), qPrintable(m_service->error())); }
    void init()
    {
        resetService();
        // The expected messages are compared as English text.
        Lang::setCurrent(AppLang::en);
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_toasts.shown.clear();
        m_consent = std::make_shared<MemoryStorage>();
        m_closed = 0;
        m_device = std::make_unique<SyncDevice>(m_env->root() + QStringLiteral("/device%1").arg(++m_folders),
                                                m_service->baseUrl());
        // Comes after the device is built, so that anything its construction sends is not counted
        // by serviceRequests().
        m_service->clearRequests();
    }
    void cleanup() { m_device.reset(); }

    void formIsCheckedInOrderBeforeAnythingIsSent_data();
    void formIsCheckedInOrderBeforeAnythingIsSent();
    void agreementIsAskedFirstAndKeptOnce();
    void storedConsentTicksTheBoxUnlessTouched();
    void codeButtonSendsAndModeSwitchResetsIt();
    void serviceRefusalShowsInErrorLine();
    void registerSignsInAndClosesOnlyThePage();
    void guestEntry();
};

void TstAccountScreen::formIsCheckedInOrderBeforeAnythingIsSent_data()
{
    QTest::addColumn<AccountScreenState::Mode>("mode");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("error");
    using M = AccountScreenState::Mode;
    // Rows break several rules at once to pin the order. Here the email is empty, the password has
    // 3 characters and the code is missing, yet the message is about the email and password.
    QTest::newRow("register, nothing") << M::registerAccount << "" << "abc" << "" << "Enter your email and password";
    QTest::newRow("login, blank email") << M::login << "   " << "secret1" << "" << "Enter your email and password";
    QTest::newRow("login, empty password") << M::login << "a@b.com" << "" << "" << "Enter your email and password";
    // The code is empty too, so the length check has to come before the code check.
    QTest::newRow("register, short") << M::registerAccount << "a@b.com" << "abc" << ""
                                     << "Password must be at least 6 characters";
    // "secret" has exactly 6 characters and passes the length rule, which leaves the blank code as
    // the first failure.
    QTest::newRow("reset, blank code") << M::reset << "a@b.com" << "secret" << "   " << "Enter the code";
}

void TstAccountScreen::formIsCheckedInOrderBeforeAnythingIsSent()
{
    QFETCH(AccountScreenState::Mode, mode);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, code);
    auto state = screen();
    // The mode is set before the fields because switching clears the code.
    state->switchTo(mode);
    state->setEmail(email);
    state->setPassword(password);
    state->setCode(code);
    awaitTask(state->submitFlow());
    QTEST(state->error(), "error");
    QVERIFY(!state->busy());
    QCOMPARE(serviceRequests(), 0);
    QCOMPARE(m_closed, 0);
}

void TstAccountScreen::agreementIsAskedFirstAndKeptOnce()
{
    m_service->createAccount("a@b.com", "  pass with spaces ");
    // Makes the login the first recorded request, which is read by index below.
    m_service->clearRequests();
    auto state = screen({}, false);
    state->setEmail(" A@B.com ");
    state->setPassword("  pass with spaces ");

    // Cancel: nothing is sent or stored, the box stays unticked.
    m_dialogs->answer(false);
    awaitTask(state->submitFlow());
    QCOMPARE(m_dialogs->calls().size(), 1);
    QCOMPARE(m_dialogs->last().kind, QStringLiteral("sheet"));
    QVERIFY(!state->agreed());
    QVERIFY(!m_consent->text);
    QCOMPARE(serviceRequests(), 0);

    // Agree: ticked, recorded, and the sign-in goes on with the password exactly as typed.
    m_dialogs->answer(true);
    awaitTask(state->submitFlow());
    QVERIFY(state->agreed());
    QVERIFY(AgreementConsent::tryParse(m_consent->text)->isCurrent());
    QCOMPARE(state->error(), QString());
    QVERIFY(m_device->engine->signedIn());
    const Json login = m_service->requests()[0];
    QCOMPARE(login["path"].get<std::string>(), "/auth/login");
    const Json body = Json::parse(login["body"].get<std::string>());
    QCOMPARE(body["email"].get<std::string>(), "a@b.com");
    QCOMPARE(body["password"].get<std::string>(), "  pass with spaces ");
    QCOMPARE(m_closed, 1);

    // With the box ticked no dialog is shown, and the first acceptance stays as it was.
    const QString recorded = *m_consent->text;
    awaitTask(state->sendCodeFlow());
    // Still the two dialogs from above, the cancelled one and the accepted one.
    QCOMPARE(m_dialogs->calls().size(), 2);
    QCOMPARE(*m_consent->text, recorded);
}

void TstAccountScreen::storedConsentTicksTheBoxUnlessTouched()
{
    m_consent->text = kCurrentConsent;
    auto state = screen({}, false);
    // The stored text is read some time after construction, so the box is polled rather than
    // checked once.
    QTRY_VERIFY(state->agreed());
    // A box the user changed before the file was read stays as the user left it.
    auto touched = screen({}, false);
    touched->setAgreed(false);
    // That something does not happen cannot be polled for; the wait gives the read time to finish
    // first.
    QTest::qWait(50);
    QVERIFY(!touched->agreed());
    // A current consent without a time does not tick it.
    m_consent->text = QStringLiteral(R"({"accepted":true,"version":"2026-11-21"})");
    auto untimed = screen({}, false);
    QTest::qWait(50);
    QVERIFY(!untimed->agreed());
}

void TstAccountScreen::codeButtonSendsAndModeSwitchResetsIt()
{
    m_service->createAccount("a@b.com", "secret1");
    auto state = screen();
    state->showReset();
    // No email has been entered yet, so the flow ends with an error and codeSent() stays false.
    awaitTask(state->sendCodeFlow());
    QCOMPARE(state->error(), QStringLiteral("Enter your email first"));
    QVERIFY(!state->codeSent());

    state->setEmail("a@b.com");
    state->setPassword("newpass1");
    awaitTask(state->sendCodeFlow());
    QCOMPARE(state->error(), QString());
    QVERIFY(state->codeSent());
    QCOMPARE(m_toasts.lastText(), QStringLiteral("Code sent. Check your email"));
    const Json sent = Json::parse(m_service->requests().back()["body"].get<std::string>());
    QCOMPARE(sent["purpose"].get<std::string>(), "reset");

    state->setCode("123");
    // Passing through two modes drops the code and the sent mark, but must keep the email and
    // password.
    state->showLogin();
    state->showRegister();
    QVERIFY(state->registerMode());
    QVERIFY(!state->codeSent());
    QCOMPARE(state->code(), QString());
    QCOMPARE(state->email(), QStringLiteral("a@b.com"));
    QCOMPARE(state->password(), QStringLiteral("newpass1"));

    // The reset itself, with the code the service mailed.
    state->showReset();
    // Has to follow showReset(), which would clear it. The password is still "newpass1" from
    // before the switches, so that becomes the new one.
    state->setCode(mailedCode("a@b.com", "reset"));
    awaitTask(state->submitFlow());
    QCOMPARE(state->error(), QString());
    QVERIFY(m_device->engine->signedIn());
}

void TstAccountScreen::serviceRefusalShowsInErrorLine()
{
    m_service->createAccount("a@b.com", "secret1");
    auto state = screen();
    state->setEmail("a@b.com");
    state->setPassword("wrong");  // login mode: no length rule
    // The 5 characters would fail the register rule of 6, but here they reach the service and its
    // refusal supplies the message.
    awaitTask(state->submitFlow());
    QCOMPARE(state->error(), QStringLiteral("Wrong email or password"));
    QVERIFY(!state->busy());
    QVERIFY(!m_device->engine->signedIn());
    QCOMPARE(m_closed, 0);
    // Switching mode clears the line.
    state->showRegister();
    QCOMPARE(state->error(), QString());
}

void TstAccountScreen::registerSignsInAndClosesOnlyThePage()
{
    AccountScreenState::Options gate;
    gate.gate = true;
    gate.allowLater = true;
    auto state = screen(gate);
    // Setting allowLater does not by itself make the screen offer it.
    QVERIFY(!state->laterOffered());
    QVERIFY(!state->canGoBack());
    state->showRegister();
    state->setEmail("new@example.com");
    state->setPassword("secret1");
    awaitTask(state->sendCodeFlow());
    // The code is looked up by purpose, so it must be requested in register mode, after
    // showRegister().
    state->setCode(mailedCode("new@example.com", "register"));
    awaitTask(state->submitFlow());
    QCOMPARE(state->error(), QString());
    QVERIFY(m_device->engine->signedIn());
    QCOMPARE(m_device->engine->emailText(), QStringLiteral("new@example.com"));
    // The gate stays open for its owner to replace; the guest entry is gone with the session.
    QCOMPARE(m_closed, 0);
    QVERIFY(!state->guestOffered());
}

void TstAccountScreen::guestEntry()
{
    // From settings: guest mode is entered here and the page closes.
    auto page = screen();
    QVERIFY(page->guestOffered());
    awaitTask(page->enterGuestFlow());
    QVERIFY(m_device->engine->guest());
    QCOMPARE(m_closed, 1);

    // As the gate (on a device that has no consent stored yet): the owner's callback does it, and
    // the gate stays.
    m_consent = std::make_shared<MemoryStorage>();
    int called = 0;
    AccountScreenState::Options gate;
    gate.gate = true;
    // Captures called by reference, so called is declared before gateScreen and outlives it.
    gate.onEnterGuest = [&called] { ++called; };
    auto gateScreen = screen(gate, false);
    m_dialogs->answer(false);
    awaitTask(gateScreen->enterGuestFlow());
    QCOMPARE(called, 0);  // declined: nothing happens
    m_dialogs->answer(true);
    awaitTask(gateScreen->enterGuestFlow());
    QCOMPARE(called, 1);
    // The one close is still the page's; neither gate attempt added to it.
    QCOMPARE(m_closed, 1);
}

// An event loop without a GUI is enough, since no window is created.
QTEST_GUILESS_MAIN(TstAccountScreen)
#include "tst_account_screen.moc"
