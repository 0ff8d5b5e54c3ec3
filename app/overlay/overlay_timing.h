#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

class SharedCompletion;
class TimerFactory;

// Waits `ms` on a timer of the factory (a test's timers move only when the test says so). The
// waiting coroutine goes on from the event loop, after the timer's signal has returned.
QCoro::Task<> sleepFor(std::shared_ptr<TimerFactory> timers, int ms);

// Waits until the work finished (ignoring its failure) or `ms` passed, whichever comes first.
// Yields whether it finished in time.
QCoro::Task<bool> finishedWithin(std::shared_ptr<SharedCompletion> work, std::shared_ptr<TimerFactory> timers, int ms);
