#pragma once

#include "overlay/hoverpane/overlay_config.h"
#include "overlay/hoverpane/overlay_position.h"

#include <QObject>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

class OverlayTransport;

// The application side of the floating window's native part, over three channels:
// "brisklet/overlay" and "brisklet/overlay_channel" (method calls in the standard encoding) and
// "brisklet/overlay_messenger" (JSON messages). Every operation passes channel failures to its
// caller unchanged; a reply of the wrong type throws OverlayReplyTypeError.
class HoverPane : public QObject {
    Q_OBJECT
public:
    static inline const QString kOverlayChannel = QStringLiteral("brisklet/overlay");
    static inline const QString kPositionChannel = QStringLiteral("brisklet/overlay_channel");
    static inline const QString kMessengerChannel = QStringLiteral("brisklet/overlay_messenger");
    // Height of the handle pill, sent with every handle style.
    static constexpr double kHandleHeight = 84.0;

    explicit HoverPane(OverlayTransport *transport, QObject *parent = nullptr);

    // "resizeOverlay" {"width", "height", "enableDrag": false}; the reply is a bool or nothing.
    QCoro::Task<std::optional<bool>> resizeOverlay(int width, int height);
    // "updateFlag" {"flag": the flag's name}.
    QCoro::Task<std::optional<bool>> updateFlag(OverlayFlag flag);
    // "handleStyle" {"width", "height": 84.0, "onLeft", "label"}, built afresh on every call.
    QCoro::Task<> setHandleStyle(QString label, bool onLeft, double width);
    // "handleMode" with the bare bool as its argument.
    QCoro::Task<> setHandleMode(bool on);

    // "getOverlayPosition", turned into a position by OverlayPosition::fromMap.
    QCoro::Task<OverlayPosition> getOverlayPosition();
    // "moveOverlay" with OverlayPosition::toMap.
    QCoro::Task<std::optional<bool>> moveOverlay(OverlayPosition position);
    // "requestPermission". A platform error is logged ("Error requestPermession: ...") and passed on.
    QCoro::Task<std::optional<bool>> requestPermission();

    // Installs the messenger's handler (again: the latest replaces the earlier ones) and returns
    // the one source of received messages: messageReceived(). Each message is answered with
    // itself; a message that arrives while nothing listens is lost.
    HoverPane *overlayListener();
    // Sends one JSON value on the messenger and yields the reply.
    QCoro::Task<nlohmann::ordered_json> shareData(nlohmann::ordered_json data);

Q_SIGNALS:
    void messageReceived(const nlohmann::ordered_json &message);

private:
    QCoro::Task<std::optional<bool>> callForBool(QString channel, QString method, Value arguments);

    OverlayTransport *m_transport;
};
