/*
 * Runs the sign-in page: the form fields, sign-in and registration by password, password reset,
 * guest entry and sign-in through the browser. User actions start detached coroutines; except for
 * resuming by code and dismissing the notice, these get the agreement first and then work with
 * m_busy set. run() wraps requests to the service and turns exceptions into the error text. A flow
 * can outlast the screen, so after a wait it asks its FlowScope or QPointer before touching
 * members. Google and Apple share one path, chosen by a bool, which ends in handleGoogle().
 */
#include "screens/account/account_screen.h"

#include "account/agreement_consent.h"
#include "embedder/app_services.h"
#include "foundation/app_error.h"
#include "foundation/detached.h"
#include "foundation/logging.h"
#include "account/remote_sign_in_config.h"
#include "embedder/timers.h"
#include "screens/account/google_waiting.h"
#include "screens/account/legal_links.h"
#include "sync/sync_service.h"
#include "widgets/dialogs.h"
#include "widgets/error_text.h"
#include "widgets/toasts.h"

#include <qcoro/qcorosignal.h>

namespace {

constexpr int kMessageMs = 2000;
// Applied to registration and reset: five characters are refused, six pass. A login sends what was
// typed, whatever its length.
constexpr int kMinPasswordLength = 6;

// Ends an action with a text for the user. The kind "rejected" also tells run() to keep it out of
// the log.
[[noreturn]] void refuse(const QString &message) { throw AppError(AppError::Kind::rejected, message, message); }

const QUrl kAgreementDialog(QStringLiteral("qrc:/qt/qml/Quipstow/screens/account/AgreementDialog.qml"));

}  // namespace

// Besides setting up, this starts the background work: remote switches, unfinished browser
// sign-ins and the stored consent. The initialisers after m_deps read the member and not the
// moved-from argument, so m_deps has to stay declared ahead of them.
AccountScreenState::AccountScreenState(Deps deps, Options options, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_options(std::move(options)), m_service(m_deps.service),
      m_consent(m_deps.consentStorage ? m_deps.consentStorage : createAgreementConsentStorage(),
                m_deps.clock ? m_deps.clock : Clock::system()),
      m_legalLinks(new LegalLinks(m_deps.launcher, m_deps.toasts, this)), m_busy([this] { Q_EMIT busyChanged(); })
{
    // Has to come before recoverWebLogin() is launched below, which takes its timers from m_deps.
    if (!m_deps.timers)
        m_deps.timers = TimerFactory::system();
    if (m_deps.signInConfig) {
        // The remote switches help decide which provider buttons show, so a change there has to
        // make the view read them again.
        connect(m_deps.signInConfig, &RemoteSignInConfigService::changed, this, &AccountScreenState::providersChanged);
        launchDetached(m_deps.signInConfig->retryOnceIfUnverified(), QStringLiteral("sign-in switches retry"));
    }
    if (m_deps.googleClient && m_deps.googleClient->usable()) {
        QPointer<AccountScreenState> self(this);
        // The lambda captures nothing and gets its values as arguments: parameters are copied into
        // the coroutine's frame, while captures would be gone with the temporary lambda once the
        // first wait suspends.
        launchDetached(
            [](QPointer<AccountScreenState> self, GoogleAuthClient *client) -> QCoro::Task<> {
                QCoro::Task<std::optional<GooglePendingFlow>> loading = client->loadPending();
                const std::optional<GooglePendingFlow> pending = co_await loading;
                // A pending flow with another intent is not a sign-in and raises no notice here.
                if (self && pending && pending->intent == GoogleAuthIntent::login)
                    self->setStale(true);
            }(self, m_deps.googleClient),
            QStringLiteral("looking for an unfinished sign-in"));
    }
    launchDetached(recoverWebLogin(false), QStringLiteral("taking over a Google sign-in"));
    launchDetached(recoverWebLogin(true), QStringLiteral("taking over an Apple sign-in"));
    if (m_service)
        connect(m_service, &SyncService::changed, this, &AccountScreenState::sessionChanged);
    // Assigned directly, without a signal: nothing can be connected to this object while it is
    // being constructed.
    if (m_options.gate && m_service)
        m_error = syncMessage(*m_service);
    if (m_options.startInRegister)
        m_mode = Mode::registerAccount;
    launchDetached(loadConsent(), QStringLiteral("reading the agreement consent"));
}

AccountScreenState::~AccountScreenState() = default;

// ---- fields ----

void AccountScreenState::setEmail(const QString &email)
{
    // In this and the following setters an unchanged value emits nothing, which keeps a two-way
    // binding with a text field from going round in circles.
    if (email == m_email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void AccountScreenState::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    Q_EMIT passwordChanged();
}

void AccountScreenState::setCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

void AccountScreenState::setPasswordVisible(bool visible)
{
    if (visible == m_passwordVisible)
        return;
    m_passwordVisible = visible;
    Q_EMIT passwordVisibleChanged();
}

void AccountScreenState::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

// Changes the box without counting as a choice of the user. setAgreed() and the dialog set
// m_agreementTouched themselves; loadConsent() relies on that difference.
void AccountScreenState::setAgreedValue(bool agreed)
{
    if (agreed == m_agreed)
        return;
    m_agreed = agreed;
    Q_EMIT agreedChanged();
}

void AccountScreenState::setAgreed(bool agreed)
{
    if (busy())
        return;
    m_agreementTouched = true;
    setAgreedValue(agreed);
    if (agreed)
        setError({});
}

// A missing token is what counts, so this stays true for someone who is already a guest.
bool AccountScreenState::guestOffered() const { return m_service && !m_service->token(); }

bool AccountScreenState::googleVisible() const
{
    // The mode takes part in the answer, so switchTo() has to emit providersChanged along with
    // modeChanged.
    return m_mode != Mode::reset && googleEntryVisible(m_deps.googleClient, m_deps.signInConfig);
}

bool AccountScreenState::appleVisible() const
{
    return m_mode != Mode::reset && appleWebVisible(m_deps.appleClient, m_deps.signInConfig);
}

// The notice of an unfinished sign-in shares providersChanged with the provider buttons.
void AccountScreenState::setStale(bool stale)
{
    if (stale == m_staleGoogle)
        return;
    m_staleGoogle = stale;
    Q_EMIT providersChanged();
}

GoogleLoginController *AccountScreenState::controller(bool apple)
{
    // A reference to the member pointer, so the assignment below stores the new controller for
    // later calls. It is made on first use as a child of this screen; without a service the result
    // is null.
    GoogleLoginController *&made = apple ? m_appleWeb : m_google;
    if (!made && m_service)
        made = new GoogleLoginController(m_service->api(), apple ? m_deps.appleClient : m_deps.googleClient,
                                         apple ? QStringLiteral("apple") : QStringLiteral("google"), this);
    return made;
}

void AccountScreenState::switchTo(Mode mode)
{
    if (busy())
        return;
    // Switching to the current mode still clears the error, the code and the "sent" mark; just the
    // mode signals are left out. Email and password stay, so the user need not type them again.
    const bool changed = mode != m_mode;
    m_mode = mode;
    setError({});
    if (m_codeSent) {
        m_codeSent = false;
        Q_EMIT codeSentChanged();
    }
    setCode({});
    if (changed) {
        Q_EMIT modeChanged();
        Q_EMIT providersChanged();
    }
}

void AccountScreenState::close()
{
    // Leaving is ignored while a flow runs. A flow that has succeeded is itself still busy, so it
    // calls m_deps.close directly and not this method.
    if (busy() || !m_deps.close)
        return;
    m_deps.close();
}

// ---- flows ----

QCoro::Task<> AccountScreenState::loadConsent()
{
    QPointer<AccountScreenState> self(this);
    QCoro::Task<std::optional<AgreementConsent>> loading = m_consent.load();
    const std::optional<AgreementConsent> consent = co_await loading;
    // The stored consent ticks the box if it is current and dated, and if the user has not used
    // the box while it was loading. Otherwise a slow read could undo a fresh "no".
    if (self && consent && consent->isCurrent() && consent->acceptedAt && !self->m_agreementTouched)
        self->setAgreedValue(true);
}

// The frame around one action: it marks the screen busy, clears the old error, awaits the action
// and shows what went wrong. A call while busy does nothing. FlowClosed means that the screen has
// gone, so it is dropped without a message.
QCoro::Task<> AccountScreenState::run(QString label, Action action)
{
    if (busy())
        co_return;
    FlowScope scope(this);
    m_busy.set(true);
    setError({});
    try {
        // The action is a parameter held by value, so its captures live in this frame until it has
        // finished.
        co_await action(scope);
    } catch (const FlowClosed &) {
    } catch (const std::exception &e) {
        if (scope.open()) {
            const auto *app = dynamic_cast<const AppError *>(&e);
            // A refusal answers the user's input and is shown without a log line; other exceptions
            // are logged and shown.
            if (!app || app->kind() != AppError::Kind::rejected)
                qCInfo(lcScreens, "%s failed: %s", qPrintable(label), e.what());
            setError(errorMessage(e));
        }
    }
    // Reached after success and failure alike, or the page would stay locked. The test comes first
    // because m_busy goes with the screen.
    if (scope.open())
        m_busy.set(false);
}

QCoro::Task<bool> AccountScreenState::ensureAgreement()
{
    FlowScope scope(this);
    if (!m_agreed) {
        // Without dialogs there is no way to ask, which counts as a no.
        if (!m_deps.dialogs)
            co_return false;
        SheetSpec spec;
        spec.view = kAgreementDialog;
        spec.model = m_legalLinks;
        spec.bottomSheet = false;
        spec.key = QStringLiteral("agreement-dialog");
        QCoro::Task<QVariant> asking = m_deps.dialogs->openSheet(spec);
        const QVariant answer = co_await asking;
        // Closing the dialog without confirming also ends the action, and the box stays as it was.
        if (!scope.open() || !confirmAnswer(answer))
            co_return false;
        m_agreementTouched = true;
        setAgreedValue(true);
        setError({});
    }
    // The first acceptance of this version is kept; a failure to write it does not stop the user.
    QCoro::Task<bool> recording = m_consent.recordAccepted();
    // The screen may go during this wait and the answer is still true, which is why callers test
    // scope.open() as well.
    co_await recording;
    co_return true;
}

void AccountScreenState::submit() { launchDetached(submitFlow(), QStringLiteral("signing in")); }

QCoro::Task<> AccountScreenState::submitFlow()
{
    if (busy())
        co_return;
    FlowScope scope(this);
    QCoro::Task<bool> agreeing = ensureAgreement();
    const bool agreed = co_await agreeing;
    if (!agreed || !scope.open())
        co_return;
    // run() tests busy() once more, since another action may have begun while the agreement was
    // being asked for.
    co_await run(QStringLiteral("signing in"), [this](FlowScope &scope) -> QCoro::Task<> {
        // The password is taken exactly as typed: spaces are part of it.
        const QString email = m_email;
        const QString password = m_password;
        const QString code = m_code;
        // Copied together with the fields, because the setters still work while busy: the checks
        // and the request then use the same values.
        const Mode mode = m_mode;
        // An email of blanks counts as empty, while a password of three spaces counts as filled
        // in.
        if (email.trimmed().isEmpty() || password.isEmpty())
            refuse(::tr(QStringLiteral("请填写邮箱和密码"), QStringLiteral("Enter your email and password")));
        if (mode != Mode::login) {
            if (password.size() < kMinPasswordLength)
                refuse(::tr(QStringLiteral("密码至少 6 位"), QStringLiteral("Password must be at least 6 characters")));
            if (code.trimmed().isEmpty())
                refuse(::tr(QStringLiteral("请填写验证码"), QStringLiteral("Enter the code")));
        }
        if (!m_service)
            co_return;
        QPointer<SyncService> service = m_service;
        switch (mode) {
        case Mode::reset:
            // If the screen goes during the request, step() leaves the action by FlowClosed, so
            // the code after the switch can read members again.
            co_await scope.step(service->resetPassword(email, code, password));
            break;
        case Mode::registerAccount:
            co_await scope.step(service->registerAccount(email, code, password));
            break;
        case Mode::login:
            co_await scope.step(service->login(email, password));
            break;
        }
        // The gate stays: its owner replaces it once the engine reports the session.
        if (!m_options.gate && m_deps.close)
            m_deps.close();
    });
}

void AccountScreenState::sendCode() { launchDetached(sendCodeFlow(), QStringLiteral("sending a code")); }

// Follows the order of submitFlow(): agreement first, then the request inside run(). The password
// is not needed yet, so just the email is checked.
QCoro::Task<> AccountScreenState::sendCodeFlow()
{
    if (busy())
        co_return;
    FlowScope scope(this);
    QCoro::Task<bool> agreeing = ensureAgreement();
    const bool agreed = co_await agreeing;
    if (!agreed || !scope.open())
        co_return;
    co_await run(QStringLiteral("sending a code"), [this](FlowScope &scope) -> QCoro::Task<> {
        const QString email = m_email;
        if (email.trimmed().isEmpty())
            refuse(::tr(QStringLiteral("请先填写邮箱"), QStringLiteral("Enter your email first")));
        if (!m_service)
            co_return;
        // The flag asks for a reset code or another one. This is why switchTo() forgets the code
        // and the "sent" mark.
        co_await scope.step(m_service->sendCode(email, m_mode == Mode::reset));
        // A repeated request shows the toast again but does not signal a change that did not
        // happen.
        if (!m_codeSent) {
            m_codeSent = true;
            Q_EMIT codeSentChanged();
        }
        if (m_deps.toasts)
            m_deps.toasts->show(
                ::tr(QStringLiteral("验证码已发送，请查收邮件"), QStringLiteral("Code sent. Check your email")),
                kMessageMs);
    });
}

void AccountScreenState::enterGuest() { launchDetached(enterGuestFlow(), QStringLiteral("entering as a guest")); }

QCoro::Task<> AccountScreenState::enterGuestFlow()
{
    if (busy() || !guestOffered())
        co_return;
    FlowScope scope(this);
    QCoro::Task<bool> agreeing = ensureAgreement();
    const bool agreed = co_await agreeing;
    if (!agreed || !scope.open())
        co_return;
    // An owner that handles guest entry itself takes over here; the service call and the closing
    // below are then its business.
    if (m_options.onEnterGuest) {
        m_options.onEnterGuest();
        co_return;
    }
    co_await run(QStringLiteral("entering as a guest"), [this](FlowScope &scope) -> QCoro::Task<> {
        // Someone who is already a guest causes no request, and the page just closes.
        if (m_service && !m_service->guest())
            co_await scope.step(m_service->enterGuest());
        if (m_deps.close)
            m_deps.close();
    });
}

// ---- browser sign-in ----

void AccountScreenState::googleContinue() { launchDetached(providerFlow(false), QStringLiteral("Google sign-in")); }

void AccountScreenState::appleContinue() { launchDetached(providerFlow(true), QStringLiteral("Apple sign-in")); }

QCoro::Task<> AccountScreenState::providerFlow(bool apple)
{
    // The visibility rule is tested here too, because the remote switches may have changed since
    // the button was drawn.
    if (busy() || !(apple ? appleVisible() : googleVisible()))
        co_return;
    FlowScope scope(this);
    QCoro::Task<bool> agreeing = ensureAgreement();
    const bool agreed = co_await agreeing;
    if (!agreed || !scope.open())
        co_return;
    GoogleLoginController *flow = controller(apple);
    if (!flow)
        co_return;
    // Busy is set by hand and not through run(): a browser sign-in gives its failures as an
    // outcome, which handleGoogle() shows, while an exception that arrives here is just logged.
    m_busy.set(true);
    setError({});
    try {
        // The controller is a child of this screen and goes with it. The lambda holds it weakly
        // and gives a silent end if it is no longer there.
        QPointer<GoogleLoginController> running(flow);
        QCoro::Task<GoogleLoginOutcome> signingIn = runWithGoogleWaiting<GoogleLoginOutcome>(
            m_deps.dialogs, flow, m_deps.timers.get(), [running]() -> QCoro::Task<GoogleLoginOutcome> {
                if (!running)
                    co_return GoogleSilentEnd{};
                QCoro::Task<GoogleLoginOutcome> login = running->login();
                co_return co_await login;
            });
        const GoogleLoginOutcome outcome = co_await signingIn;
        if (scope.open()) {
            QCoro::Task<> handling = handleGoogle(outcome);
            co_await handling;
        }
    } catch (const std::exception &e) {
        qCInfo(lcScreens, "a browser sign-in ended: %s", e.what());
    }
    if (scope.open())
        m_busy.set(false);
}

// Acts on how a browser sign-in ended: a session goes to the service, a fallback returns the user
// to the password form with a reason, and other outcomes change nothing. It does not touch m_busy;
// a caller that has set it clears it.
QCoro::Task<> AccountScreenState::handleGoogle(GoogleLoginOutcome outcome)
{
    FlowScope scope(this);
    if (const auto *signedIn = std::get_if<GoogleSignedIn>(&outcome)) {
        if (!m_service)
            co_return;
        try {
            // Handled here and not in the callers, whose catch blocks log an exception without
            // telling the user.
            co_await scope.step(m_service->signInWithGoogle(signedIn->session));
        } catch (const FlowClosed &) {
            co_return;
        } catch (const std::exception &e) {
            // The browser part worked; what failed after it is said, not swallowed.
            if (scope.open())
                setError(errorMessage(e));
            co_return;
        }
        if (!m_options.gate && m_deps.close)
            m_deps.close();
    } else if (const auto *fallback = std::get_if<GoogleFallback>(&outcome)) {
        // switchTo() would do nothing for a caller that has set busy, so its steps are repeated
        // here. The failure text comes last, once the form is reset.
        m_mode = Mode::login;
        if (m_codeSent) {
            m_codeSent = false;
            Q_EMIT codeSentChanged();
        }
        setCode({});
        Q_EMIT modeChanged();
        Q_EMIT providersChanged();
        setError(googleFailureText(fallback->info));
    }
}

void AccountScreenState::googleResume(const QString &code)
{
    launchDetached(googleResumeFlow(code), QStringLiteral("finishing a Google sign-in"));
}

QCoro::Task<> AccountScreenState::googleResumeFlow(QString code)
{
    // A blank code is ignored without an error text, and the pending flow stays as it is.
    if (busy() || code.trimmed().isEmpty())
        co_return;
    // Finishing with a code is done for Google; the Apple controller is not used here.
    GoogleLoginController *flow = controller(false);
    if (!flow)
        co_return;
    FlowScope scope(this);
    m_busy.set(true);
    setError({});
    try {
        QCoro::Task<GoogleLoginOutcome> resuming = flow->resumePending(code);
        const GoogleLoginOutcome outcome = co_await resuming;
        if (scope.open()) {
            // The notice goes whatever the outcome says, but an exception skips this line and
            // leaves it standing.
            setStale(false);
            QCoro::Task<> handling = handleGoogle(outcome);
            co_await handling;
        }
    } catch (const std::exception &e) {
        qCInfo(lcScreens, "finishing a browser sign-in ended: %s", e.what());
    }
    if (scope.open())
        m_busy.set(false);
}

void AccountScreenState::dismissStale()
{
    GoogleAuthClient *client = m_deps.googleClient;
    if (!client)
        return;
    QPointer<AccountScreenState> self(this);
    launchDetached(
        [](QPointer<AccountScreenState> self, GoogleAuthClient *client) -> QCoro::Task<> {
            // The stored flow is dropped first and the notice hidden afterwards, so a failed
            // discard leaves the notice in place.
            QCoro::Task<> discarding = client->discardPending();
            co_await discarding;
            if (self)
                self->setStale(false);
        }(self, client),
        QStringLiteral("giving up an unfinished sign-in"));
}

// Takes over a browser sign-in that is still pending, in the background and without marking the
// screen busy. It asks the client up to kRecoverAttempts times and goes on as long as the answer
// is "not ready". A success ends in handleGoogle(), like a sign-in started by the button.
QCoro::Task<> AccountScreenState::recoverWebLogin(bool apple)
{
    GoogleAuthClient *client = apple ? m_deps.appleClient : m_deps.googleClient;
    if (!client || !client->usable() || client->method() != GoogleAuthMethod::browser)
        co_return;
    FlowScope scope(this);
    // A shared copy keeps the timer factory alive during the waits, even if the screen and its
    // m_deps go.
    std::shared_ptr<TimerFactory> timers = m_deps.timers;
    try {
        QCoro::Task<std::optional<GooglePendingFlow>> loading = client->loadPending();
        const std::optional<GooglePendingFlow> pending = co_await loading;
        if (!pending || pending->intent != GoogleAuthIntent::login)
            co_return;
        for (int attempt = 0; attempt < kRecoverAttempts; ++attempt) {
            // The first try comes at once, so n attempts have n - 1 waits between them.
            if (attempt > 0) {
                std::unique_ptr<OneShotTimer> wait = timers->oneShot();
                wait->start(kRecoverIntervalMs);
                co_await qCoro(wait.get(), &OneShotTimer::timeout);
            }
            // The user's own action comes first.
            if (!scope.open() || busy())
                co_return;
            QCoro::Task<GoogleAuthResult> adopting = client->adoptPending(QString());
            const GoogleAuthResult result = co_await adopting;
            if (!scope.open() || busy()) {
                // The result came too late for this screen: it has gone, or the user has begun
                // something else. The claim on the flow is given back instead of being kept
                // unused.
                if (std::holds_alternative<GoogleAuthSuccess>(result))
                    client->releaseClaim();
                co_return;
            }
            if (const auto *success = std::get_if<GoogleAuthSuccess>(&result)) {
                GoogleLoginController *flow = controller(apple);
                if (!flow)
                    co_return;
                QCoro::Task<GoogleLoginOutcome> finishing = flow->finishAdopted(*success);
                const GoogleLoginOutcome outcome = co_await finishing;
                if (scope.open()) {
                    QCoro::Task<> handling = handleGoogle(outcome);
                    co_await handling;
                }
                co_return;
            }
            // "not ready" is the one answer worth another try; a different reason or kind of
            // result is taken as final and ends the attempt quietly.
            const auto *unavailable = std::get_if<GoogleAuthUnavailable>(&result);
            if (!unavailable || unavailable->reason != QLatin1String("not ready"))
                co_return;
        }
    } catch (const std::exception &e) {
        qCInfo(lcScreens, "taking over a browser sign-in stopped: %s", e.what());
    }
}
