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
}  // namespace

ClipboardScreenState::ClipboardScreenState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_records(new ClipboardRecordModel(this)),
      m_selection(new BatchSelection(this))
{
    if (!m_deps.timers)
        m_deps.timers = TimerFactory::system();
    m_timer = m_deps.timers->repeating();
    connect(m_timer.get(), &RepeatingTimer::timeout, this, [this] { launchRefresh(false); });
    if (m_deps.lifecycle)
        connect(m_deps.lifecycle, &AppLifecycle::resumed, this, [this] { launchRefresh(false); });
    connect(m_selection, &BatchSelection::changed, this, &ClipboardScreenState::onSelectionChanged);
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
        launchRefresh(false);
    } else {
        m_timer->stop();
    }
}

void ClipboardScreenState::launchRefresh(bool force)
{
    if (m_active && !m_refreshing)
        launchDetached(refresh(force), QStringLiteral("refreshing the clipboard history"));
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
    if (m_refreshing || !m_active || !clipboard)
        co_return;
    m_refreshing = true;
    QPointer<ClipboardScreenState> self(this);
    std::optional<QString> revision;
    std::optional<QList<ClipboardRecord>> loaded;
    bool failed = false;
    try {
        const QString name = QStringLiteral("getRevision");
        QCoro::Task<Value> asking = clipboard->command(name);
        const Value value = co_await std::move(asking);
        revision = value.toString();
        if (self && (force || revision != self->m_revision)) {
            QCoro::Task<QList<ClipboardRecord>> reading = clipboard->records();
            loaded = co_await std::move(reading);
        }
    } catch (const std::exception &e) {
        qCWarning(lcScreens, "the clipboard history could not be read: %s", e.what());
        failed = true;
    }
    if (!self)
        co_return;
    m_refreshing = false;
    if (failed) {
        if (m_error.isEmpty())
            setError(::tr(QStringLiteral("无法读取本机剪贴板记录，请稍后重试"),
                          QStringLiteral("Could not read local clipboard history. Please retry.")));
        co_return;
    }
    if (!loaded)
        co_return;
    m_records->setRecords(std::move(*loaded));
    m_revision = revision;
    setError(QString());
    const QStringList ids = m_records->ids();
    const QSet<QString> present(ids.begin(), ids.end());
    m_expanded.intersect(present);
    m_records->setExpanded(m_expanded);
    if (m_selection->active())
        m_selection->retain(ids);
}

void ClipboardScreenState::retry()
{
    if (m_active)
        launchDetached(refresh(true), QStringLiteral("refreshing the clipboard history"));
}

void ClipboardScreenState::toast(const QString &text, int ms)
{
    if (m_deps.toasts)
        m_deps.toasts->show(text, ms);
}

QCoro::Task<> ClipboardScreenState::copy(QString text, QString message, int ms)
{
    LocalClipboard *clipboard = m_deps.clipboard;
    QPointer<ClipboardScreenState> self(this);
    try {
        if (!clipboard)
            throw AppError(AppError::Kind::platform, QStringLiteral("no clipboard"));
        QCoro::Task<> copying = clipboard->copy(text);
        co_await std::move(copying);
    } catch (const std::exception &e) {
        qCWarning(lcScreens, "a clipboard record could not be copied: %s", e.what());
        if (self)
            self->toast(useFailedText(), kMessageMs);
        co_return;
    }
    if (self)
        self->toast(message, ms);
}

void ClipboardScreenState::tapRecord(const QString &id)
{
    if (m_batchMode) {
        toggleSelected(id);
        return;
    }
    const int row = m_records->rowOf(id);
    if (row >= 0)
        useText(m_records->records().at(row).text);
}

void ClipboardScreenState::useText(const QString &text)
{
    if (m_deps.onUse) {
        launchDetached(use(text), QStringLiteral("using a clipboard record"));
        return;
    }
    copyText(text);
}

QCoro::Task<> ClipboardScreenState::use(QString text)
{
    QPointer<ClipboardScreenState> self(this);
    const auto onUse = m_deps.onUse;
    try {
        co_await onUse(text);
    } catch (const std::exception &e) {
        qCWarning(lcScreens, "a clipboard record could not be used: %s", e.what());
        if (self)
            self->toast(useFailedText(), kMessageMs);
    }
}

void ClipboardScreenState::copyText(const QString &text)
{
    launchDetached(copy(text, ::tr(QStringLiteral("已复制"), QStringLiteral("Copied")), kCopiedMs),
                   QStringLiteral("copying a clipboard record"));
}

void ClipboardScreenState::copyForPaste(const QString &id)
{
    const int row = m_records->rowOf(id);
    if (row < 0)
        return;
    const QString message =
        ::tr(QStringLiteral("已复制，请在目标输入框粘贴"), QStringLiteral("Copied. Paste into the target text field."));
    launchDetached(copy(m_records->records().at(row).text, message, kMessageMs),
                   QStringLiteral("copying a clipboard record"));
}

void ClipboardScreenState::toggleExpanded(const QString &id)
{
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    m_records->setExpanded(m_expanded);
}

void ClipboardScreenState::toggleSelected(const QString &id)
{
    if (!m_deleting && m_selection->isVisible(id))
        m_selection->toggle(id);
}

void ClipboardScreenState::startBatch()
{
    if (!m_deleting)
        m_selection->start(m_records->ids());
}

void ClipboardScreenState::onSelectionChanged()
{
    const bool batch = m_selection->active();
    if (batch != m_batchMode) {
        m_batchMode = batch;
        Q_EMIT batchModeChanged();
    }
    const QStringList &visible = m_selection->visibleIds();
    m_records->setSelectable(QSet<QString>(visible.begin(), visible.end()));
    const QStringList ticked = m_selection->selectedIds();
    m_records->setChecked(QSet<QString>(ticked.begin(), ticked.end()));
}

QCoro::Task<> ClipboardScreenState::deleteIds(QStringList ids)
{
    LocalClipboard *clipboard = m_deps.clipboard;
    QPointer<ClipboardScreenState> self(this);
    try {
        if (!clipboard)
            throw AppError(AppError::Kind::platform, QStringLiteral("no clipboard"));
        QCoro::Task<> deleting = clipboard->deleteRecords(ids);
        co_await std::move(deleting);
    } catch (const std::exception &e) {
        qCWarning(lcScreens, "clipboard records could not be deleted: %s", e.what());
        if (self)
            self->toast(::tr(QStringLiteral("删除失败，请重试"), QStringLiteral("Delete failed. Please retry.")),
                        kMessageMs);
        throw;
    }
    if (!self)
        co_return;
    QCoro::Task<> reloading = refresh(true);
    co_await std::move(reloading);
}

void ClipboardScreenState::deleteRecord(const QString &id)
{
    launchDetached(deleteIds({id}), QStringLiteral("deleting a clipboard record"));
}

void ClipboardScreenState::deleteSelected()
{
    launchDetached(deleteSelectedAsync(), QStringLiteral("deleting clipboard records"));
}

QCoro::Task<> ClipboardScreenState::deleteSelectedAsync()
{
    const QStringList ids = m_selection->selectedIds();
    Dialogs *dialogs = m_deps.dialogs;
    if (m_deleting || ids.isEmpty() || !dialogs)
        co_return;
    m_deleting = true;
    Q_EMIT deletingChanged();
    QPointer<ClipboardScreenState> self(this);
    const int count = int(ids.size());
    const QString warning = deletionWarning(false);
    try {
        QCoro::Task<bool> asking = confirmBatchDelete(dialogs, count, warning);
        const bool yes = co_await std::move(asking);
        if (yes && self) {
            QCoro::Task<> deleting = self->deleteIds(ids);
            co_await std::move(deleting);
            if (self)
                self->m_selection->finish();
        }
    } catch (const std::exception &) {
        // Shown by deleteIds; batch mode stays.
    }
    if (!self)
        co_return;
    m_deleting = false;
    Q_EMIT deletingChanged();
}
