#pragma once

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

// The completion of one piece of work that several callers await (a running sync, a shared
// account refresh, a running wipe), carrying the work's failure to each of them. A QCoro task can
// be awaited only once; this can be awaited any number of times, before or after it finished.
class SharedCompletion {
public:
    SharedCompletion();
    SharedCompletion(const SharedCompletion &) = delete;
    SharedCompletion &operator=(const SharedCompletion &) = delete;

    void finish(std::exception_ptr failure = nullptr);
    bool isFinished() const { return m_future.isFinished(); }
    QFuture<void> future() const { return m_future; }

    // Completes when the work finished; rethrows its failure.
    static QCoro::Task<> wait(std::shared_ptr<SharedCompletion> completion);
    // The same, ignoring the failure.
    static QCoro::Task<> waitQuietly(std::shared_ptr<SharedCompletion> completion);

private:
    QPromise<void> m_promise;
    QFuture<void> m_future;
    std::exception_ptr m_failure;
};
