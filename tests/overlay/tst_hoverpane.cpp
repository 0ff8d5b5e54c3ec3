// The floating window's channel package: what each call sends, how replies are read, and the
// transport over the App's messenger.
#include "embedder/binary_messenger.h"
#include "embedder/method_channel.h"
#include "overlay/hoverpane/overlay_transport.h"
#include "overlay/hoverpane/overlay_window.h"
#include "support/await.h"
#include "support/overlay_fakes.h"

#include <QSignalSpy>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {
// Runs the task to its end and tells whether it failed with OverlayReplyTypeError. An exception of
// another type is not caught here, so it fails the test instead of passing as a wrong-type reply.
template <typename T> bool throwsReplyType(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const OverlayReplyTypeError &) {
        return true;
    }
    return false;
}
}  // namespace

class TstHoverPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callsSendTheirArguments();
    void positionReplies_data();
    void positionReplies();
    void repliesOfTheWrongTypeFail();
    void permissionFailureIsLoggedAndPassedOn();
    void messagesAreEchoedToEveryListener();
    void channelTransportOverTheMessenger();
};

void TstHoverPane::callsSendTheirArguments()
{
    FakeOverlayBridge bridge;
    HoverPane pane(&bridge);
    // Coordinates are cut toward zero on their way out: 10.7 becomes 10 and -0.5 becomes 0.
    // Rounding down would give -1 for y.
    awaitTask(pane.moveOverlay({10.7, -0.5}));
    awaitTask(pane.updateFlag(OverlayFlag::defaultFlag));
    awaitTask(pane.setHandleMode(true));
    awaitTask(pane.resizeOverlay(360, 320));
    awaitTask(pane.setHandleStyle("Open", true, 12));

    // The bridge records calls in the order they were awaited, so index 0 is the move and index 4
    // the handle style.
    QCOMPARE(bridge.calls[0].channel, QStringLiteral("brisklet/overlay_channel"));
    QCOMPARE(bridge.calls[0].arguments, Value(Value::Map{{Value("x"), Value(10)}, {Value("y"), Value(0)}}));
    // Checks the integer type by itself, so the test does not depend on how Value compares 10 with
    // 10.0.
    QVERIFY(bridge.calls[0].arguments["x"].isInt());
    // The flag travels on a different channel from the move above.
    QCOMPARE(bridge.calls[1].channel, QStringLiteral("brisklet/overlay"));
    QCOMPARE(bridge.calls[1].arguments, Value(Value::Map{{Value("flag"), Value("defaultFlag")}}));
    QCOMPARE(bridge.calls[2].method, QStringLiteral("handleMode"));
    QCOMPARE(bridge.calls[2].arguments, Value(true));
    // The caller gave a width and a height; the pane adds enableDrag as false by itself.
    QCOMPARE(bridge.calls[3].arguments,
             Value(Value::Map{
                 {Value("width"), Value(360)}, {Value("height"), Value(320)}, {Value("enableDrag"), Value(false)}}));
    // Keys in this order, the height always 84.0 as a double.
    QCOMPARE(bridge.calls[4].arguments,
             Value(Value::Map{{Value("width"), Value(12.0)},
                              {Value("height"), Value(84.0)},
                              {Value("onLeft"), Value(true)},
                              {Value("label"), Value("Open")}}));
    // The text form carries the enum's name in front, while the argument sent to the native side
    // is the bare "defaultFlag".
    QCOMPARE(toString(OverlayFlag::focusPointer), QStringLiteral("OverlayFlag.focusPointer"));
}

void TstHoverPane::positionReplies_data()
{
    QTest::addColumn<Value>("reply");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    // A null reply, an empty map and a missing coordinate are not errors: what is absent reads as
    // 0. The "only y" row shows that the coordinate that did come is kept.
    QTest::newRow("nothing") << Value() << 0.0 << 0.0;
    QTest::newRow("empty map") << Value(Value::Map{}) << 0.0 << 0.0;
    QTest::newRow("only y") << Value(Value::Map{{Value("y"), Value(4.5)}}) << 0.0 << 4.5;
    QTest::newRow("both") << Value(Value::Map{{Value("x"), Value(-3.0)}, {Value("y"), Value(7.25)}}) << -3.0 << 7.25;
}

void TstHoverPane::positionReplies()
{
    QFETCH(Value, reply);
    QFETCH(double, x);
    QFETCH(double, y);
    FakeOverlayBridge bridge;
    bridge.replies.insert("getOverlayPosition", reply);
    HoverPane pane(&bridge);
    const OverlayPosition at = awaitTask(pane.getOverlayPosition());
    QCOMPARE(at.x, x);
    QCOMPARE(at.y, y);
}

void TstHoverPane::repliesOfTheWrongTypeFail()
{
    FakeOverlayBridge bridge;
    HoverPane pane(&bridge);
    // An integer 10 is refused here although moveOverlay sends integers: a position reply has to
    // carry doubles.
    bridge.replies.insert("getOverlayPosition", Value(Value::Map{{Value("x"), Value(10)}}));
    QVERIFY(throwsReplyType(pane.getOverlayPosition()));
    bridge.replies.insert("getOverlayPosition", Value("here"));
    QVERIFY(throwsReplyType(pane.getOverlayPosition()));
    // A number does not pass for a bool, not even 1.
    bridge.replies.insert("resizeOverlay", Value(1));
    QVERIFY(throwsReplyType(pane.resizeOverlay(1, 1)));
    // Replaces the bad reply under the same key, which also shows that the pane still works after
    // a failed call.
    bridge.replies.insert("resizeOverlay", Value(true));
    QCOMPARE(awaitTask(pane.resizeOverlay(1, 1)), std::optional<bool>(true));
    // A whole coordinate is printed without decimals, so 2 stays "2".
    QCOMPARE(OverlayPosition({1.5, 2}).toString(), QStringLiteral("OverlayPosition{x=1.5, y=2}"));
}

void TstHoverPane::permissionFailureIsLoggedAndPassedOn()
{
    FakeOverlayBridge bridge;
    bridge.failing.insert("requestPermission");
    HoverPane pane(&bridge);
    // Has to be set before the call. QtTest fails the test if the expected warning does not
    // appear, so this line is also the check that the failure was logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Error requestPermession: PlatformException"));
    bool passedOn = false;
    try {
        awaitTask(pane.requestPermission());
    } catch (const PlatformException &) {
        passedOn = true;
    }
    QVERIFY(passedOn);
}

void TstHoverPane::messagesAreEchoedToEveryListener()
{
    FakeOverlayBridge bridge;
    HoverPane pane(&bridge);
    // A spy sees what is emitted after it is made, so both must exist before the first delivery.
    QSignalSpy first(pane.overlayListener(), &HoverPane::messageReceived);
    // Reading the listener again installs the handler again; the stream stays the one stream.
    QSignalSpy second(pane.overlayListener(), &HoverPane::messageReceived);
    const Json gesture = {{"type", "velmoraHandleGesture"}, {"phase", "tap"}};
    // The return value is the handler's answer to the native side, which is the message itself,
    // for objects and plain strings alike.
    QCOMPARE(bridge.deliver(gesture), gesture);
    QCOMPARE(bridge.deliver("health:42"), Json("health:42"));
    // Two deliveries give two signals at each spy. A second handler working beside the first would
    // make it four.
    QCOMPARE(first.size(), 2);
    QCOMPARE(second.size(), 2);
    QCOMPARE(second.at(0).at(0).value<Json>(), gesture);
    QCOMPARE(awaitTask(pane.shareData("healthy:42")), Json("healthy:42"));
    QCOMPARE(bridge.sent, QList<Json>{Json("healthy:42")});
}

void TstHoverPane::channelTransportOverTheMessenger()
{
    // The pane talks through the app end; the host end plays the native side further down.
    BinaryMessenger::Pair pair = BinaryMessenger::createPair(this);
    ChannelOverlayTransport transport(pair.app);
    HoverPane pane(&transport);

    // The desktop: nothing answers.
    bool missing = false;
    try {
        // With no handler at the other end the two kinds of traffic differ: a method call throws
        // MissingPluginException, while a message simply comes back as a null Json.
        awaitTask(pane.moveOverlay({1, 2}));
    } catch (const MissingPluginException &) {
        missing = true;
    }
    QVERIFY(missing);
    QCOMPARE(awaitTask(pane.shareData("healthy:1")), Json());

    // A native side: method calls in the standard encoding, messages as JSON.
    MethodChannel native(HoverPane::kPositionChannel, pair.host);
    Value received;
    native.setMethodCallHandler([&received](const MethodCall &call, MethodResult result) {
        received = call.arguments;
        if (call.method == "getOverlayPosition")
            result.success(Value(Value::Map{{Value("x"), Value(3.0)}, {Value("y"), Value(4.0)}}));
        else
            result.success(Value(true));
    });
    QCOMPARE(awaitTask(pane.getOverlayPosition()), (OverlayPosition{3, 4}));
    // The same cut toward zero as with the fake bridge, now checked after encoding and decoding:
    // 5.9 arrives as 5 and 6.1 as 6.
    awaitTask(pane.moveOverlay({5.9, 6.1}));
    QCOMPARE(received, Value(Value::Map{{Value("x"), Value(5)}, {Value("y"), Value(6)}}));

    QSignalSpy messages(pane.overlayListener(), &HoverPane::messageReceived);
    QByteArray echoed;
    // The echo is compared byte for byte, so the key order counts. "type" stays before "phase"
    // because the ordered JSON type keeps insertion order; a sorting one would swap them.
    pair.host->send(HoverPane::kMessengerChannel, R"({"type":"velmoraHandleGesture","phase":"down"})",
                    [&echoed](const QByteArray &reply) { echoed = reply; });
    QTRY_COMPARE(messages.size(), 1);
    QTRY_COMPARE(echoed, QByteArray(R"({"type":"velmoraHandleGesture","phase":"down"})"));
    // Not JSON: not handed on, answered with nothing.
    bool answered = false;
    // Starts from false, so an empty reply can be told from a callback that was not run.
    pair.host->send(HoverPane::kMessengerChannel, "{not json",
                    [&answered](const QByteArray &reply) { answered = reply.isEmpty(); });
    QTRY_VERIFY(answered);
    // The reply has already come at this point, so a count of 1 means the bad message was dropped
    // and is not just late.
    QCOMPARE(messages.size(), 1);
}

QTEST_GUILESS_MAIN(TstHoverPane)
#include "tst_hoverpane.moc"
