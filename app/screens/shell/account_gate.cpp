/*
 * Runs the guest entry of the sign-in gate: continueAsGuest hands enterGuest to runUserFlow
 * together with the busy flag and the toasts, and launches the flow detached.
 */
#include "screens/shell/account_gate.h"

#include "foundation/detached.h"
#include "sync/sync_service.h"
#include "widgets/error_text.h"

AccountGateState::AccountGateState(SyncService *sync, Toasts *toasts, QObject *parent)
    : QObject(parent), m_sync(sync), m_toasts(toasts), m_message(sync ? syncMessage(*sync) : QString()),
      m_busy([this] { Q_EMIT busyChanged(); })
{
}

void AccountGateState::continueAsGuest()
{
    if (!m_sync)
        return;
    UserFlow flow;
    flow.label = QStringLiteral("continuing as a guest");
    flow.toasts = m_toasts;
    // The lambda holds its own guarded copy of the engine pointer, as the engine may be gone when
    // it runs.
    launchDetached(runUserFlow(this, &m_busy, flow,
                               [sync = m_sync](FlowScope &) -> QCoro::Task<> {
                                   if (sync)
                                       co_await sync->enterGuest();
                               }),
                   flow.label);
}
