#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <vector>

// Runs a task to completion on a nested event loop; rethrows what it throws.
template <typename T> T runTask(QCoro::Task<T> task)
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

inline void runTask(QCoro::Task<> task)
{
    runTask([](QCoro::Task<> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(task)));
}

// Samples in milliseconds.
struct Samples {
    std::vector<double> ms;
    void addNs(qint64 ns) { ms.push_back(double(ns) / 1e6); }
    void addMs(double v) { ms.push_back(v); }
    double quantile(double q)
    {
        if (ms.empty())
            return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))];
    }
    double median() { return quantile(0.5); }
    double max() { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// One figure on its own line: "<name> <value> <unit>" (what bench/run.sh collects).
inline void figure(const char *name, double value, const char *unit)
{
    std::printf("%s %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

// CPU time the calling thread has used, in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The longest stretch of work of the thread's event loop while the probe lives: the thread CPU
// time spent between two turns of a 1 ms timer (CPU time, so that a machine busy with other work
// does not count as a stall). Made on the UI thread before the work starts.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_last = threadCpuNs();
        m_timer.start();
    }
    // The longest stretch so far, in milliseconds.
    double longestMs()
    {
        tick();
        return double(m_longest) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = threadCpuNs();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
