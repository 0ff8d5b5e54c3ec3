/*
 * Keeps the main shell's state in step with the services around it. The constructor takes a first
 * snapshot of the gate, the update mark and the icon order, and signals carry later changes into
 * slots and setters. The gate is derived, not set: computeGateOpen asks the engine, and
 * onSyncChanged compares the answer with m_lastGate, the value QML reads.
 */
#include "screens/shell/main_shell.h"

#include "l10n/lang.h"
#include "platform/desktop_clipboard.h"
#include "platform/file_actions.h"
#include "foundation/detached.h"
#include "services/app_update_service.h"
#include "sync/sync_service.h"
#include "widgets/error_text.h"
#include "widgets/navigator.h"

#include <algorithm>

// The remembered tab is clamped to a valid id: 7 would open tab 4, and -1 tab 0.
MainShellState::MainShellState(Deps deps, QObject *parent)
    : QObject(parent), m_sync(deps.sync), m_navigator(deps.navigator), m_frames(deps.frames), m_memory(deps.memory),
      m_toasts(deps.toasts), m_account(deps.account), m_tab(deps.memory ? std::clamp(deps.memory->lastTab, 0, 4) : 0)
{
    // Set before connecting, so the first change from the engine is compared with the real state.
    m_lastGate = computeGateOpen();
    if (!m_lastGate)
        m_accountGate = makeAccountGate();
    if (m_sync)
        connect(m_sync, &SyncService::changed, this, &MainShellState::onSyncChanged);
    // The lambda may hold the plain pointer because it runs only on a signal from that same
    // object.
    if (AppUpdateService *updates = deps.updates) {
        m_unreadUpdate = updates->hasUnreadUpdate();
        connect(updates, &AppUpdateService::changed, this,
                [this, updates] { setHasUnreadUpdate(updates->hasUnreadUpdate()); });
    }
    if (DesktopClipboard *history = deps.history) {
        m_order = history->order();
        connect(history, &DesktopClipboard::orderChanged, this, [this, history] { setIconOrder(history->order()); });
    }
}

MainShellState::~MainShellState() = default;

bool MainShellState::computeGateOpen() const
{
    // Without a sync engine there is nothing to sign in to.
    if (!m_sync)
        return true;
    return m_sync->token().has_value() || m_sync->guestMode();
}

AccountScreenState *MainShellState::makeAccountGate()
{
    AccountPages pages = m_account;
    pages.service = m_sync;
    AccountScreenState::Deps deps = pages.screenDeps();
    AccountScreenState::Options options;
    options.allowLater = true;
    options.gate = true;
    // A guarded pointer, so the callback does nothing if the engine is gone by the time the user
    // chooses to enter as a guest.
    QPointer<SyncService> sync = m_sync;
    options.onEnterGuest = [sync] {
        if (sync)
            launchDetached(sync->enterGuest(), QStringLiteral("entering as a guest"));
    };
    return new AccountScreenState(std::move(deps), std::move(options), this);
}

void MainShellState::onSyncChanged()
{
    const bool open = computeGateOpen();
    if (open != m_lastGate) {
        m_lastGate = open;
        // The order matters: the member is switched, gateChanged makes QML read the new pointer,
        // and only then is the old screen released. deleteLater waits for the event loop, since
        // this slot may be running inside a call from that very screen.
        AccountScreenState *old = std::exchange(m_accountGate, nullptr);
        if (!open)
            m_accountGate = makeAccountGate();
        emit gateChanged();
        if (old)
            old->deleteLater();
    }
    // Sent without a comparison, because the unread feedback count lives in the engine and no
    // earlier value is kept here.
    emit settingsDotChanged();
    if (m_sync->status() != SyncStatus::syncing)
        emit libraryCloudChanged();
}

// Settings is dropped from the stored order and always put last, and unknown ids are ignored: [2,
// 4, 0, 9] gives [2, 0, 4].
QList<int> MainShellState::navItems() const
{
    QList<int> items;
    for (int id : m_order)
        if (id >= 0 && id <= 4 && id != 4)
            items << id;
    items << 4;
    return items;
}

bool MainShellState::settingsDot() const
{
    qint64 unread = 0;
    if (m_sync && m_sync->info())
        unread = m_sync->info()->feedbackUnread();
    if (unread >= 1)
        return true;
    return m_unreadUpdate;
}

void MainShellState::setTab(int id)
{
    // Stored before the early return, so the memory is updated even when this tab is already
    // shown.
    if (m_memory)
        m_memory->lastTab = id;
    if (m_tab == id)
        return;
    m_tab = id;
    emit tabChanged();
}

void MainShellState::selectTab(int id)
{
    if (id < 0 || id > 4)
        return;
    setTab(id);
}

void MainShellState::onWiped() { setTab(0); }

void MainShellState::setIconOrder(QList<int> order)
{
    if (order == m_order)
        return;
    m_order = std::move(order);
    emit navItemsChanged();
}

void MainShellState::setHasUnreadUpdate(bool unread)
{
    if (unread == m_unreadUpdate)
        return;
    m_unreadUpdate = unread;
    emit settingsDotChanged();
}

bool MainShellState::itemsSynced(LibraryStore *library, const QStringList &ids) const
{
    return m_sync && m_sync->libraryItemsSynced(library, ids);
}

bool MainShellState::itemsInCloud(LibraryStore *library, const QStringList &ids) const
{
    return m_sync && m_sync->libraryHasCloudCopy(library, ids);
}

void MainShellState::revealRootForExternalEntry()
{
    if (!m_frames)
        return;
    // The pop runs a frame later, so the shell and the navigator are both checked again at that
    // point.
    QPointer<MainShellState> self(this);
    m_frames->afterNextFrame(this, [self] {
        if (self && self->m_navigator)
            self->m_navigator->popToFirst();
    });
}

QCoro::Task<> MainShellState::downloadMissing()
{
    // This local copy lives in the coroutine's frame, and nothing after the wait touches the
    // shell, which may be destroyed meanwhile. If the engine has gone too, the task ends without
    // throwing.
    QPointer<SyncService> sync = m_sync;
    if (!sync)
        co_return;
    co_await sync->syncNow();
    if (sync && sync->status() == SyncStatus::error) {
        QString message = syncMessage(*sync);
        if (message.isEmpty())
            message = ::tr(QStringLiteral("网络不可用，无法下载文件"),
                           QStringLiteral("Network unavailable. Could not download the file"));
        throw FileDownloadException(message);
    }
}
