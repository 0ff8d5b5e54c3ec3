/*
 * Decides whether the Google and Apple entries show, runs a sign-in or an account link through the
 * auth client and the service, and puts failures into words. For a login, guardLogin waits for the
 * client's result and finishLogin redeems it for a session. For a link, link() redeems only as far
 * as a pending state and returns a confirm step that the caller still has to run. Both providers
 * share this path: many failures are built with Google wording and reworded for Apple at the end.
 * Expected failures come back as values, while other exceptions reach the caller.
 */
#include "account/google_auth.h"

#include "account/remote_sign_in_config.h"
#include "embedder/app_services.h"
#include "foundation/app_error.h"
#include "l10n/account_email_strings.h"
#include "sync/sync_api.h"

namespace {

const QString kApple = QStringLiteral("apple");

GoogleFailureInfo infoOf(GoogleFailure failure) { return {failure, googleFailureMessage(failure)}; }

bool isApple(const QString &provider) { return provider == kApple; }

// Callers take nullopt to mean success and go on to std::get<GoogleAuthSuccess>, which throws for
// another alternative. A new kind of failure in GoogleAuthResult therefore needs its own test
// here.
std::optional<GoogleFailureInfo> failureOf(const GoogleAuthResult &result)
{
    if (const auto *server = std::get_if<GoogleAuthServerError>(&result))
        return googleFailureFromException(server->error);
    if (std::holds_alternative<GoogleAuthNetworkError>(result))
        return infoOf(GoogleFailure::network);
    if (std::holds_alternative<GoogleAuthUnavailable>(result))
        return infoOf(GoogleFailure::unavailable);
    if (std::holds_alternative<GoogleAuthTimedOut>(result))
        return infoOf(GoogleFailure::timeout);
    if (std::holds_alternative<GoogleAuthCancelled>(result))
        return infoOf(GoogleFailure::cancelled);
    return std::nullopt;
}

// Works for both languages because the Chinese texts also spell the name "Google": "已取消 Google 登录"
// becomes "已取消 Apple 登录". The replacement is done on a copy, as QString::replace changes the
// string it is called on.
QString brandText(const QString &provider, const QString &text)
{
    if (!isApple(provider))
        return text;
    QString branded = text;
    return branded.replace(QStringLiteral("Google"), QStringLiteral("Apple"));
}

// Only the message changes; the failure code stays the same, so Apple failures can still carry
// codes with google in their name. The emailExists case swaps in a separate Apple text instead of
// replacing the name.
GoogleFailureInfo brandInfo(const QString &provider, GoogleFailureInfo info)
{
    if (!isApple(provider))
        return info;
    info.message =
        info.failure == GoogleFailure::emailExists ? appleEmailExistsMessage() : brandText(provider, info.message);
    return info;
}

// The parameters are taken by value because a coroutine keeps them in its own frame, where they
// last through the wait. References could dangle once the caller's variables are gone.
QCoro::Task<GoogleRedeemResponse> redeemWith(SyncApi *api, QString provider, GoogleAuthSuccess success)
{
    QCoro::Task<GoogleRedeemResponse> redeeming =
        isApple(provider) ? api->appleWebRedeem(success.flowId, success.code, success.appVerifier)
                          : api->googleWebRedeem(success.flowId, success.code, success.appVerifier);
    co_return co_await redeeming;
}

// SyncApiException is excluded explicitly, so a service error never counts as a format failure
// here, whatever its class derives from.
bool isFormatFailure(const std::exception &error)
{
    const auto *app = dynamic_cast<const AppError *>(&error);
    return app && app->kind() == AppError::Kind::format && !dynamic_cast<const SyncApiException *>(&error);
}

}  // namespace

bool googleEntryVisible(const GoogleAuthClient *client, const RemoteSignInConfigService *config)
{
    if (!client || !client->usable() || !config)
        return false;
    // The conditional binds more loosely than &&, so the last branch reads as verified() &&
    // googleLoginSdkReady. The browser method leaves the decision to the config service, while any
    // other method needs both of these.
    return client->method() == GoogleAuthMethod::browser ? config->googleEntryVisible()
                                                         : config->verified() && config->config().googleLoginSdkReady;
}

// Apple is offered through the browser method only; a client with another method hides the entry
// even when the config would show it.
bool appleWebVisible(const GoogleAuthClient *client, const RemoteSignInConfigService *config)
{
    return client && client->usable() && client->method() == GoogleAuthMethod::browser && config &&
           config->appleEntryVisible();
}

// The switch has no default label, so a compiler can warn when a new GoogleFailure value has no
// case. The value failed, and any value without a case, ends at the general text after the switch.
QString googleFailureMessage(GoogleFailure failure)
{
    switch (failure) {
    case GoogleFailure::cancelled:
        return ::tr(QStringLiteral("已取消 Google 登录，请用邮箱登录"),
                    QStringLiteral("Google sign-in was cancelled. Please sign in with email"));
    case GoogleFailure::timeout:
        return ::tr(QStringLiteral("等待 Google 登录超时（60 秒），请用邮箱登录"),
                    QStringLiteral("Google sign-in timed out (60 seconds). Please sign in with email"));
    case GoogleFailure::unavailable:
        return ::tr(QStringLiteral("这台设备上暂时不能使用 Google 登录（没有可用的浏览器或 Google 服务），请用邮箱登录"),
                    QStringLiteral("Google sign-in is not available on this device (no browser or Google service). "
                                   "Please sign in with email"));
    case GoogleFailure::network:
        return ::tr(QStringLiteral("连不上 Google 登录服务，请检查网络，或用邮箱登录"),
                    QStringLiteral("Cannot reach Google sign-in. Check your network or sign in with email"));
    case GoogleFailure::disabled:
        return ::tr(QStringLiteral("Google 登录暂未开放，请用邮箱登录"),
                    QStringLiteral("Google sign-in is not available right now. Please sign in with email"));
    case GoogleFailure::emailExists:
        return googleEmailExistsMessage();
    case GoogleFailure::googleAlreadyRegistered:
        return ::tr(QStringLiteral("这个 Google 账号刚刚已在另一台设备完成注册，请直接用 Google 登录"),
                    QStringLiteral("This Google account was just registered on another device. Please sign in with "
                                   "Google"));
    case GoogleFailure::googleAlreadyLinked:
        return ::tr(QStringLiteral("这个 Google 账号已绑定了别的账号"),
                    QStringLiteral("This Google account is already linked to another Quipstow account"));
    case GoogleFailure::appleAlreadyLinked:
        return ::tr(QStringLiteral("这个 Apple 账号已绑定了别的账号"),
                    QStringLiteral("This Apple account is already linked to another account"));
    case GoogleFailure::accountAlreadyLinked:
        return ::tr(QStringLiteral("当前账号已绑定了另一个 Google 账号，请先解绑"),
                    QStringLiteral("This account is already linked to another Google account. Unlink it first"));
    case GoogleFailure::conflict:
        return ::tr(QStringLiteral("Google 账号与现有账号冲突，请用邮箱登录"),
                    QStringLiteral("This Google account conflicts with an existing account. Please sign in with "
                                   "email"));
    case GoogleFailure::emailUnverified:
        return ::tr(QStringLiteral("这个 Google 邮箱没有经过验证，请先用邮箱注册"),
                    QStringLiteral("This Google email is not verified. Please sign up with email first"));
    case GoogleFailure::ticketInvalid:
        return ::tr(QStringLiteral("登录已过期，请重新用 Google 登录"),
                    QStringLiteral("This sign-in expired. Please sign in with Google again"));
    case GoogleFailure::rateLimited:
        return ::tr(QStringLiteral("尝试太频繁了，请稍后再试，或用邮箱登录"),
                    QStringLiteral("Too many attempts. Try again later or sign in with email"));
    case GoogleFailure::serverBusy:
        return ::tr(QStringLiteral("服务暂时不可用，请稍后再试，或用邮箱登录"),
                    QStringLiteral("The service is temporarily unavailable. Try again later or sign in with email"));
    case GoogleFailure::reauthFailed:
        return ::tr(QStringLiteral("密码不对"), QStringLiteral("Wrong password"));
    case GoogleFailure::failed:
        break;
    }
    return ::tr(QStringLiteral("Google 登录没有成功，请用邮箱登录"),
                QStringLiteral("Google sign-in did not complete. Please sign in with email"));
}

// The order of the tests matters: special details come before the general status they belong to,
// and the range tests rely on what was handled above them. An exception that is not a
// SyncApiException counts as a network failure.
GoogleFailureInfo googleFailureFromException(const std::exception &error)
{
    const auto *api = dynamic_cast<const SyncApiException *>(&error);
    if (!api)
        return infoOf(GoogleFailure::network);
    const int status = api->status();
    const QString &detail = api->detail();
    // Tested before any status, so a 401 with this detail is reported as a wrong password and does
    // not reach the 401 branch below.
    if (detail == QLatin1String("wrong password"))
        return infoOf(GoogleFailure::reauthFailed);
    if (status == 0)
        return infoOf(GoogleFailure::network);
    if (status < 0)
        return infoOf(GoogleFailure::failed);
    if (status == 400 && detail == QLatin1String("ticket_invalid"))
        return infoOf(GoogleFailure::ticketInvalid);
    // Zero, negative values and 400 with "ticket_invalid" are already gone, so this takes 1 to
    // 400, for example a 400 with another detail.
    if (status <= 400)
        return infoOf(GoogleFailure::failed);
    // The one result that carries the exception along; its message is left empty, and brandText
    // keeps an empty message empty.
    if (status == 401)
        return {GoogleFailure::failed, QString(), *api};
    if (status == 403)
        return infoOf(GoogleFailure::disabled);
    // The detail tells the conflicts apart: "google_already_linked" gives googleAlreadyLinked, and
    // an unknown detail gives the general conflict.
    if (status == 409) {
        if (detail == QLatin1String("email_exists_link_required"))
            return infoOf(GoogleFailure::emailExists);
        if (detail == QLatin1String("google_already_registered"))
            return infoOf(GoogleFailure::googleAlreadyRegistered);
        if (detail == QLatin1String("google_already_linked"))
            return infoOf(GoogleFailure::googleAlreadyLinked);
        if (detail == QLatin1String("account_already_linked"))
            return infoOf(GoogleFailure::accountAlreadyLinked);
        return infoOf(GoogleFailure::conflict);
    }
    if (status == 422) {
        if (detail == QLatin1String("email_unverified"))
            return infoOf(GoogleFailure::emailUnverified);
        return {GoogleFailure::failed,
                ::tr(QStringLiteral("Google 登录请求没有通过校验，请用邮箱登录"),
                     QStringLiteral("The Google sign-in request did not pass validation. Please sign in with email"))};
    }
    if (status == 429)
        return infoOf(GoogleFailure::rateLimited);
    if (status == 503)
        return infoOf(GoogleFailure::serverBusy);
    // Reached by the statuses not named above, such as 404 or 500.
    return infoOf(GoogleFailure::failed);
}

// Only a network error gets its own text; every other alternative, success included, gets the "not
// available" one. Callers use it to fetch one of these two texts by passing a matching empty
// result.
QString appleFailureMessageFor(const GoogleAuthResult &result)
{
    if (std::holds_alternative<GoogleAuthNetworkError>(result))
        return ::tr(QStringLiteral("连不上 Apple 登录服务，请检查网络，或用邮箱登录"),
                    QStringLiteral("Cannot reach Apple sign-in. Check your network or sign in with email"));
    return ::tr(QStringLiteral("这台设备上暂时不能使用 Apple 登录，请用邮箱登录"),
                QStringLiteral("Apple sign-in is not available on this device. Please sign in with email"));
}

// Used by link() only; a login goes through googleFailureFromException and brandInfo instead. The
// rules differ from the Google ones: status 0 is tested before the password detail, and 401 gets a
// text of its own without carrying the exception.
GoogleFailureInfo appleFailureFromException(const SyncApiException &error)
{
    const int status = error.status();
    const QString &detail = error.detail();
    if (status == 0)
        return {GoogleFailure::network, appleFailureMessageFor(GoogleAuthNetworkError{})};
    if (detail == QLatin1String("wrong password"))
        return infoOf(GoogleFailure::reauthFailed);
    if (status == 401)
        return {GoogleFailure::failed, ::tr(QStringLiteral("Apple 登录校验没有通过，请用邮箱登录"),
                                            QStringLiteral("Apple sign-in could not be verified. Please sign in with "
                                                           "email"))};
    if (status == 409) {
        if (detail == QLatin1String("apple_already_linked"))
            return infoOf(GoogleFailure::appleAlreadyLinked);
        if (detail == QLatin1String("account_already_linked"))
            return {GoogleFailure::accountAlreadyLinked,
                    ::tr(QStringLiteral("当前账号已绑定了另一个 Apple 账号"),
                         QStringLiteral("This account is already linked to another Apple account"))};
        // Any other 409 detail, unknown ones included, is reported as an existing email; there is
        // no general conflict result as there is for Google.
        return {GoogleFailure::emailExists, appleEmailExistsMessage()};
    }
    if (status == 422) {
        if (detail == QLatin1String("email_unverified"))
            return {GoogleFailure::emailUnverified,
                    ::tr(QStringLiteral("这个 Apple 账号没有可用的已验证邮箱，请先用邮箱注册"),
                         QStringLiteral("This Apple account has no verified email. Please sign up with email first"))};
        return {GoogleFailure::failed,
                ::tr(QStringLiteral("Apple 登录请求没有通过校验，请用邮箱登录"),
                     QStringLiteral("The Apple sign-in request did not pass validation. Please sign in with email"))};
    }
    if (status == 429)
        return infoOf(GoogleFailure::rateLimited);
    if (status == 503)
        return {GoogleFailure::serverBusy,
                ::tr(QStringLiteral("Apple 登录服务暂时不可用，请稍后再试，或用邮箱登录"),
                     QStringLiteral("Apple sign-in is temporarily unavailable. Try again later or sign in with email"))};
    // Takes what is left, for example 400, 403 or 500 and negative statuses. The code is failed,
    // though the text is the one for an unavailable sign-in.
    return {GoogleFailure::failed, appleFailureMessageFor(GoogleAuthUnavailable{})};
}

// ---- the controller ----

GoogleLoginController::GoogleLoginController(SyncApi *api, GoogleAuthClient *client, QString provider,
                                             QObject *parent)
    : QObject(parent), m_api(api), m_client(client), m_provider(std::move(provider))
{
}

QString GoogleLoginController::brand(const QString &text) const { return brandText(m_provider, text); }

// A QPointer turns null when its object is destroyed, so after a wait the signal is skipped if the
// controller has gone.
void GoogleLoginController::notifyChanged(QPointer<GoogleLoginController> self)
{
    if (self)
        Q_EMIT self->changed();
}

// The client is used without a null check here and in the methods below, so the controller must be
// given a real one.
bool GoogleLoginController::submitManualCode(const QString &code) { return m_client->submitManualCode(code); }

void GoogleLoginController::cancel() { m_client->cancel(); }

QCoro::Task<GoogleAuthResult> GoogleLoginController::authorize(GoogleAuthIntent intent,
                                                               std::optional<QString> password,
                                                               std::optional<QString> token)
{
    // An unusable client is answered here without being asked to start. The reason "edition"
    // differs from "claimed", so finishLogin reports this as a visible failure and not as a silent
    // end.
    if (!m_client->usable())
        co_return GoogleAuthUnavailable{QStringLiteral("edition")};
    GoogleAuthRequest request;
    request.intent = intent;
    request.token = std::move(token);
    request.password = std::move(password);
    QCoro::Task<GoogleAuthResult> authorizing = m_client->authorize(std::move(request));
    co_return co_await authorizing;
}

// Shared by all three ways to log in. It emits changed() once at the start and once at the end, on
// success as well as on an exception, so listeners can refresh both times. The second signal comes
// before the caller receives the outcome.
QCoro::Task<GoogleLoginOutcome> GoogleLoginController::guardLogin(QCoro::Task<GoogleAuthResult> result)
{
    QPointer<GoogleLoginController> self(this);
    Q_EMIT changed();
    try {
        GoogleAuthResult answer = co_await std::move(result);
        QCoro::Task<GoogleLoginOutcome> finishing = finishLogin(std::move(answer));
        GoogleLoginOutcome outcome = co_await finishing;
        notifyChanged(self);
        co_return outcome;
    } catch (...) {
        // A handler may not contain co_await, but this call is synchronous. The bare throw then
        // passes on the original exception.
        notifyChanged(self);
        throw;
    }
}

QCoro::Task<GoogleLoginOutcome> GoogleLoginController::login()
{
    // A QCoro task starts running as soon as it is created, so the client's authorize has already
    // begun when guardLogin emits the first changed().
    return guardLogin(authorize(GoogleAuthIntent::login, std::nullopt, std::nullopt));
}

QCoro::Task<GoogleLoginOutcome> GoogleLoginController::resumePending(QString code)
{
    return guardLogin(m_client->adoptPending(std::move(code)));
}

QCoro::Task<GoogleLoginOutcome> GoogleLoginController::finishAdopted(GoogleAuthSuccess success)
{
    // The success is already at hand, so it is wrapped in a task that finishes at once and takes
    // the same route as a fresh login. The lambda captures nothing and takes it as a by-value
    // parameter, which lives in the coroutine's frame and not in the temporary lambda.
    return guardLogin([](GoogleAuthSuccess s) -> QCoro::Task<GoogleAuthResult> { co_return s; }(std::move(success)));
}

// Works on copies of the controller's parts: the controller may go away while it waits, the
// client and the service client do not.
QCoro::Task<GoogleLoginOutcome> GoogleLoginController::finishLogin(GoogleAuthResult result)
{
    // Must come before failureOf, which turns every GoogleAuthUnavailable into a visible message.
    // With the reason "claimed" the login ends without one.
    if (const auto *unavailable = std::get_if<GoogleAuthUnavailable>(&result))
        if (unavailable->reason == QLatin1String("claimed"))
            co_return GoogleSilentEnd{};
    // The provider, client and service pointers are all read before the first wait below. Code
    // added after a co_await should use the local copies, not the members.
    const QString provider = m_provider;
    if (std::optional<GoogleFailureInfo> info = failureOf(result))
        co_return GoogleFallback{brandInfo(provider, *info)};
    const GoogleAuthSuccess success = std::get<GoogleAuthSuccess>(result);
    GoogleAuthClient *client = m_client;
    std::optional<GoogleFailureInfo> failure;
    try {
        QCoro::Task<GoogleRedeemResponse> redeeming = redeemWith(m_api, provider, success);
        const GoogleRedeemResponse reply = co_await redeeming;
        // Once the service has answered, the pending flow is dropped whatever the status, so it is
        // not offered for recovery again.
        QCoro::Task<> discarding = client->discardPending();
        co_await discarding;
        switch (reply.status) {
        case GoogleRedeemStatus::signedIn:
            // A signedIn status without a session is treated as a failure, since there would be
            // nothing to sign in with.
            if (reply.session)
                co_return GoogleSignedIn{*reply.session};
            co_return GoogleFallback{brandInfo(provider, infoOf(GoogleFailure::failed))};
        case GoogleRedeemStatus::cancelled:
            co_return GoogleFallback{brandInfo(provider, infoOf(GoogleFailure::cancelled))};
        // pendingConfirm belongs to linking, where link() requires it; in a login it counts as
        // failed.
        case GoogleRedeemStatus::pendingConfirm:
        case GoogleRedeemStatus::failed:
            co_return GoogleFallback{brandInfo(provider, infoOf(GoogleFailure::failed))};
        }
        // Reached only by a status value outside the four cases.
        co_return GoogleFallback{brandInfo(provider, infoOf(GoogleFailure::failed))};
    } catch (const SyncApiException &e) {
        failure = brandInfo(provider, googleFailureFromException(e));
    } catch (const std::exception &e) {
        // Only an unreadable answer becomes a failure outcome. Other exceptions are rethrown and
        // leave before the discard below.
        if (!isFormatFailure(e))
            throw;
        failure = brandInfo(provider, infoOf(GoogleFailure::failed));
    }
    // The handlers only record the failure, because co_await is not allowed inside them; the
    // discard has to wait until here.
    QCoro::Task<> discarding = client->discardPending();
    co_await discarding;
    co_return GoogleFallback{*failure};
}

// Does for linking what guardLogin does for a login: changed() at the start and at the end, also
// when link() throws. It only prepares the link; nothing is confirmed until the returned confirm
// function is called.
QCoro::Task<GoogleLinkOutcome> GoogleLoginController::prepareLink(std::optional<QString> password, QString token)
{
    QPointer<GoogleLoginController> self(this);
    Q_EMIT changed();
    try {
        QCoro::Task<GoogleLinkOutcome> linking = link(std::move(password), std::move(token));
        GoogleLinkOutcome outcome = co_await linking;
        notifyChanged(self);
        co_return outcome;
    } catch (...) {
        notifyChanged(self);
        throw;
    }
}

QCoro::Task<GoogleLinkOutcome> GoogleLoginController::link(std::optional<QString> password, QString token)
{
    // Copied before the first wait, so that the rest of the coroutine does not need the
    // controller's members.
    SyncApi *api = m_api;
    GoogleAuthClient *client = m_client;
    const QString provider = m_provider;
    // The token is copied, not moved, because the confirm step further down needs it again.
    QCoro::Task<GoogleAuthResult> authorizing = authorize(GoogleAuthIntent::link, std::move(password), token);
    const GoogleAuthResult result = co_await authorizing;
    std::optional<GoogleFailureInfo> info;
    const auto *server = std::get_if<GoogleAuthServerError>(&result);
    // Apple server errors go through their own mapping, which knows details such as
    // "apple_already_linked". The other failures use the shared mapping, and brandInfo below
    // rewords them.
    if (server && isApple(provider))
        info = appleFailureFromException(server->error);
    else
        info = failureOf(result);
    if (info)
        co_return GoogleLinkFailed{brandInfo(provider, *info)};
    const GoogleAuthSuccess success = std::get<GoogleAuthSuccess>(result);
    std::optional<GoogleFailureInfo> failure;
    try {
        QCoro::Task<GoogleRedeemResponse> redeeming = redeemWith(api, provider, success);
        const GoogleRedeemResponse reply = co_await redeeming;
        QCoro::Task<> discarding = client->discardPending();
        co_await discarding;
        if (reply.status == GoogleRedeemStatus::cancelled)
            co_return GoogleLinkFailed{brandInfo(provider, infoOf(GoogleFailure::cancelled))};
        // Linking goes on from pendingConfirm alone; even signedIn counts as failed here.
        if (reply.status != GoogleRedeemStatus::pendingConfirm)
            co_return GoogleLinkFailed{brandInfo(provider, infoOf(GoogleFailure::failed))};
        GoogleLinkPrepared prepared;
        prepared.email = reply.email.value_or(QString());
        // Everything is captured by value, so the function can run long after this coroutine has
        // ended, but api is a plain pointer and must still be alive then. The lambda is no
        // coroutine itself: it just hands on the task that the service client returns.
        prepared.confirm = [api, provider, token, success]() -> QCoro::Task<> {
            return isApple(provider) ? api->appleWebConfirm(token, success.flowId, success.appVerifier)
                                     : api->googleWebConfirm(token, success.flowId, success.appVerifier);
        };
        co_return GoogleLinkReady{std::move(prepared)};
    } catch (const SyncApiException &e) {
        // No brandInfo is needed: the Apple mapping builds texts that do not name Google, and for
        // the other provider brandInfo would change nothing.
        failure = isApple(provider) ? appleFailureFromException(e) : googleFailureFromException(e);
    } catch (const std::exception &e) {
        if (!isFormatFailure(e))
            throw;
        failure = brandInfo(provider, infoOf(GoogleFailure::failed));
    }
    QCoro::Task<> discarding = client->discardPending();
    co_await discarding;
    co_return GoogleLinkFailed{*failure};
}
