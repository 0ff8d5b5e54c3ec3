#pragma once

#include "embedder/timers.h"

#include <QDateTime>

#include <memory>

// The time source, injectable so rules that depend on time (debounces, 24 hours, 30 days) are
// tested without sleeping. The timers are the embedder's, shared with the host.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Microseconds since the epoch (ids are made of them).
    virtual qint64 nowMicros() const { return now().toMSecsSinceEpoch() * 1000; }

    // The real clock.
    static std::shared_ptr<Clock> system();
};
