/*
 * Supplies the real clock as one shared instance, created on first use.
 */
#include "foundation/timing.h"

#include <chrono>

namespace {
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // Reads the system clock directly, since the base version multiplies milliseconds and always
    // ends in three zeros.
    qint64 nowMicros() const override
    {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    }
};
}  // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}
