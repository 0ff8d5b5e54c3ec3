#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>

// Delivers what the event queue holds now and what that delivery queues in turn, for a fixed
// number of rounds, without waiting on the clock: after it, a check that something did not
// happen (no further request, no message) means that nothing queued led to it.
inline void drainPostedEvents(int rounds = 16)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Runs a task to completion on a nested event loop and gives its value, rethrowing its exception.
// (QCoro::waitFor never returns when the task throws.) Gives up after timeoutMs.
namespace testing_detail {
template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T> *out, std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
}  // namespace testing_detail

template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 30000)
{
    QEventLoop loop;
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    auto driver = testing_detail::drive<T>(std::move(task), &out, &error, &done, &loop);
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("awaitTask: timed out");
    if (error)
        std::rethrow_exception(error);
    return std::move(*out);
}

inline void awaitTask(QCoro::Task<> task, int timeoutMs = 30000)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    auto driver = [](QCoro::Task<> t, std::exception_ptr *e, bool *d, QEventLoop *l) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
        l->quit();
    }(std::move(task), &error, &done, &loop);
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("awaitTask: timed out");
    if (error)
        std::rethrow_exception(error);
}

// Lets the thread pool's jobs end and delivers what they posted to this thread, so that a coroutine
// that awaited the last of them has gone on from that wait. For checks that something did not
// happen after a job, without waiting a fixed time.
inline void finishWorkerJobs()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}
