#include "platform/clipboard_clipwren.h"

#include "embedder/method_channel.h"

namespace {
QCoro::Task<Value> call(BinaryMessenger *messenger, QString method, Value arguments)
{
    const MethodChannel channel(QStringLiteral("clipwren"), messenger);
    const Value reply = co_await channel.invokeMethod(method, arguments);
    co_return reply;
}
}  // namespace

QCoro::Task<bool> Clipwren::trackTouch(BinaryMessenger *messenger)
{
    const Value reply = co_await call(messenger, QStringLiteral("trackTouch"), Value());
    co_return reply.toBool(false);
}

QCoro::Task<int> Clipwren::statusBarHeight(BinaryMessenger *messenger)
{
    const Value reply = co_await call(messenger, QStringLiteral("statusBarHeight"), Value());
    co_return static_cast<int>(reply.isDouble() ? reply.toDouble() : reply.toInt(0));
}

QCoro::Task<> Clipwren::openEditor(BinaryMessenger *messenger, QString target)
{
    co_await call(messenger, QStringLiteral("openEditor"), Value(target));
}

QCoro::Task<bool> Clipwren::copyFile(BinaryMessenger *messenger, QString path, QString name)
{
    const Value arguments(Value::Map{{Value("path"), Value(path)}, {Value("name"), Value(name)}});
    try {
        co_await call(messenger, QStringLiteral("copyFile"), arguments);
    } catch (const PlatformException &e) {
        if (e.code == QLatin1String("clip_superseded"))
            co_return false;
        throw;
    }
    co_return true;
}

QCoro::Task<> Clipwren::openApp(BinaryMessenger *messenger, bool manageGroups)
{
    co_await call(messenger, QStringLiteral("openApp"), Value(manageGroups));
}

QCoro::Task<> Clipwren::openAdd(BinaryMessenger *messenger, QString target)
{
    co_await call(messenger, QStringLiteral("openAdd"), Value(target));
}
