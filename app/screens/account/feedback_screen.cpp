/*
 * Holds the draft, the busy flag, the error line and the earlier messages that the page binds to.
 * Construction starts loadHistory, which fills the list and then reports unread replies as seen;
 * submit starts submitFlow, which checks the draft, sends it and closes the page on success. Both
 * flows run detached, so the page can go away while they wait; a FlowScope tells them whether they
 * may still touch the members.
 */
#include "screens/account/feedback_screen.h"

#include "embedder/app_services.h"
#include "foundation/detached.h"
#include "foundation/logging.h"
#include "sync/sync_service.h"
#include "widgets/error_text.h"
#include "widgets/toasts.h"

namespace {
constexpr int kThanksMs = 2000;
}

FeedbackScreenState::FeedbackScreenState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_service(m_deps.service), m_busy([this] { Q_EMIT busyChanged(); }),
      m_history(new RoleListModel<FeedbackItem>(
          {{"message", [](const FeedbackItem &i) { return QVariant(i.message()); }},
           {"date", [](const FeedbackItem &i) { return QVariant(dayText(i.createdAt())); }},
           {"reply", [](const FeedbackItem &i) { return QVariant(i.reply()); }},
           {"hasReply", [](const FeedbackItem &i) { return QVariant(i.hasReply()); }}},
          // The service gives no ids; a row is known by its place and its text.
          [](const FeedbackItem &i) { return QString::number(i.createdAt().toSecsSinceEpoch()) + i.message(); },
          this))
{
    launchDetached(loadHistory(), QStringLiteral("loading earlier feedback"));
}

// The day depends on the device's time zone: 23:30 UTC on 2026-03-05 gives "2026-03-06" at UTC+8.
QString FeedbackScreenState::dayText(const QDateTime &at) { return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")); }

void FeedbackScreenState::setMessage(const QString &message)
{
    // Counted in UTF-16 units, so most emoji take two; a paste of 2,500 units keeps the first
    // 2,000.
    const QString kept = message.left(kMaxLength);
    if (kept == m_message)
        return;
    m_message = kept;
    Q_EMIT messageChanged();
}

void FeedbackScreenState::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

QCoro::Task<> FeedbackScreenState::loadHistory()
{
    if (!m_service)
        co_return;
    FlowScope scope(this);
    QPointer<SyncService> service = m_service;
    try {
        QCoro::Task<QList<FeedbackItem>> loading = service->myFeedback();
        const QList<FeedbackItem> items = co_await loading;
        // After the wait the members may be gone, so the scope is asked before the list is
        // touched.
        if (!scope.open())
            co_return;
        m_history->setRows(items);
        const bool unread = std::any_of(items.begin(), items.end(), [](const FeedbackItem &i) { return i.unread(); });
        // Reached only once the rows are set, so a failed load marks nothing as seen. The guarded
        // local copy is tested again because the service may have been destroyed during the wait.
        if (unread && service) {
            QCoro::Task<> marking = service->markFeedbackSeen();
            co_await marking;
        }
    } catch (const std::exception &e) {
        qCInfo(lcScreens, "earlier feedback could not be loaded: %s", e.what());
    }
}

void FeedbackScreenState::submit() { launchDetached(submitFlow(), QStringLiteral("sending feedback")); }

QCoro::Task<> FeedbackScreenState::submitFlow()
{
    // The flag is set below before the first wait, so a second tap during sending ends here and
    // the message is not sent twice.
    if (busy())
        co_return;
    // Blanks at the ends do not count towards the minimum: "  ok " is 2 characters long and is
    // refused.
    const QString text = m_message.trimmed();
    if (text.size() < kMinLength) {
        setError(::tr(QStringLiteral("请至少写几个字"), QStringLiteral("Please write at least a few words")));
        co_return;
    }
    if (!m_service)
        co_return;
    FlowScope scope(this);
    m_busy.set(true);
    setError({});
    try {
        co_await scope.step(m_service->sendFeedback(text));
        if (m_deps.toasts)
            m_deps.toasts->show(::tr(QStringLiteral("谢谢你的反馈，我们已经收到了！"),
                                     QStringLiteral("Thank you! We received your feedback.")),
                                kThanksMs);
        // Cleared before the page is popped, since this path returns without reaching the reset at
        // the end; no member is used after close().
        m_busy.set(false);
        if (m_deps.close)
            m_deps.close();
        co_return;
    } catch (const FlowClosed &) {
        // The page has closed, so not even the busy flag is touched.
        co_return;
    } catch (const std::exception &e) {
        // The draft is left as it was, so the user can send it again.
        if (scope.open())
            setError(errorMessage(e));
    }
    if (scope.open())
        m_busy.set(false);
}
