#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

// Runs a task on its own without anyone awaiting it. Whatever it throws is caught and logged with
// the given label; nothing escapes into the event loop.
void launchDetached(QCoro::Task<> task, const QString &label = {});

// The same for a task with a result, which is dropped.
template <typename T> void launchDetached(QCoro::Task<T> task, const QString &label = {})
{
    launchDetached([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)), label);
}
