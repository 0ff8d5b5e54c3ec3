/*
 * Lets many coroutines await one result through copies of a single future.
 */
#include "foundation/shared_completion.h"

#include <qcoro/qcorofuture.h>

SharedCompletion::SharedCompletion()
{
    m_future = m_promise.future();
    m_promise.start();
}

void SharedCompletion::finish(std::exception_ptr failure)
{
    if (m_future.isFinished())
        return;
    // Stored before the promise finishes, because resumed waiters read it at once. Later calls to
    // finish are ignored, so the first outcome stands.
    m_failure = std::move(failure);
    m_promise.finish();
}

QCoro::Task<> SharedCompletion::wait(std::shared_ptr<SharedCompletion> completion)
{
    QFuture<void> future = completion->m_future;
    co_await future;
    if (completion->m_failure)
        std::rethrow_exception(completion->m_failure);
}

QCoro::Task<> SharedCompletion::waitQuietly(std::shared_ptr<SharedCompletion> completion)
{
    QFuture<void> future = completion->m_future;
    co_await future;
}
