#include "services/detached.h"

#include <QtGlobal>

#include <exception>

namespace {
QCoro::Task<> guard(QCoro::Task<> task, QString label)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning("%s failed: %s", qPrintable(label.isEmpty() ? QStringLiteral("background task") : label), e.what());
    } catch (...) {
        qWarning("%s failed", qPrintable(label.isEmpty() ? QStringLiteral("background task") : label));
    }
}
}  // namespace

void launchDetached(QCoro::Task<> task, const QString &label)
{
    // The returned task handle is dropped; the coroutine runs on and frees itself when done.
    guard(std::move(task), label);
}
