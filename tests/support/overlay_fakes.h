#pragma once

#include "embedder/value.h"
#include "overlay/hoverpane/overlay_position.h"
#include "overlay/hoverpane/overlay_transport.h"
#include "platform/local_clipboard.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

// The floating window's native side as a test plays it: it records every call, answers from
// scripted replies (nothing by default), fails the methods named in `failing` with a platform
// error, holds the calls of methods named in `held` until release(), and keeps the window's
// position as "moveOverlay" sets it for "getOverlayPosition".
class FakeOverlayBridge final : public OverlayTransport {
public:
    struct Call {
        QString channel;
        QString method;
        Value arguments;
    };

    QCoro::Task<Value> invokeMethod(QString channel, QString method, Value arguments) override;
    QCoro::Task<nlohmann::ordered_json> sendMessage(QString channel, nlohmann::ordered_json message) override;
    void setMessageHandler(const QString &channel, MessageHandler handler) override;

    // A message from the native side; yields the application's reply.
    nlohmann::ordered_json deliver(const nlohmann::ordered_json &message);
    // Answers the held calls of a method (in order), with its scripted reply.
    void release(const QString &method);
    int heldCount() const;

    // The methods called, in order (channel left out).
    QStringList methods() const;
    // The arguments of the calls of one method, in order.
    QList<Value> argumentsOf(const QString &method) const;
    void clear()
    {
        calls.clear();
        sent.clear();
    }

    QList<Call> calls;
    QList<nlohmann::ordered_json> sent;  // shareData
    QHash<QString, Value> replies;       // by method
    QSet<QString> failing;
    QSet<QString> held;
    OverlayPosition window;

private:
    QHash<QString, MessageHandler> m_handlers;
    QList<std::pair<QString, std::shared_ptr<QPromise<void>>>> m_held;
};

// The clipboard facade as a phone build's native side answers it, scripted by the test. "getOrder"
// answers `order`; every other command answers through `answer` (nothing when none). Commands
// named in `held` wait until release().
class FakeClipboardCommands final : public ClipboardCommands {
public:
    QCoro::Task<Value> command(QString name, Value arguments = Value(Value::Map{})) override;
    void release(const QString &name);

    QList<std::pair<QString, Value>> commands;  // "getOrder" left out
    QList<int> order{0, 1, 2, 3};
    std::function<Value(const QString &name, const Value &arguments)> answer;
    QSet<QString> held;

    QList<Value> argumentsOf(const QString &name) const;

private:
    QList<std::pair<QString, std::shared_ptr<QPromise<void>>>> m_held;
};
