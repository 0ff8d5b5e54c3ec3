/*
 * Wraps the plug-in's methods as typed coroutines. Each takes a Call, sends a method name with its
 * arguments through it and converts the reply or drops it; over() supplies the Call that uses the
 * real channel.
 */
#include "platform/clipboard_clipwren.h"

#include "embedder/method_channel.h"

#include <QPointer>

Clipwren::Call Clipwren::over(BinaryMessenger *messenger)
{
    // The returned function may outlive the messenger, so it holds a weak pointer.
    QPointer<BinaryMessenger> to(messenger);
    return [to](QString method, Value arguments) -> QCoro::Task<Value> {
        const MethodChannel channel(QStringLiteral("clipwren"), to);
        const Value reply = co_await channel.invokeMethod(method, arguments);
        co_return reply;
    };
}

QCoro::Task<bool> Clipwren::trackTouch(Call call)
{
    QCoro::Task<Value> asking = call(QStringLiteral("trackTouch"), Value());
    const Value reply = co_await std::move(asking);
    co_return reply.toBool(false);
}

QCoro::Task<int> Clipwren::statusBarHeight(Call call)
{
    QCoro::Task<Value> asking = call(QStringLiteral("statusBarHeight"), Value());
    const Value reply = co_await std::move(asking);
    // A fractional height loses its fraction: 72.9 gives 72.
    co_return static_cast<int>(reply.isDouble() ? reply.toDouble() : reply.toInt(0));
}

QCoro::Task<> Clipwren::openEditor(Call call, QString target)
{
    QCoro::Task<Value> asking = call(QStringLiteral("openEditor"), Value(target));
    co_await std::move(asking);
}

QCoro::Task<bool> Clipwren::copyFile(Call call, QString path, QString name)
{
    const Value arguments(Value::Map{{Value("path"), Value(path)}, {Value("name"), Value(name)}});
    try {
        QCoro::Task<Value> asking = call(QStringLiteral("copyFile"), arguments);
        co_await std::move(asking);
    } catch (const PlatformException &e) {
        // This one code means the copy was overtaken and becomes a plain false. The reply itself
        // is not looked at: returning without an exception is the success.
        if (e.code == QLatin1String("clip_superseded"))
            co_return false;
        throw;
    }
    co_return true;
}

QCoro::Task<> Clipwren::openApp(Call call, bool manageGroups)
{
    // The flag is the call's whole argument, sent bare and not in a map.
    QCoro::Task<Value> asking = call(QStringLiteral("openApp"), Value(manageGroups));
    co_await std::move(asking);
}

QCoro::Task<> Clipwren::openAdd(Call call, QString target)
{
    QCoro::Task<Value> asking = call(QStringLiteral("openAdd"), Value(target));
    co_await std::move(asking);
}
