/*
 * Opens account pages and lends them the services they need. openSignIn() and openFeedback()
 * follow one pattern: make the state object, push the page with the state and the navigator as
 * properties, wait until the page is gone, then delete the state. browserProof() runs a browser
 * sign-in under the waiting dialog with no page of its own, and makeTiles() passes the services on
 * to the account rows. The pointers are borrowed and have to outlive what is made from them.
 */
#include "screens/account/account_pages.h"

#include "screens/account/account_screen.h"
#include "screens/account/account_tiles.h"
#include "screens/account/feedback_screen.h"
#include "embedder/timers.h"
#include "foundation/app_error.h"
#include "screens/account/google_waiting.h"
#include "sync/sync_service.h"
#include "widgets/error_text.h"
#include "widgets/navigator.h"

#include <QPointer>

AccountScreenState::Deps AccountPages::screenDeps() const
{
    AccountScreenState::Deps deps;
    // close stays unset here and is filled in by openSignIn(). The screen itself supplies its
    // timers, clock and consent storage when they are missing.
    deps.service = service;
    deps.dialogs = dialogs;
    deps.toasts = toasts;
    deps.launcher = launcher;
    deps.signInConfig = signInConfig;
    deps.googleClient = googleClient;
    deps.appleClient = appleClient;
    return deps;
}

QCoro::Task<> AccountPages::openSignIn(Navigator *navigator) const
{
    if (!navigator)
        co_return;
    AccountScreenState::Deps deps = screenDeps();
    deps.close = popperOf(navigator);
    // The state has no parent, so this function ends its life; the QPointer notices if something
    // else has deleted it during the wait.
    QPointer<AccountScreenState> state = new AccountScreenState(std::move(deps), {});
    const QVariantMap properties{{QStringLiteral("screen"), QVariant::fromValue<QObject *>(state.data())},
                                 {QStringLiteral("navigator"), QVariant::fromValue<QObject *>(navigator)}};
    QCoro::Task<QVariant> shown =
        navigator->push(QStringLiteral("/account"),
                        QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/account/AccountScreen.qml")), properties);
    co_await std::move(shown);
    // Deleted through the event loop, since code of the page or the state may still be on the
    // stack when the wait ends.
    if (state)
        state->deleteLater();
}

QCoro::Task<> AccountPages::openFeedback(Navigator *navigator) const
{
    if (!navigator)
        co_return;
    QPointer<FeedbackScreenState> state = new FeedbackScreenState({service, toasts, popperOf(navigator)});
    const QVariantMap properties{{QStringLiteral("screen"), QVariant::fromValue<QObject *>(state.data())},
                                 {QStringLiteral("navigator"), QVariant::fromValue<QObject *>(navigator)}};
    QCoro::Task<QVariant> shown =
        navigator->push(QStringLiteral("/feedback"),
                        QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/account/FeedbackScreen.qml")), properties);
    co_await std::move(shown);
    if (state)
        state->deleteLater();
}

QCoro::Task<std::optional<GoogleSession>> AccountPages::browserProof(QString provider) const
{
    // Any provider other than "apple" is treated as Google.
    const bool apple = provider == QLatin1String("apple");
    GoogleAuthClient *client = apple ? appleClient : googleClient;
    // Without a client or a service the caller gets the same answer as when the user gives up.
    if (!client || !service)
        co_return std::nullopt;
    auto controller = std::make_unique<GoogleLoginController>(service->api(), client, apple ? QStringLiteral("apple")
                                                                                            : QStringLiteral("google"));
    // The controller and the timers are owned by this coroutine's frame, so they outlast the
    // awaited run, which gets plain pointers to them.
    GoogleLoginController *flow = controller.get();
    const std::shared_ptr<TimerFactory> timers = TimerFactory::system();
    QCoro::Task<GoogleLoginOutcome> signingIn = runWithGoogleWaiting<GoogleLoginOutcome>(
        dialogs, flow, timers.get(), [flow]() { return flow->login(); });
    const GoogleLoginOutcome outcome = co_await signingIn;
    if (const auto *signedIn = std::get_if<GoogleSignedIn>(&outcome))
        co_return signedIn->session;
    // A failure with something to say becomes an exception carrying that text; an outcome that is
    // neither this nor a session ends below without a message.
    if (const auto *fallback = std::get_if<GoogleFallback>(&outcome)) {
        const QString text = googleFailureText(fallback->info);
        throw AppError(AppError::Kind::rejected, text, text);
    }
    co_return std::nullopt;
}

AccountTilesState *AccountPages::makeTiles(QObject *parent) const
{
    // The launcher is not passed on, unlike in screenDeps(). With a null parent the caller has to
    // delete the tiles.
    AccountTilesState::Deps deps;
    deps.service = service;
    deps.dialogs = dialogs;
    deps.toasts = toasts;
    deps.signInConfig = signInConfig;
    deps.googleClient = googleClient;
    deps.appleClient = appleClient;
    return new AccountTilesState(std::move(deps), parent);
}
