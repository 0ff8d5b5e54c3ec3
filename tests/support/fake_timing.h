#pragma once

#include "foundation/timing.h"

#include <QList>
#include <QPointer>

// A clock and timers that move only when the test says so.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000LL)) : m_now(start) {}
    QDateTime now() const override { return m_now; }
    qint64 nowMicros() const override { return m_now.toMSecsSinceEpoch() * 1000 + m_micros++ % 1000; }
    void set(const QDateTime &t) { m_now = t; }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
    mutable qint64 m_micros = 0;
};

// Timers driven by advance(): every timer due within the step fires, in order of due time.
// When a FakeClock is given, it is moved along.
class FakeTimers final : public TimerFactory {
public:
    explicit FakeTimers(std::shared_ptr<FakeClock> clock = nullptr) : m_clock(std::move(clock)) {}
    std::unique_ptr<OneShotTimer> oneShot() override;
    std::unique_ptr<RepeatingTimer> repeating() override;

    void advance(qint64 ms);
    qint64 elapsed() const { return m_now; }
    int activeCount() const;

    struct Entry;

private:
    friend struct Entry;
    friend struct FakeTimersAccess;
    std::shared_ptr<FakeClock> m_clock;
    qint64 m_now = 0;
    QList<Entry *> m_entries;
};
