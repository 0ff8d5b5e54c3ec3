#pragma once

#include "embedder/value.h"

#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>

class BinaryMessenger;

// How the floating window's channel package reaches the native side: named method channels in
// the standard method encoding, and named message channels carrying JSON. Phone builds answer
// them natively; tests hand in a fake native side.
class OverlayTransport {
public:
    // Answers one message received on a message channel; the value returned is the reply.
    using MessageHandler = std::function<nlohmann::ordered_json(const nlohmann::ordered_json &message)>;

    virtual ~OverlayTransport() = default;

    // Calls a method. Throws PlatformException for an error reply and MissingPluginException when
    // nothing answers the channel.
    virtual QCoro::Task<Value> invokeMethod(QString channel, QString method, Value arguments) = 0;
    // Sends one JSON value on a message channel and yields the reply (null when nothing answers).
    virtual QCoro::Task<nlohmann::ordered_json> sendMessage(QString channel, nlohmann::ordered_json message) = 0;
    // Installs the handler of a message channel, replacing the one installed before.
    virtual void setMessageHandler(const QString &channel, MessageHandler handler) = 0;
};

// The transport over the App's messenger. Method calls go through MethodChannel; a message is its
// JSON text in UTF-8, and so is the reply (no bytes: null). A received message that is not JSON,
// or nests deeper than JSON readers here accept, is answered with nothing and not handed on.
class ChannelOverlayTransport final : public OverlayTransport {
public:
    explicit ChannelOverlayTransport(BinaryMessenger *messenger);

    QCoro::Task<Value> invokeMethod(QString channel, QString method, Value arguments) override;
    QCoro::Task<nlohmann::ordered_json> sendMessage(QString channel, nlohmann::ordered_json message) override;
    void setMessageHandler(const QString &channel, MessageHandler handler) override;

private:
    QPointer<BinaryMessenger> m_messenger;
};
