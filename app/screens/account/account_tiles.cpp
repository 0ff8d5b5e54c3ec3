/*
 * Drives the two account rows that link or unlink Google and link Apple, turning the sync
 * service's account record and the provider switches into row titles, visibility and tap handling.
 * A tap checks the row's state and launches one coroutine flow, which first obtains proof of
 * ownership, then prepares the change in the browser or calls the API, then refreshes the account
 * record and shows a toast. A flow that gets no proof ends before changing any link. Proving may
 * sign the user in again, so the flows read the session token afresh afterwards and fall back to
 * the one they saved at the start. The Google flows share one busy flag and the Apple flow has its
 * own.
 */
#include "screens/account/account_tiles.h"

#include "account/remote_sign_in_config.h"
#include "embedder/timers.h"
#include "foundation/logging.h"
#include "l10n/account_email_strings.h"
#include "l10n/lang.h"
#include "screens/account/google_waiting.h"
#include "sync/sync_api.h"
#include "sync/sync_api_exception.h"
#include "sync/sync_service.h"
#include "widgets/dialogs.h"
#include "widgets/error_text.h"

namespace {

// These values do double duty: they select the client in clientFor() and the provider of a
// GoogleLoginController, and kGoogle is also compared with the entries of the account's login
// methods.
const QString kGoogle = QStringLiteral("google");
const QString kApple = QStringLiteral("apple");

QString securityPasswordMessage()
{
    return ::tr(QStringLiteral("为了账号安全，请先输入当前账号的密码。"),
                QStringLiteral("For your security, enter this account's password first."));
}
QString linkGoogleTitle() { return ::tr(QStringLiteral("绑定 Google"), QStringLiteral("Link Google")); }
QString linkAppleTitle() { return ::tr(QStringLiteral("绑定 Apple"), QStringLiteral("Link Apple")); }
QString unlinkGoogleTitle() { return ::tr(QStringLiteral("解绑 Google？"), QStringLiteral("Unlink Google?")); }
// An account without a password that has Apple proves itself with Apple before it changes Google.
QString reauthAppleMessage()
{
    return ::tr(QStringLiteral("为了账号安全，请先用 Apple 重新验证一次，再继续。"),
                QStringLiteral("For your security, verify with Apple once more, then continue."));
}

// Makes the owner check ignore outer spaces and letter case, so " Ann@Host " and "ann@host" count
// as the same account.
QString normalisedEmail(const QString &email) { return email.trimmed().toLower(); }

}  // namespace

// The base class is built before any member, so deps.toasts is read before deps is moved from.
// After the move m_service has to come from m_deps, which requires m_deps to be declared ahead of
// it.
AccountTilesState::AccountTilesState(Deps deps, QObject *parent)
    : ScreenState(deps.toasts, kToastMs, kToastMs, parent),
      m_deps(std::move(deps)),
      m_service(m_deps.service),
      m_googleBusy([this] { Q_EMIT changed(); }),
      m_appleBusy([this] { Q_EMIT changed(); })
{
    // The browser waiting step takes a raw pointer from m_deps.timers, so it is filled in once
    // here instead of being checked in each flow.
    if (!m_deps.timers)
        m_deps.timers = TimerFactory::system();
    // Signal is connected to signal: a changed account record makes the rows re-read their titles
    // and visibility. A missing service is accepted, and the rows then read as not linked.
    if (m_service)
        connect(m_service, &SyncService::changed, this, &AccountTilesState::changed);
    if (m_deps.signInConfig)
        connect(m_deps.signInConfig, &RemoteSignInConfigService::changed, this, &AccountTilesState::changed);
}

AccountTilesState::~AccountTilesState() = default;

bool AccountTilesState::googleLinked() const { return m_service && m_service->info() && m_service->info()->googleLinked(); }

bool AccountTilesState::appleLinked() const { return m_service && m_service->info() && m_service->info()->appleLinked(); }

// False also means that no account record is loaded yet. prove() then treats the account as one
// with a password and asks for it.
bool AccountTilesState::lacksPassword() const
{
    return m_service && m_service->info() && m_service->info()->lacksPassword();
}

// The whole list has to equal one entry, Google. An empty list, a second method or a missing
// record all give false.
bool AccountTilesState::googleIsOnlyMethod() const
{
    return m_service && m_service->info() && m_service->info()->loginMethods() == QStringList{kGoogle};
}

// A linked account keeps its row even when the provider switch hides the entry, so the user can
// still see the link and remove it.
bool AccountTilesState::googleShown() const
{
    return googleLinked() || googleEntryVisible(m_deps.googleClient, m_deps.signInConfig);
}

QString AccountTilesState::googleTitle() const
{
    if (!googleLinked())
        return linkGoogleTitle();
    // Reading info() without a check is fine here because googleLinked() has just proved it
    // non-null. Without a recorded e-mail the title becomes "Linked Google · Unlink".
    const QString email = m_service->info()->googleEmail().value_or(QStringLiteral("Google"));
    if (googleIsOnlyMethod())
        return ::tr(QStringLiteral("已绑定 {P0}"), QStringLiteral("Linked {P0}")).replace(QStringLiteral("{P0}"), email);
    return ::tr(QStringLiteral("已绑定 {P0} · 解绑"), QStringLiteral("Linked {P0} · Unlink"))
        .replace(QStringLiteral("{P0}"), email);
}

// A linked Google that is the sole login method makes the row inert, since unlinking it would
// leave no way to sign in. The title drops its "Unlink" part under the same condition.
bool AccountTilesState::googleInteractive() const { return !googleLinked() || !googleIsOnlyMethod(); }

// Needs both entries visible, and unlike the Google row it does not stay for an account that is
// already linked.
bool AccountTilesState::appleShown() const
{
    return appleWebVisible(m_deps.appleClient, m_deps.signInConfig) &&
           googleEntryVisible(m_deps.googleClient, m_deps.signInConfig);
}

QString AccountTilesState::appleTitle() const
{
    return appleLinked() ? ::tr(QStringLiteral("已绑定 Apple"), QStringLiteral("Apple linked")) : linkAppleTitle();
}

// Any value other than kApple selects the Google client. The result can be null when the program
// has no such client.
GoogleAuthClient *AccountTilesState::clientFor(const QString &provider) const
{
    return provider == kApple ? m_deps.appleClient : m_deps.googleClient;
}

void AccountTilesState::tapGoogle()
{
    // The busy check drops a second tap while a link or unlink is still running.
    if (!googleShown() || !googleInteractive() || googleBusy())
        return;
    launch(googleLinked() ? unlinkGoogleAsync() : linkGoogleAsync(), QStringLiteral("Google row"));
}

void AccountTilesState::tapApple()
{
    if (!appleShown() || !appleInteractive() || appleBusy())
        return;
    launch(linkAppleAsync(), QStringLiteral("Apple row"));
}

// Failure is logged and swallowed because this runs after the link or unlink has gone through. The
// row may show an old state for a while, but the success toast still follows.
QCoro::Task<> AccountTilesState::refreshQuietly()
{
    if (!m_service)
        co_return;
    try {
        QCoro::Task<> refreshing = m_service->refreshAccount();
        co_await refreshing;
    } catch (const std::exception &e) {
        qCInfo(lcScreens, "the account record was not refreshed: %s", e.what());
    }
}

// Gives nullopt when the user backs out or the proof fails, and callers then stop. A Proof with a
// password carries what was typed, unchecked here, for the later request; a Proof without one
// means a recent sign-in or a fresh browser sign-in stands for the owner. Callers must have
// checked m_service first.
QCoro::Task<std::optional<AccountTilesState::Proof>> AccountTilesState::prove(FlowScope &scope, ProofSpec spec)
{
    // With this flag set, a recent sign-in spares even a password account the question. Linking
    // Apple clears it, so there a password account is asked every time.
    if (spec.recentWithPassword && m_service->recentlySignedIn())
        co_return Proof{};
    if (!lacksPassword()) {
        QCoro::Task<std::optional<QString>> asking =
            scope.step(askGooglePassword(m_deps.dialogs, spec.title, spec.passwordMessage));
        const std::optional<QString> password = co_await asking;
        if (!password)
            co_return std::nullopt;
        co_return Proof{password};
    }
    // Reached by accounts without a password. For them a recent sign-in is enough whatever the
    // flag says.
    if (m_service->recentlySignedIn())
        co_return Proof{};
    QCoro::Task<bool> proving = reauthenticate(scope, spec.reauthProvider, spec.title, spec.reauthMessage);
    const bool proved = co_await proving;
    if (!proved)
        co_return std::nullopt;
    co_return Proof{};
}

// Returns true only after the browser sign-in matched the owner's e-mail and the service accepted
// the new session. Declining the dialog is silent, while errors show a toast. The session is
// replaced on success, so a token read before the call may be out of date.
QCoro::Task<bool> AccountTilesState::reauthenticate(FlowScope &scope, QString provider, QString title,
                                                    QString message)
{
    const QString failed = googleFailureMessage(GoogleFailure::failed);
    GoogleAuthClient *client = clientFor(provider);
    const bool offered = provider == kApple ? appleWebVisible(client, m_deps.signInConfig)
                                            : googleEntryVisible(client, m_deps.signInConfig);
    // With the provider hidden or without its client there is no way to prove ownership, so the
    // change is refused before any dialog opens.
    if (!offered) {
        toast(failed);
        co_return false;
    }
    ConfirmSpec ask;
    ask.title = std::move(title);
    ask.text = std::move(message);
    ask.okLabel = ::tr(QStringLiteral("确定"), QStringLiteral("OK"));
    ask.key = provider == kApple ? QStringLiteral("google-reauth-apple") : QStringLiteral("apple-reauth-google");
    QCoro::Task<bool> confirming = scope.step(m_deps.dialogs->confirm(ask));
    const bool yes = co_await confirming;
    if (!yes)
        co_return false;
    // The controller lives in this coroutine's frame across the awaits below, which keeps the raw
    // pointer captured by the login callback valid until the function ends.
    GoogleLoginController controller(m_service->api(), client, provider);
    GoogleLoginController *flow = &controller;
    // Optional so that it can be filled inside the try block. The catch path returns, so it holds
    // a value wherever it is dereferenced below.
    std::optional<GoogleLoginOutcome> outcome;
    try {
        QCoro::Task<GoogleLoginOutcome> signingIn = scope.step(runWithGoogleWaiting<GoogleLoginOutcome>(
            m_deps.dialogs, flow, m_deps.timers.get(), [flow]() { return flow->login(); }));
        outcome = co_await signingIn;
    } catch (const std::exception &e) {
        qCInfo(lcScreens, "the re-verification ended: %s", e.what());
        toast(failed);
        co_return false;
    }
    if (const auto *signedIn = std::get_if<GoogleSignedIn>(&*outcome)) {
        // A browser account of another e-mail never stands in for the owner.
        if (normalisedEmail(signedIn->session.email) != normalisedEmail(m_service->emailText())) {
            toast(failed);
            co_return false;
        }
        // The current session is touched only after the e-mail check, so signing in with someone
        // else's browser account leaves it as it was.
        try {
            QCoro::Task<> renewing = scope.step(m_service->signInWithGoogle(signedIn->session));
            co_await renewing;
        } catch (const std::exception &e) {
            qCInfo(lcScreens, "the re-verification was not taken: %s", e.what());
            toast(failed);
            co_return false;
        }
        co_return true;
    }
    // A fallback outcome brings its own explanation to show. Any remaining outcome counts as not
    // proved and ends without a message.
    if (const auto *fallback = std::get_if<GoogleFallback>(&*outcome))
        toast(googleFailureText(fallback->info));
    co_return false;
}

// Runs the controller's preparation behind the waiting dialog. The password is empty when the
// proof came from a sign-in instead, and the linking itself is left to the confirm() of the
// prepared result.
QCoro::Task<GoogleLinkOutcome> AccountTilesState::prepareLink(FlowScope &scope, GoogleLoginController *controller,
                                                              std::optional<QString> password, QString token)
{
    // The callback may start after the controller has been deleted, for instance together with its
    // parent. The QPointer then reads null and the outcome becomes an ordinary cancelled failure
    // instead of a dangling call.
    QPointer<GoogleLoginController> flow(controller);
    QCoro::Task<GoogleLinkOutcome> preparing = scope.step(runWithGoogleWaiting<GoogleLinkOutcome>(
        m_deps.dialogs, controller, m_deps.timers.get(),
        [flow, password, token]() -> QCoro::Task<GoogleLinkOutcome> {
            if (!flow)
                co_return GoogleLinkFailed{{GoogleFailure::cancelled, googleFailureMessage(GoogleFailure::cancelled)}};
            QCoro::Task<GoogleLinkOutcome> linking = flow->prepareLink(password, token);
            co_return co_await linking;
        }));
    co_return co_await preparing;
}

QCoro::Task<> AccountTilesState::linkGoogleAsync()
{
    UserFlow spec;
    spec.label = QStringLiteral("linking Google");
    // An exception that escapes the body, such as a failed confirm(), is turned into the Google
    // failure wording here.
    spec.describe = [](const std::exception &e) { return googleFailureText(googleFailureFromException(e)); };
    co_await flowWith(std::move(spec), &m_googleBusy, [this](FlowScope &scope) -> QCoro::Task<> {
        // Checked again inside the flow because the tap only looked at what the row shows. Without
        // a session or a client it ends quietly.
        if (!m_service || !m_service->token() || !m_deps.googleClient)
            co_return;
        // Kept as a fallback: the token is read again after the proof, and this copy serves if the
        // service has none by then.
        const QString kept = *m_service->token();
        // A password account proves itself with the password unless it signed in just now; one
        // without a password has Apple, and proves itself with it.
        QCoro::Task<std::optional<Proof>> proving =
            prove(scope, {linkGoogleTitle(), securityPasswordMessage(), kApple, reauthAppleMessage(), true});
        const std::optional<Proof> proof = co_await proving;
        if (!proof)
            co_return;
        // Created on the first attempt, owned by this object and reused for later ones. The Apple
        // flow uses a local controller instead.
        if (!m_google)
            m_google = new GoogleLoginController(m_service->api(), m_deps.googleClient, kGoogle, this);
        QCoro::Task<GoogleLinkOutcome> preparing =
            prepareLink(scope, m_google, proof->password, m_service->token().value_or(kept));
        const GoogleLinkOutcome outcome = co_await preparing;
        // The outcome is either failed or ready. A new alternative would need handling here, as
        // std::get throws for anything but GoogleLinkReady.
        if (const auto *failed = std::get_if<GoogleLinkFailed>(&outcome)) {
            toast(googleFailureText(failed->info));
            co_return;
        }
        const GoogleLinkPrepared prepared = std::get<GoogleLinkReady>(outcome).prepared;
        // The e-mail came from the browser, where a different Google account may have been picked,
        // so the user sees it before the link is made.
        ConfirmSpec ask;
        ask.title = ::tr(QStringLiteral("绑定这个 Google 账号？"), QStringLiteral("Link this Google account?"));
        ask.text = ::tr(QStringLiteral("将把 {P0} 绑定到当前账号。以后用它登录会进入当前账号。"),
                        QStringLiteral("{P0} will be linked to this account. Signing in with it will open this account."))
                       .replace(QStringLiteral("{P0}"), prepared.email);
        ask.okLabel = ::tr(QStringLiteral("确认绑定"), QStringLiteral("Link"));
        ask.key = QStringLiteral("google-link-confirm");
        QCoro::Task<bool> confirming = scope.step(m_deps.dialogs->confirm(ask));
        const bool yes = co_await confirming;
        if (!yes)
            co_return;
        QCoro::Task<> linking = scope.step(prepared.confirm());
        co_await linking;
        // The refresh comes after the link so that the record, and with it the row's title, shows
        // the new state.
        QCoro::Task<> refreshing = scope.step(refreshQuietly());
        co_await refreshing;
        toast(::tr(QStringLiteral("已绑定 Google"), QStringLiteral("Google linked")));
    });
}

QCoro::Task<> AccountTilesState::unlinkGoogleAsync()
{
    UserFlow spec;
    spec.label = QStringLiteral("unlinking Google");
    spec.describe = [](const std::exception &e) { return googleFailureText(googleFailureFromException(e)); };
    co_await flowWith(std::move(spec), &m_googleBusy, [this](FlowScope &scope) -> QCoro::Task<> {
        // The sole-method rule is enforced here too, since the record may have changed after the
        // row was drawn.
        if (!m_service || !m_service->token() || googleIsOnlyMethod())
            co_return;
        const QString kept = *m_service->token();
        const QString warning = ::tr(QStringLiteral("解绑后不能再用这个 Google 登录，仍可用邮箱和密码登录。"),
                                     QStringLiteral("You will no longer be able to sign in with this Google account. "
                                                    "Email and password still work."));
        std::optional<QString> password;
        // After a recent sign-in a plain confirmation is enough and password stays empty.
        // Otherwise prove() takes over, and for a password account its dialog also carries the
        // warning, followed by the request for the password on a new line.
        if (m_service->recentlySignedIn()) {
            ConfirmSpec ask;
            ask.title = unlinkGoogleTitle();
            // The warning promises that e-mail and password still work, which is untrue for an
            // account without a password, so its dialog has no text.
            ask.text = lacksPassword() ? QString() : warning;
            ask.okLabel = ::tr(QStringLiteral("解绑"), QStringLiteral("Unlink"));
            ask.destructive = true;
            ask.key = QStringLiteral("google-unlink-confirm");
            QCoro::Task<bool> confirming = scope.step(m_deps.dialogs->confirm(ask));
            const bool yes = co_await confirming;
            if (!yes)
                co_return;
        } else {
            const QString confirmLine =
                ::tr(QStringLiteral("请输入当前账号的密码确认。"), QStringLiteral("Enter your password to confirm."));
            QCoro::Task<std::optional<Proof>> proving = prove(
                scope, {unlinkGoogleTitle(), warning + u'\n' + confirmLine, kApple, reauthAppleMessage(), true});
            const std::optional<Proof> proof = co_await proving;
            if (!proof)
                co_return;
            password = proof->password;
        }
        // The token is read at this point because an Apple re-verification inside prove() may have
        // renewed the session.
        QCoro::Task<> unlinking = scope.step(m_service->api()->unlinkGoogle(m_service->token().value_or(kept), password));
        co_await unlinking;
        QCoro::Task<> refreshing = scope.step(refreshQuietly());
        co_await refreshing;
        toast(::tr(QStringLiteral("已解绑 Google"), QStringLiteral("Google unlinked")));
    });
}

QCoro::Task<> AccountTilesState::linkAppleAsync()
{
    UserFlow spec;
    spec.label = QStringLiteral("linking Apple");
    spec.failureText = ::tr(QStringLiteral("绑定 Apple 没有成功，请稍后再试"),
                            QStringLiteral("Linking Apple did not succeed. Please try again later"));
    // Exceptions that leave the body get the fixed Apple text above. The API errors of the final
    // link step are caught inside and worded more precisely.
    spec.onlyFailureText = true;
    co_await flowWith(std::move(spec), &m_appleBusy, [this](FlowScope &scope) -> QCoro::Task<> {
        // An account that already has Apple ends here, as this row offers no unlinking.
        if (!m_service || !m_service->token() || !m_deps.appleClient || appleLinked())
            co_return;
        const QString kept = *m_service->token();
        // A password account always gives the password; one without proves itself with Google
        // unless it signed in just now.
        QCoro::Task<std::optional<Proof>> proving = prove(
            scope, {linkAppleTitle(), securityPasswordMessage(), kGoogle, passwordlessReauthGoogleMessage(), false});
        const std::optional<Proof> proof = co_await proving;
        if (!proof)
            co_return;
        // Local to this attempt. It stays alive while prepareLink() is awaited and until the
        // flow's body ends.
        GoogleLoginController controller(m_service->api(), m_deps.appleClient, kApple);
        QCoro::Task<GoogleLinkOutcome> preparing =
            prepareLink(scope, &controller, proof->password, m_service->token().value_or(kept));
        const GoogleLinkOutcome outcome = co_await preparing;
        if (const auto *failed = std::get_if<GoogleLinkFailed>(&outcome)) {
            toast(googleFailureText(failed->info));
            co_return;
        }
        // Apple has no confirmation dialog: the user chose the account in the browser.
        const GoogleLinkPrepared prepared = std::get<GoogleLinkReady>(outcome).prepared;
        // Only API errors are handled here, with Apple's own wording. Others, such as an ended
        // flow, pass through to flowWith().
        try {
            QCoro::Task<> linking = scope.step(prepared.confirm());
            co_await linking;
        } catch (const SyncApiException &e) {
            toast(googleFailureText(appleFailureFromException(e)));
            co_return;
        }
        // Reached only when confirm() succeeded. A failed refresh does not turn the finished link
        // into an error.
        QCoro::Task<> refreshing = scope.step(refreshQuietly());
        co_await refreshing;
        toast(::tr(QStringLiteral("已绑定 Apple"), QStringLiteral("Apple linked")));
    });
}
