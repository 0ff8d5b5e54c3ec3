/*
 * Wraps each operation on the floating window as an awaitable call: arguments are packed into a
 * Value, sent through the transport on the channel the operation belongs to, and the reply is
 * checked and unpacked. Operations answered with a bool share one helper, and those without a
 * result drop the reply. Messages from the other side come in through a handler that has to be
 * installed once before the signal can fire.
 */
#include "overlay/hoverpane/overlay_window.h"

#include "embedder/method_channel.h"
#include "foundation/logging.h"
#include "overlay/hoverpane/overlay_transport.h"

#include <QPointer>

// The transport is not owned: it is kept as a plain pointer and has to outlive this object and its
// pending calls.
HoverPane::HoverPane(OverlayTransport *transport, QObject *parent) : QObject(parent), m_transport(transport) {}

QCoro::Task<std::optional<bool>> HoverPane::callForBool(QString channel, QString method, Value arguments)
{
    const Value reply = co_await m_transport->invokeMethod(channel, method, arguments);
    // No answer stays distinct from false, so callers have three results to handle.
    if (reply.isNull())
        co_return std::nullopt;
    if (!reply.isBool())
        throw OverlayReplyTypeError(QStringLiteral("\"%1\" answered with no bool").arg(method));
    co_return reply.toBool();
}

QCoro::Task<std::optional<bool>> HoverPane::resizeOverlay(int width, int height)
{
    Value arguments(Value::Map{
        {Value("width"), Value(width)}, {Value("height"), Value(height)}, {Value("enableDrag"), Value(false)}});
    // This function is no coroutine; returning the task is fine because callForBool takes its
    // parameters by value and keeps them in its own frame.
    return callForBool(kOverlayChannel, QStringLiteral("resizeOverlay"), std::move(arguments));
}

QCoro::Task<std::optional<bool>> HoverPane::updateFlag(OverlayFlag flag)
{
    Value arguments(Value::Map{{Value("flag"), Value(overlayFlagName(flag))}});
    return callForBool(kOverlayChannel, QStringLiteral("updateFlag"), std::move(arguments));
}

QCoro::Task<> HoverPane::setHandleStyle(QString label, bool onLeft, double width)
{
    const Value arguments(Value::Map{{Value("width"), Value(width)},
                                     {Value("height"), Value(kHandleHeight)},
                                     {Value("onLeft"), Value(onLeft)},
                                     {Value("label"), Value(label)}});
    const QString method = QStringLiteral("handleStyle");
    // The reply is ignored whatever its type, but waiting for it lets a channel failure reach the
    // caller.
    co_await m_transport->invokeMethod(kOverlayChannel, method, arguments);
}

QCoro::Task<> HoverPane::setHandleMode(bool on)
{
    const QString method = QStringLiteral("handleMode");
    const Value argument(on);
    co_await m_transport->invokeMethod(kOverlayChannel, method, argument);
}

QCoro::Task<OverlayPosition> HoverPane::getOverlayPosition()
{
    const QString method = QStringLiteral("getOverlayPosition");
    const Value none;
    const Value reply = co_await m_transport->invokeMethod(kPositionChannel, method, none);
    co_return OverlayPosition::fromMap(reply);
}

QCoro::Task<std::optional<bool>> HoverPane::moveOverlay(OverlayPosition position)
{
    return callForBool(kPositionChannel, QStringLiteral("moveOverlay"), position.toMap());
}

QCoro::Task<std::optional<bool>> HoverPane::requestPermission()
{
    try {
        QCoro::Task<std::optional<bool>> asking =
            callForBool(kPositionChannel, QStringLiteral("requestPermission"), Value());
        // Awaited inside the try: if the task were simply returned, a later failure would pass by
        // the catch below.
        const std::optional<bool> granted = co_await std::move(asking);
        co_return granted;
    } catch (const PlatformException &e) {
        // The spelling is the one the developer log has always carried.
        qCWarning(lcOverlay).noquote() << QStringLiteral("Error requestPermession: ") + QString::fromUtf8(e.what());
        throw;
    }
}

HoverPane *HoverPane::overlayListener()
{
    // The handler stays installed in the transport and can outlive this object. The QPointer then
    // reads null: no signal is emitted, but the message is still echoed.
    QPointer<HoverPane> self(this);
    m_transport->setMessageHandler(kMessengerChannel, [self](const nlohmann::ordered_json &message) {
        if (self)
            Q_EMIT self->messageReceived(message);
        return message;
    });
    return this;
}

QCoro::Task<nlohmann::ordered_json> HoverPane::shareData(nlohmann::ordered_json data)
{
    return m_transport->sendMessage(kMessengerChannel, std::move(data));
}
