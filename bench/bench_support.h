#pragma once

// Shared pieces of the benchmarks: running a task to completion, collecting timings, and the CPU
// time of the calling thread (what a UI thread spends, waits for workers excluded).
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <time.h>
#include <vector>

namespace benchkit {

// Runs a task to completion on a nested loop; rethrows what it throws.
template <typename T> T run(QCoro::Task<T> task)
{
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto driver = [](QCoro::Task<T> t, std::optional<T> *o, std::exception_ptr *e, bool *d,
                     QEventLoop *l) -> QCoro::Task<> {
        try {
            o->emplace(co_await std::move(t));
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
        l->quit();
    }(std::move(task), &out, &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*out);
}

inline void run(QCoro::Task<> task)
{
    run([](QCoro::Task<> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(task)));
}

struct Stats {
    std::vector<double> ms;
    void add(qint64 ns) { ms.push_back(double(ns) / 1e6); }
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double max() { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// CPU time of the calling thread in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace benchkit
