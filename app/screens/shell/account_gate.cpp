#include "screens/shell/account_gate.h"

#include "foundation/detached.h"
#include "sync/sync_service.h"

AccountGateState::AccountGateState(SyncService *sync, QObject *parent)
    : QObject(parent), m_sync(sync), m_message(sync ? sync->messageText() : QString())
{
}

void AccountGateState::continueAsGuest()
{
    if (m_busy || !m_sync)
        return;
    m_busy = true;
    emit busyChanged();
    QPointer<AccountGateState> self(this);
    auto done = [self] {
        if (self) {
            self->m_busy = false;
            emit self->busyChanged();
        }
    };
    launchDetached(
        [](QPointer<SyncService> sync, std::function<void()> finish) -> QCoro::Task<> {
            struct Finally {
                std::function<void()> fn;
                ~Finally() { fn(); }
            } guard{std::move(finish)};
            if (sync)
                co_await sync->enterGuest();
        }(m_sync, done),
        QStringLiteral("enter guest"));
}
