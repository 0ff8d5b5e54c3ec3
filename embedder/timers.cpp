/*
 * Implements the timer interfaces on top of QTimer: one template serves both kinds, and a shared
 * factory creates a new timer per request.
 */
#include "embedder/timers.h"

#include <QTimer>

namespace {
// A timer of either kind backed by a QTimer.
template <class Timer, bool singleShot>
class QtTimer final : public Timer {
public:
    QtTimer()
    {
        m_timer.setSingleShot(singleShot);
        // Forwards the wrapped timer's signal, so users connect only to the interface's own
        // timeout().
        QObject::connect(&m_timer, &QTimer::timeout, this, &Timer::timeout);
    }
    void start(int ms) override { m_timer.start(ms); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemTimers final : public TimerFactory {
public:
    std::unique_ptr<OneShotTimer> oneShot() override { return std::make_unique<QtTimer<OneShotTimer, true>>(); }
    std::unique_ptr<RepeatingTimer> repeating() override { return std::make_unique<QtTimer<RepeatingTimer, false>>(); }
};
}  // namespace

std::shared_ptr<TimerFactory> TimerFactory::system()
{
    // Built on the first call, exactly once even if threads race; later calls share it.
    static const auto timers = std::make_shared<SystemTimers>();
    return timers;
}
