#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

// The time source, injectable so rules that depend on time (debounces, 24 hours, 30 days) are
// tested without sleeping.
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

// A restartable single-shot timer.
class OneShotTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(int ms) = 0;  // (re)starts; a pending shot is replaced
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
Q_SIGNALS:
    void timeout();
};

// A repeating timer.
class RepeatingTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
Q_SIGNALS:
    void timeout();
};

// Makes timers; tests hand in a fake whose time they advance by hand.
class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<OneShotTimer> oneShot() = 0;
    virtual std::unique_ptr<RepeatingTimer> repeating() = 0;

    // Timers backed by QTimer.
    static std::shared_ptr<TimerFactory> system();
};
