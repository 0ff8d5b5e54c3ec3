#pragma once

#include <QByteArray>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a pure function on the thread pool (the global one unless `pool` is given) and awaits it.
// Whatever the function throws is rethrown to the awaiting coroutine unchanged (QtConcurrent alone
// would wrap it).
template <typename F> auto runOnWorker(F fn, QThreadPool *pool = nullptr) -> QCoro::Task<std::invoke_result_t<F>>
{
    if (!pool)
        pool = QThreadPool::globalInstance();
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        QFuture<std::exception_ptr> job = QtConcurrent::run(pool, [fn = std::move(fn)]() mutable -> std::exception_ptr {
            try {
                fn();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
        const std::exception_ptr error = co_await job;
        if (error)
            std::rethrow_exception(error);
    } else {
        struct Outcome {
            std::optional<R> value;
            std::exception_ptr error;
        };
        QFuture<Outcome> job = QtConcurrent::run(pool, [fn = std::move(fn)]() mutable -> Outcome {
            Outcome out;
            try {
                out.value.emplace(fn());
            } catch (...) {
                out.error = std::current_exception();
            }
            return out;
        });
        Outcome out = co_await job;
        if (out.error)
            std::rethrow_exception(out.error);
        co_return std::move(*out.value);
    }
}

// Lets go of a large buffer on the thread pool: giving its memory back to the system makes every
// thread of the process wait a moment (the other processors forget the mapping), which the UI
// thread should not. Whoever lets go of it last frees it; this reference goes on the pool.
inline void releaseOnPool(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    QThreadPool::globalInstance()->start([bytes = std::move(bytes)]() mutable { bytes = QByteArray(); });
}
