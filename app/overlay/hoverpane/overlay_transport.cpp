/*
 * Carries method calls and JSON messages between the application and the native side over one
 * messenger. Method calls are handed to a MethodChannel made for each call, while messages are
 * turned into bytes here, and their callback-style reply is turned into something a coroutine can
 * await. The messenger is held weakly, so the message functions test it before use.
 */
#include "overlay/hoverpane/overlay_transport.h"

#include "embedder/binary_messenger.h"
#include "embedder/method_channel.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {
QByteArray encodeJson(const Json &value)
{
    // Compact output; invalid UTF-8 inside a string is replaced, where the default setting would
    // throw.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}
}  // namespace

ChannelOverlayTransport::ChannelOverlayTransport(BinaryMessenger *messenger) : m_messenger(messenger) {}

QCoro::Task<Value> ChannelOverlayTransport::invokeMethod(QString channel, QString method, Value arguments)
{
    const MethodChannel methodChannel(channel, m_messenger);
    const Value reply = co_await methodChannel.invokeMethod(method, arguments);
    co_return reply;
}

QCoro::Task<Json> ChannelOverlayTransport::sendMessage(QString channel, Json message)
{
    if (!m_messenger)
        throw MissingPluginException(QStringLiteral("No messenger for the channel ") + channel);
    // QPromise cannot be copied, so the callback shares it; that also keeps it alive after this
    // frame moves on.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> answered = promise->future();
    // Future and promise are ready before the send, so a reply delivered during send() itself is
    // not lost.
    promise->start();
    m_messenger->send(channel, encodeJson(message), [promise](const QByteArray &reply) {
        promise->addResult(reply);
        promise->finish();
    });
    const QByteArray reply = co_await answered;
    if (reply.isEmpty())
        co_return Json();
    co_return jsonreading::parse(reply);
}

void ChannelOverlayTransport::setMessageHandler(const QString &channel, MessageHandler handler)
{
    if (!m_messenger)
        return;
    // An empty handler is passed on as empty; wrapped in the lambda below it would throw when
    // called.
    if (!handler) {
        m_messenger->setMessageHandler(channel, {});
        return;
    }
    m_messenger->setMessageHandler(
        channel, [handler = std::move(handler), channel](const QByteArray &bytes, BinaryMessenger::Reply reply) {
            Json message;
            try {
                message = bytes.isEmpty() ? Json() : jsonreading::parse(bytes);
            } catch (const std::exception &e) {
                qCInfo(lcOverlay, "A message on %s is not JSON: %s", qPrintable(channel), e.what());
                return;  // the dropped reply answers "nothing"
            }
            // Outside the try, so an exception from the handler is not logged as bad JSON.
            reply.send(encodeJson(handler(message)));
        });
}
