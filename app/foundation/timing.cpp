#include "foundation/timing.h"

#include <QTimer>

namespace {
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 nowMicros() const override
    {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    }
};

class QtOneShot final : public OneShotTimer {
public:
    QtOneShot()
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &OneShotTimer::timeout);
    }
    void start(int ms) override { m_timer.start(ms); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class QtRepeating final : public RepeatingTimer {
public:
    QtRepeating() { connect(&m_timer, &QTimer::timeout, this, &RepeatingTimer::timeout); }
    void start(int ms) override { m_timer.start(ms); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemTimers final : public TimerFactory {
public:
    std::unique_ptr<OneShotTimer> oneShot() override { return std::make_unique<QtOneShot>(); }
    std::unique_ptr<RepeatingTimer> repeating() override { return std::make_unique<QtRepeating>(); }
};
}  // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

std::shared_ptr<TimerFactory> TimerFactory::system()
{
    static const auto timers = std::make_shared<SystemTimers>();
    return timers;
}
