/*
 * Keeps a list of clipboard records current while the tab is active and turns taps into copy, use
 * and delete flows. Timer ticks, a return to the foreground and activation go through
 * launchRefresh() to refresh(), which asks for a revision first and loads the records when it
 * differs from the stored one. Expanded records and ticks are kept by id and pushed into the
 * model, so they hold while rows move. Taps that copy, use or delete hand a task to launch(); the
 * methods returning a QCoro::Task let a caller await the result.
 */
#include "screens/clipboard/clipboard_screen.h"

#include "foundation/detached.h"
#include "foundation/logging.h"
#include "foundation/timing.h"
#include "l10n/lang.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/toasts.h"

namespace {
QString useFailedText()
{
    return ::tr(QStringLiteral("操作失败，请重试"), QStringLiteral("Could not use this item. Please retry."));
}

QString deleteFailedText()
{
    return ::tr(QStringLiteral("删除失败，请重试"), QStringLiteral("Delete failed. Please retry."));
}

// A finished task for methods that return a flow's task instead of being coroutines themselves;
// with nothing to do they still owe the caller something to await.
QCoro::Task<> nothing() { co_return; }
}  // namespace

// The base is built before m_deps, so deps.toasts is read before deps is moved from.
ClipboardScreenState::ClipboardScreenState(Deps deps, QObject *parent)
    : BatchScreenState(deps.toasts, kMessageMs, kMessageMs, parent), m_deps(std::move(deps)),
      m_records(new ClipboardRecordModel(this)), m_deleting([this] { Q_EMIT deletingChanged(); })
{
    if (!m_deps.timers)
        m_deps.timers = TimerFactory::system();
    m_timer = m_deps.timers->repeating();
    connect(m_timer.get(), &RepeatingTimer::timeout, this, [this] { launchRefresh(false); });
    if (m_deps.lifecycle)
        connect(m_deps.lifecycle, &AppLifecycle::resumed, this, [this] { launchRefresh(false); });
    launchRefresh(false);
}

ClipboardScreenState::~ClipboardScreenState() = default;

void ClipboardScreenState::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    // The timer runs only while the history is shown, so a hidden tab never wakes the program.
    if (active) {
        m_timer->start(kPollMs);
        // The first tick comes a full kPollMs after the start; reading now keeps an old list from
        // showing for that second.
        launchRefresh(false);
    } else {
        m_timer->stop();
    }
}

void ClipboardScreenState::launchRefresh(bool force)
{
    if (m_active && !m_refreshing.isSet())
        launch(refresh(force), QStringLiteral("refreshing the clipboard history"));
}

void ClipboardScreenState::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

QCoro::Task<> ClipboardScreenState::refresh(bool force)
{
    LocalClipboard *clipboard = m_deps.clipboard;
    // Tested here as well because removeIds() calls refresh() without going through
    // launchRefresh(), and retry() looks at m_active alone.
    if (m_refreshing.isSet() || !m_active || !clipboard)
        return nothing();
    return flow(
        QStringLiteral("reading the clipboard history"), &m_refreshing,
        [this, clipboard, force](FlowScope &scope) -> QCoro::Task<> {
            std::optional<QString> revision;
            std::optional<QList<ClipboardRecord>> loaded;
            try {
                // The revision is taken before the records. If the history changes between the two
                // calls, the older revision is stored and the next poll loads again; the other way
                // round that change would go unseen.
                QCoro::Task<Value> asking = clipboard->command(QStringLiteral("getRevision"));
                const Value value = co_await scope.step(std::move(asking));
                revision = value.toString();
                // m_revision is empty until the first load succeeds, so that first comparison
                // differs whatever text comes back.
                if (force || revision != m_revision) {
                    QCoro::Task<QList<ClipboardRecord>> reading = clipboard->records();
                    loaded = co_await scope.step(std::move(reading));
                }
            } catch (const std::exception &e) {
                // Shown as the tab's error line, not as a message.
                qCWarning(lcScreens, "the clipboard history could not be read: %s", e.what());
                if (m_error.isEmpty())
                    setError(::tr(QStringLiteral("无法读取本机剪贴板记录，请稍后重试"),
                                  QStringLiteral("Could not read local clipboard history. Please retry.")));
                // Ending normally keeps the failure from the caller: after a deletion, removeIds()
                // does not report a failed delete just because the reload failed.
                co_return;
            }
            if (!loaded)
                co_return;
            m_records->setRecords(std::move(*loaded));
            // Stored only once the records are in the model, so a changed revision whose load
            // failed still differs at the next poll and is tried again.
            m_revision = revision;
            setError(QString());
            const QStringList ids = m_records->ids();
            const QSet<QString> present(ids.begin(), ids.end());
            // Ids whose records are gone are dropped: with a and b expanded and b and c loaded,
            // only b stays expanded.
            m_expanded.intersect(present);
            m_records->setExpanded(m_expanded);
            if (selection()->active())
                selection()->retain(ids);
        },
        {}, -1, FailureReport::log);
}

void ClipboardScreenState::retry()
{
    if (m_active)
        launch(refresh(true), QStringLiteral("refreshing the clipboard history"));
}

QCoro::Task<> ClipboardScreenState::plainFlow(QString label, BusyFlag *busy, QString failureText,
                                              std::function<QCoro::Task<>(FlowScope &)> body)
{
    UserFlow spec;
    spec.label = std::move(label);
    spec.failureText = std::move(failureText);
    spec.onlyFailureText = true;
    return flowWith(std::move(spec), busy, std::move(body));
}

QCoro::Task<> ClipboardScreenState::copy(QString text, QString message, int ms)
{
    LocalClipboard *clipboard = m_deps.clipboard;
    return plainFlow(QStringLiteral("copying a clipboard record"), nullptr, useFailedText(),
                     [this, clipboard, text, message, ms](FlowScope &scope) -> QCoro::Task<> {
                         // Thrown inside the body, so a missing clipboard ends as a failed flow
                         // with the same text as a failed copy.
                         if (!clipboard)
                             throw AppError(AppError::Kind::platform, QStringLiteral("no clipboard"));
                         QCoro::Task<> copying = clipboard->copy(text);
                         co_await scope.step(std::move(copying));
                         toast(message, ms);
                     });
}

void ClipboardScreenState::tapRecord(const QString &id)
{
    if (batchMode()) {
        toggleSelected(id);
        return;
    }
    // The record may have gone since the row was drawn; rowOf() then gives -1 and the tap is
    // ignored.
    const int row = m_records->rowOf(id);
    if (row >= 0)
        useText(m_records->records().at(row).text);
}

void ClipboardScreenState::useText(const QString &text)
{
    if (m_deps.onUse) {
        launch(use(text), QStringLiteral("using a clipboard record"));
        return;
    }
    copyText(text);
}

QCoro::Task<> ClipboardScreenState::use(QString text)
{
    // The body holds copies of the action and the text and does not capture this, so it does not
    // read the screen while the action runs.
    return plainFlow(QStringLiteral("using a clipboard record"), nullptr, useFailedText(),
                     [onUse = m_deps.onUse, text](FlowScope &) -> QCoro::Task<> {
                         QCoro::Task<> using_ = onUse(text);
                         co_await std::move(using_);
                     });
}

void ClipboardScreenState::copyText(const QString &text)
{
    launch(copy(text, ::tr(QStringLiteral("已复制"), QStringLiteral("Copied")), kCopiedMs),
           QStringLiteral("copying a clipboard record"));
}

void ClipboardScreenState::copyForPaste(const QString &id)
{
    const int row = m_records->rowOf(id);
    if (row < 0)
        return;
    const QString message =
        ::tr(QStringLiteral("已复制，请在目标输入框粘贴"), QStringLiteral("Copied. Paste into the target text field."));
    launch(copy(m_records->records().at(row).text, message, kMessageMs), QStringLiteral("copying a clipboard record"));
}

void ClipboardScreenState::toggleExpanded(const QString &id)
{
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    m_records->setExpanded(m_expanded);
}

void ClipboardScreenState::toggleSelected(const QString &id)
{
    // Ticks are frozen while a batch deletion runs, because its ids were already taken.
    if (!deleting() && selection()->isVisible(id))
        selection()->toggle(id);
}

void ClipboardScreenState::startBatch()
{
    if (!deleting())
        selection()->start(m_records->ids());
}

void ClipboardScreenState::checkedChanged(const QSet<QString> &ticked)
{
    const QStringList &visible = selection()->visibleIds();
    m_records->setSelectable(QSet<QString>(visible.begin(), visible.end()));
    m_records->setChecked(ticked);
}

QCoro::Task<> ClipboardScreenState::removeIds(FlowScope &scope, QStringList ids)
{
    LocalClipboard *clipboard = m_deps.clipboard;
    if (!clipboard)
        throw AppError(AppError::Kind::platform, QStringLiteral("no clipboard"));
    QCoro::Task<> deleting = clipboard->deleteRecords(ids);
    co_await scope.step(std::move(deleting));
    // Forced, so the deleted rows leave the list without waiting for a poll; when the tab was
    // hidden meanwhile, refresh() returns without reading.
    QCoro::Task<> reloading = refresh(true);
    co_await std::move(reloading);
}

QCoro::Task<> ClipboardScreenState::deleteIds(QStringList ids)
{
    return plainFlow(QStringLiteral("deleting clipboard records"), nullptr, deleteFailedText(),
                     [this, ids](FlowScope &scope) -> QCoro::Task<> {
                         QCoro::Task<> removing = removeIds(scope, ids);
                         co_await std::move(removing);
                     });
}

void ClipboardScreenState::deleteRecord(const QString &id)
{
    launch(deleteIds({id}), QStringLiteral("deleting a clipboard record"));
}

void ClipboardScreenState::deleteSelected()
{
    launch(deleteSelectedAsync(), QStringLiteral("deleting clipboard records"));
}

QCoro::Task<> ClipboardScreenState::deleteSelectedAsync()
{
    // Taken before the question, so the number the user confirms and the ids deleted come from the
    // same list, even if a reload changes the selection meanwhile.
    const QStringList ids = selection()->selectedIds();
    Dialogs *dialogs = m_deps.dialogs;
    if (ids.isEmpty() || !dialogs)
        return nothing();
    // A failure keeps batch mode.
    return plainFlow(QStringLiteral("deleting clipboard records"), &m_deleting, deleteFailedText(),
                     [this, ids, dialogs](FlowScope &scope) -> QCoro::Task<> {
                         QCoro::Task<bool> asking =
                             confirmBatchDelete(dialogs, int(ids.size()), deletionWarning(false));
                         const bool yes = co_await scope.step(std::move(asking));
                         if (!yes)
                             co_return;
                         QCoro::Task<> removing = removeIds(scope, ids);
                         co_await std::move(removing);
                         // removeIds() was awaited outside scope.step(), so the scope is checked
                         // once more before the selection is touched.
                         scope.checkOpen();
                         selection()->finish();
                     });
}
