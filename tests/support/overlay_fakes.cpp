/*
 * Plays the native side of the overlay window and the clipboard, with calls that can be parked
 * midway. A call is recorded first ("getOrder" excepted), then waits if its name is in `held`, and
 * only afterwards looks up its scripted outcome, so a test can still change that outcome while the
 * call is parked. Both fakes use the two helpers below, each with its own list of parked promises.
 */
#include "support/overlay_fakes.h"

#include "embedder/method_channel.h"

#include <qcoro/qcorofuture.h>

namespace {
// Waits until the test releases a held call.
QCoro::Task<> holdUntilReleased(QList<std::pair<QString, std::shared_ptr<QPromise<void>>>> &heldCalls,
                                const QString &name)
{
    // The list and this coroutine share the promise, so it outlives the removal of its entry. Two
    // parked calls of the same name get a promise each.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    heldCalls.append({name, promise});
    QFuture<void> released = promise->future();
    co_await released;
}

void releaseHeld(QList<std::pair<QString, std::shared_ptr<QPromise<void>>>> &heldCalls, const QString &name)
{
    // Going from the end, takeAt(i) moves only entries already checked. With the names a, b, a,
    // releasing a takes index 2, then index 0, and leaves b parked.
    for (qsizetype i = heldCalls.size() - 1; i >= 0; --i) {
        if (heldCalls[i].first == name)
            heldCalls.takeAt(i).second->finish();
    }
}
}  // namespace

QCoro::Task<Value> FakeOverlayBridge::invokeMethod(QString channel, QString method, Value arguments)
{
    calls.append({channel, method, arguments});
    if (held.contains(method))
        co_await holdUntilReleased(m_held, method);
    if (failing.contains(method))
        throw PlatformException(QStringLiteral("failed"), method);
    if (method == QLatin1String("moveOverlay"))
        window = OverlayPosition{double(arguments["x"].toInt()), double(arguments["y"].toInt())};
    // A scripted reply takes precedence over the tracked position.
    if (method == QLatin1String("getOverlayPosition") && !replies.contains(method))
        co_return Value(Value::Map{{Value("x"), Value(window.x)}, {Value("y"), Value(window.y)}});
    co_return replies.value(method);
}

QCoro::Task<nlohmann::ordered_json> FakeOverlayBridge::sendMessage(QString, nlohmann::ordered_json message)
{
    sent.append(message);
    co_return message;
}

void FakeOverlayBridge::setMessageHandler(const QString &channel, MessageHandler handler)
{
    m_handlers.insert(channel, std::move(handler));
}

nlohmann::ordered_json FakeOverlayBridge::deliver(const nlohmann::ordered_json &message)
{
    // The handler is a copy, so it stays valid even if it installs another one while it runs. With
    // none installed the reply is JSON null.
    const MessageHandler handler = m_handlers.value(QStringLiteral("brisklet/overlay_messenger"));
    return handler ? handler(message) : nlohmann::ordered_json();
}

void FakeOverlayBridge::release(const QString &method) { releaseHeld(m_held, method); }

int FakeOverlayBridge::heldCount() const { return int(m_held.size()); }

QStringList FakeOverlayBridge::methods() const
{
    QStringList out;
    for (const Call &c : calls)
        out << c.method;
    return out;
}

QList<Value> FakeOverlayBridge::argumentsOf(const QString &method) const
{
    QList<Value> out;
    for (const Call &c : calls)
        if (c.method == method)
            out << c.arguments;
    return out;
}

QCoro::Task<Value> FakeClipboardCommands::command(QString name, Value arguments)
{
    // Reading the order leaves no trace in `commands`, but it can be held like any other command.
    if (name != QLatin1String("getOrder"))
        commands.append({name, arguments});
    if (held.contains(name))
        co_await holdUntilReleased(m_held, name);
    // Built after the wait, so a held call reports `order` as it stands once released, not as it
    // was when called.
    if (name == QLatin1String("getOrder")) {
        Value::List list;
        for (int id : order)
            list.emplace_back(id);
        co_return Value(std::move(list));
    }
    co_return answer ? answer(name, arguments) : Value();
}

void FakeClipboardCommands::release(const QString &name) { releaseHeld(m_held, name); }

QList<Value> FakeClipboardCommands::argumentsOf(const QString &name) const
{
    QList<Value> out;
    for (const auto &[n, args] : commands)
        if (n == name)
            out << args;
    return out;
}
