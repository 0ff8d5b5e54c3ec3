/*
 * Sends the setup requests of the phone keyboard over a method channel and gives fixed answers
 * where the desktop has nothing to report. The calls that open a page share one helper that drops
 * failures; openAppSettings() makes its own call because its caller needs the outcome. Only
 * markSetupGuideSeen() stores anything, and it needs no messenger.
 */
#include "platform/setup_bridge.h"
#include "foundation/logging.h"

#include "embedder/method_channel.h"
#include "foundation/file_storage.h"

namespace {
const QString kChannel = QStringLiteral("quipnest/setup");
}

QCoro::Task<> SetupBridge::callIgnoringFailure(QString method)
{
    // The channel and the method name live in the coroutine's frame, so they stay valid while the
    // reply is awaited.
    const MethodChannel channel(kChannel, m_messenger);
    const Value none;
    try {
        co_await channel.invokeMethod(method, none);
    } catch (const std::exception &) {
        // Nothing answers on the desktop.
    }
}

QCoro::Task<> SetupBridge::openIosSettings() { return callIgnoringFailure(QStringLiteral("openSettings")); }
QCoro::Task<> SetupBridge::openBatterySettings() { return callIgnoringFailure(QStringLiteral("openBatterySettings")); }
QCoro::Task<> SetupBridge::openNotificationSettings()
{
    return callIgnoringFailure(QStringLiteral("openNotificationSettings"));
}
QCoro::Task<> SetupBridge::showImePicker() { return callIgnoringFailure(QStringLiteral("showImePicker")); }
QCoro::Task<> SetupBridge::openImeSettings() { return callIgnoringFailure(QStringLiteral("openImeSettings")); }

QCoro::Task<bool> SetupBridge::openAppSettings()
{
    const MethodChannel channel(kChannel, m_messenger);
    const QString method = QStringLiteral("openAppSettings");
    const Value none;
    try {
        const Value reply = co_await channel.invokeMethod(method, none);
        // Only an explicit false counts as a refusal: an empty reply or one of another type still
        // yields true.
        co_return !(reply.isBool() && !reply.toBool());
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<> SetupBridge::openOverlayPermission()
{
    // The floating window never starts on the desktop, so there is no permission to ask for.
    co_return;
}

QCoro::Task<SetupStatus> SetupBridge::loadSetupStatus() { co_return SetupStatus{}; }

QCoro::Task<std::optional<QString>> SetupBridge::consumeEditRequest() { co_return std::nullopt; }

QCoro::Task<> SetupBridge::markSetupGuideSeen()
{
    FileStorage storage(QStringLiteral("setup_seen.json"));
    const QString text = QStringLiteral("{\"seen\":true}");
    // A failed write is only logged, so the caller carries on as if the guide had been marked.
    try {
        co_await storage.write(text);
    } catch (const std::exception &e) {
        qCInfo(lcPlatform, "setup_seen.json could not be written: %s", e.what());
    }
}
