// Loaded into a Qt program with LD_PRELOAD, it measures how long the program's UI thread keeps
// events waiting: a helper thread posts a heartbeat to the UI thread, waits until it has run and
// posts the next one a millisecond later. A heartbeat's wait is the longest the UI thread was busy
// without looking at its events (within a millisecond): a stall the user feels as a window that
// does not answer. Every wait over a millisecond is appended to the file named by
// QUIPSTOW_LAG_LOG as "<posted at> <waited> <worked>" (nanoseconds; CLOCK_MONOTONIC), where
// worked is the CPU time the UI thread used meanwhile: a stall it spent working, or one it spent
// waiting (for a processor on a busy machine, for a lock).
#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

qint64 clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

qint64 nowNs() { return clockNs(CLOCK_MONOTONIC); }

struct Monitor {
    int fd = -1;
    QObject *receiver = nullptr;  // lives on the UI thread
    std::atomic<bool> stop{false};
    std::atomic<bool> pending{false};
    qint64 lastCpu = 0;  // the UI thread's CPU time when the last heartbeat ran (UI thread only)
    std::thread thread;

    void run()
    {
        while (!stop.load()) {
            if (!pending.load()) {
                pending.store(true);
                const qint64 posted = nowNs();
                QMetaObject::invokeMethod(
                    receiver,
                    [this, posted]() {
                        const qint64 waited = nowNs() - posted;
                        const qint64 cpu = clockNs(CLOCK_THREAD_CPUTIME_ID);
                        const qint64 worked = lastCpu ? cpu - lastCpu : 0;
                        lastCpu = cpu;
                        if (waited > 1'000'000) {
                            char line[96];
                            const int n = std::snprintf(line, sizeof line, "%lld %lld %lld\n",
                                                        static_cast<long long>(posted), static_cast<long long>(waited),
                                                        static_cast<long long>(worked));
                            if (write(fd, line, size_t(n)) < 0) {
                                // Nothing to do: the measurement is lost, the program goes on.
                            }
                        }
                        pending.store(false);
                    },
                    Qt::QueuedConnection);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

void startMonitor()
{
    const QByteArray path = qgetenv("QUIPSTOW_LAG_LOG");
    if (path.isEmpty() || !QCoreApplication::instance())
        return;
    auto *monitor = new Monitor;
    monitor->fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (monitor->fd < 0) {
        std::perror("ui_lag_monitor");
        delete monitor;
        return;
    }
    monitor->receiver = new QObject(QCoreApplication::instance());
    monitor->thread = std::thread([monitor]() { monitor->run(); });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [monitor]() {
        monitor->stop.store(true);
        monitor->thread.join();
        ::close(monitor->fd);
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startMonitor)
