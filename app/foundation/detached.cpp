#include "foundation/detached.h"

#include "foundation/logging.h"

#include <exception>

namespace {
QCoro::Task<> guard(QCoro::Task<> task, QString label)
{
    const QString what = label.isEmpty() ? QStringLiteral("background task") : label;
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qCWarning(lcTasks, "%s failed: %s", qPrintable(what), e.what());
    } catch (...) {
        qCWarning(lcTasks, "%s failed", qPrintable(what));
    }
}
}  // namespace

void launchDetached(QCoro::Task<> task, const QString &label)
{
    // The returned task handle is dropped; the coroutine runs on and frees itself when done.
    guard(std::move(task), label);
}
