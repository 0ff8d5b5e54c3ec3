#pragma once

#include <QObject>

#include <memory>

// Timers, injectable so rules that depend on time (debounces, ticks, time-outs) are tested without
// sleeping. The host's pieces and the App's take them alike.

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
