/*
 * Runs a screen's coroutine under a busy flag and turns its exceptions into log lines and
 * messages. runUserFlow ties a FlowScope to the owner and hands it to the body, whose steps throw
 * FlowClosed once the owner is gone; that ends the flow with neither log line nor message.
 */
#include "widgets/user_flow.h"

#include "foundation/logging.h"
#include "widgets/error_text.h"
#include "widgets/toasts.h"

#include <QScopeGuard>

#include <algorithm>

namespace {
// How long a precise failure message stays at least.
constexpr int kPreciseMs = 4000;
}  // namespace

void BusyFlag::set(bool on)
{
    if (on == m_set)
        return;
    m_set = on;
    if (m_changed)
        m_changed();
}

void FlowScope::checkOpen() const
{
    if (!open())
        throw FlowClosed{};
}

QCoro::Task<> FlowScope::step(QCoro::Task<> task)
{
    co_await std::move(task);
    checkOpen();
}

QCoro::Task<> runUserFlow(QObject *owner, BusyFlag *busy, UserFlow flow, std::function<QCoro::Task<>(FlowScope &)> body)
{
    if (busy && busy->isSet())
        co_return;
    QPointer<QObject> alive(owner);
    if (busy)
        busy->set(true);
    // The guard also runs when the body throws. busy is a plain pointer, so it is touched only
    // while the owner still lives.
    const auto done = qScopeGuard([alive, busy] {
        if (alive && busy)
            busy->set(false);
    });
    FlowScope scope(owner);
    try {
        QCoro::Task<> running = body(scope);
        co_await std::move(running);
    } catch (const FlowClosed &) {
    } catch (const std::exception &e) {
        qCWarning(lcScreens, "%s failed: %s", qPrintable(flow.label), e.what());
        if (!alive || flow.report != FailureReport::show)
            co_return;
        Toasts *toasts = flow.toasts;
        const auto show = flow.show ? flow.show : [toasts](const QString &text, int ms) {
            if (toasts)
                toasts->show(text, ms);
        };
        if (flow.describe) {
            show(flow.describe(e), flow.failureMs);
            co_return;
        }
        // A failure that says precisely what went wrong is worded so, and given time to read.
        const QString precise = flow.onlyFailureText ? QString() : preciseErrorMessage(e);
        // With the default failureMs of 2000 a precise message stays max(2000, 4000) = 4000 ms; a
        // failureMs of 6000 is kept.
        if (!precise.isEmpty())
            show(precise, std::max(flow.failureMs, kPreciseMs));
        else
            show(flow.failureText.isEmpty() ? errorMessage(e) : flow.failureText, flow.failureMs);
    }
}
