/*
 * Asks the phone side for a pending hand-over whenever the application returns to the front, and
 * routes the text reply. A reply with the add prefix becomes a request in LibraryRequests; other
 * text is an item id and opens the file page. The whole exchange runs as one user flow guarded by
 * m_consuming.
 */
#include "companion/keyboard_cloud_link.h"

#include "data/library_requests.h"
#include "data/library_store.h"
#include "embedder/method_channel.h"
#include "foundation/app_error.h"
#include "foundation/app_lifecycle.h"
#include "foundation/detached.h"
#include "widgets/navigator.h"
#include "widgets/user_flow.h"

KeyboardCloudLinkHostState::KeyboardCloudLinkHostState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
}

void KeyboardCloudLinkHostState::observe(AppLifecycle *lifecycle)
{
    if (!lifecycle)
        return;
    connect(lifecycle, &AppLifecycle::resumed, this,
            [this]() { launchDetached(consume(), QStringLiteral("taking the keyboard's hand-over")); });
}

QCoro::Task<> KeyboardCloudLinkHostState::consume()
{
    UserFlow flow;
    flow.label = QStringLiteral("taking the keyboard's hand-over");
    flow.report = FailureReport::log;
    return runUserFlow(this, &m_consuming, std::move(flow), [this](FlowScope &scope) -> QCoro::Task<> {
        const MethodChannel channel(kChannel, m_deps.messenger);
        Value reply;
        try {
            QCoro::Task<Value> asking = channel.invokeMethod(QStringLiteral("consume"));
            reply = co_await scope.step(std::move(asking));
        } catch (const PlatformException &) {
            co_return;  // the phone side had nothing it could hand over
        }
        if (reply.isNull())
            co_return;
        if (!reply.isString())
            throw AppError(AppError::Kind::format, QStringLiteral("keyboard hand-over: the reply is not a text"));
        const QString text = reply.toString();

        // Held weakly, because the library reload below suspends and the navigator may be
        // destroyed meanwhile.
        QPointer<Navigator> navigator(m_deps.navigator);
        if (text.startsWith(kAddPrefix)) {
            if (navigator)
                navigator->popToFirst();
            // "add:doc:g1" stores "g1"; a bare "add:doc:" stores an empty id, which still counts
            // as a request.
            if (m_deps.requests)
                m_deps.requests->setCloudAddRequest(text.mid(kAddPrefix.size()));
            co_return;
        }
        // An item to send: the keyboard may have changed the library's index meanwhile.
        if (LibraryStore *library = m_deps.screen.library) {
            QCoro::Task<> reloading = library->reload();
            co_await scope.step(std::move(reloading));
        }
        if (!navigator)
            co_return;
        // Works on a copy, so the stored seams stay unchanged for the next hand-over.
        KeyboardCloudScreenState::Deps screen = m_deps.screen;
        screen.itemId = text;
        // Not awaited: the page's task ends when the page closes, and waiting here would keep
        // m_consuming set and turn away hand-overs until then.
        launchDetached(openKeyboardCloudScreen(navigator, std::move(screen)),
                       QStringLiteral("the keyboard's file page"));
    });
}
