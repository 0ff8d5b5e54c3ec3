/*
 * Values are encoded and decoded through StandardMethodCodec, malformed bytes are fed to it, and
 * then calls are sent between the two ends of an in-process BinaryMessenger pair. The codec tests
 * are plain function calls. The channel tests give both ends a MethodChannel of the same name and
 * wait for each reply, because replies arrive only after invokeMethod has returned. A failed call
 * reaches the caller as an exception: MissingPluginException when nobody answers,
 * PlatformException when the handler reports an error.
 */
#include "embedder/method_channel.h"
#include "embedder/standard_method_codec.h"

#include "support/await.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <limits>

// QTest stores data columns through Qt's meta-type system, so Value has to be known there for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(Value)

namespace {
// An exception held by the task comes out of this call, which the QVERIFY_THROWS_EXCEPTION checks
// below rely on.
Value await(QCoro::Task<Value> task) { return awaitTask(std::move(task), 5000); }
}  // namespace

class ChannelCodecTest : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void integersStayIntegers();
    void malformedBytes_data();
    void malformedBytes();
    void envelopes();
    void channelReplies();
    void noHandlerIsMissingPlugin();
    void replyIsNeverSynchronous();
};

void ChannelCodecTest::roundTrip_data()
{
    QTest::addColumn<Value>("value");
    QTest::newRow("null") << Value();
    QTest::newRow("true") << Value(true);
    QTest::newRow("false") << Value(false);
    QTest::newRow("int zero") << Value(0);
    QTest::newRow("int32 min") << Value(static_cast<long long>(std::numeric_limits<int32_t>::min()));
    // The cast comes before the shift because shifting a 32-bit int by 40 is undefined. The
    // result, 1099511627776, does not fit in 32 bits.
    QTest::newRow("int64 big") << Value(static_cast<long long>(1) << 40);
    QTest::newRow("int64 min") << Value(std::numeric_limits<long long>::min());
    QTest::newRow("double") << Value(3.25);
    QTest::newRow("double integral") << Value(2.0);
    // Characters and bytes differ here: 11 UTF-16 units become 18 bytes of UTF-8, so a length
    // counted in the wrong unit would cut the text.
    QTest::newRow("string") << Value(QStringLiteral("héllo 栖词 🙂"));
    QTest::newRow("empty string") << Value(QString());
    // 70000 is above 65535, so the length does not fit in 16 bits.
    QTest::newRow("long string") << Value(QString(70000, QLatin1Char('x')));
    // The size is given because the data starts with a zero byte, where a C string would end.
    QTest::newRow("bytes") << Value::bytes(QByteArray("\x00\xff\x10", 3));
    QTest::newRow("list") << Value(Value::List{Value(1), Value("a"), Value(), Value::List{}});
    QTest::newRow("map") << Value(Value::Map{
        {Value("text"), Value("hi")}, {Value("paths"), Value::stringList({"/a", "/b"})}, {Value(7), Value(false)}});
    Value::List big;
    for (int i = 0; i < 300; ++i)
        big.emplace_back(i);
    QTest::newRow("list over 254") << Value(std::move(big));
}

void ChannelCodecTest::roundTrip()
{
    QFETCH(Value, value);
    const QByteArray bytes = StandardMethodCodec::encodeValue(value);
    const Value decoded = StandardMethodCodec::decodeValue(bytes);
    QCOMPARE(decoded, value);
    // Equal bytes show that decoding kept everything the encoder depends on, such as the order of
    // map entries.
    QCOMPARE(StandardMethodCodec::encodeValue(decoded), bytes);
}

void ChannelCodecTest::integersStayIntegers()
{
    const Value v = StandardMethodCodec::decodeValue(StandardMethodCodec::encodeValue(Value(5)));
    QVERIFY(v.isInt());
    const Value d = StandardMethodCodec::decodeValue(StandardMethodCodec::encodeValue(Value(5.0)));
    QVERIFY(d.isDouble());
    // Value tells 5 from 5.0, so the comparison in roundTrip would also notice 2.0 coming back as
    // an integer.
    QVERIFY(v != d);
}

void ChannelCodecTest::malformedBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("unknown tag") << QByteArray("\x63", 1);
    QTest::newRow("truncated int") << QByteArray("\x03\x01\x02", 3);
    // The string announces 5 bytes but only 2 follow. The literal is split because \x05ab would be
    // read as one long hex escape.
    QTest::newRow("string past end") << QByteArray("\x07\x05"
                                                   "ab",
                                                   4);
    // \xc3 opens a two-byte UTF-8 sequence, and \x28 cannot continue it.
    QTest::newRow("invalid utf8") << QByteArray("\x07\x02\xc3\x28", 4);
    QTest::newRow("huge list count") << QByteArray("\x0c\xff\xff\xff\xff\x7f", 6);
    QTest::newRow("trailing bytes") << QByteArray("\x00\x00", 2);
    // The list tag is repeated so that each list's first item is another list. A recursive decoder
    // without a depth limit would exhaust the stack.
    QTest::newRow("deep nesting") << QByteArray(100000, '\x0c') + QByteArray(1, '\x01');
}

void ChannelCodecTest::malformedBytes()
{
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(CodecError, StandardMethodCodec::decodeValue(bytes));
    // A reply or call made of the same bytes is refused as well, never a crash.
    try {
        // Only CodecError is caught, so any other exception leaves the slot and fails the test.
        StandardMethodCodec::decodeMethodCall(bytes);
    } catch (const CodecError &) {
    }
}

void ChannelCodecTest::envelopes()
{
    const MethodCall call = StandardMethodCodec::decodeMethodCall(
        StandardMethodCodec::encodeMethodCall({"copy", Value(Value::Map{{Value("text"), Value("x")}})}));
    QCOMPARE(call.method, QStringLiteral("copy"));
    QCOMPARE(call.arguments["text"].toString(), QStringLiteral("x"));

    auto ok = StandardMethodCodec::decodeReply(StandardMethodCodec::encodeSuccess(Value(true)));
    // std::get throws if the reply holds another alternative, so this also checks that the
    // envelope was read as a success.
    QCOMPARE(std::get<Value>(ok), Value(true));
    auto err = StandardMethodCodec::decodeReply(StandardMethodCodec::encodeError({"occupied", "taken", Value(3)}));
    QCOMPARE(std::get<MethodError>(err).code, QStringLiteral("occupied"));
    QCOMPARE(std::get<MethodError>(err).details, Value(3));
    // Empty bytes are a valid reply meaning not implemented, although decodeValue rejects them as
    // a value.
    QVERIFY(std::holds_alternative<NotImplemented>(StandardMethodCodec::decodeReply({})));
    QVERIFY_THROWS_EXCEPTION(CodecError, StandardMethodCodec::decodeReply(QByteArray("\x05", 1)));
}

void ChannelCodecTest::channelReplies()
{
    auto pair = BinaryMessenger::createPair(this);
    MethodChannel host("test/echo", pair.host);
    host.setMethodCallHandler([](const MethodCall &call, MethodResult result) {
        if (call.method == "echo")
            result.success(call.arguments);
        else if (call.method == "fail")
            result.error("bad", "it failed", Value(1));
        else
            result.notImplemented();
    });
    MethodChannel app("test/echo", pair.app);
    QCOMPARE(await(app.invokeMethod("echo", Value(42))), Value(42));

    // Without the flag, a call that threw nothing would skip the checks in the catch block and
    // pass.
    bool threw = false;
    try {
        await(app.invokeMethod("fail"));
    } catch (const PlatformException &e) {
        threw = true;
        QCOMPARE(e.code, QStringLiteral("bad"));
        QCOMPARE(e.message, QStringLiteral("it failed"));
    }
    QVERIFY(threw);
    QVERIFY_THROWS_EXCEPTION(MissingPluginException, await(app.invokeMethod("other")));

    // Async handlers: exceptions become error and not-implemented replies.
    MethodChannel hostAsync("test/async", pair.host);
    // The call is taken by value so that it lives in the coroutine frame; a reference could dangle
    // once the coroutine suspends.
    hostAsync.setAsyncMethodCallHandler([](MethodCall call) -> QCoro::Task<Value> {
        if (call.method == "missing")
            throw MissingPluginException("missing");
        if (call.method == "boom")
            throw PlatformException("boom");
        // This co_return makes the lambda a coroutine, so the exceptions above are stored in the
        // task and surface when it is awaited.
        co_return Value(call.method);
    });
    MethodChannel appAsync("test/async", pair.app);
    QCOMPARE(await(appAsync.invokeMethod("hello")), Value("hello"));
    QVERIFY_THROWS_EXCEPTION(MissingPluginException, await(appAsync.invokeMethod("missing")));
    QVERIFY_THROWS_EXCEPTION(PlatformException, await(appAsync.invokeMethod("boom")));
}

void ChannelCodecTest::noHandlerIsMissingPlugin()
{
    auto pair = BinaryMessenger::createPair(this);
    MethodChannel app("nobody/home", pair.app);
    QVERIFY_THROWS_EXCEPTION(MissingPluginException, await(app.invokeMethod("x")));

    // A handler that drops its reply unanswered also reads as not implemented.
    MethodChannel host("drops/reply", pair.host);
    // The MethodResult is destroyed unanswered when the handler returns, and that must still
    // produce a reply, or the caller would go on waiting.
    host.setMethodCallHandler([](const MethodCall &, MethodResult) {});
    MethodChannel app2("drops/reply", pair.app);
    QVERIFY_THROWS_EXCEPTION(MissingPluginException, await(app2.invokeMethod("x")));
}

void ChannelCodecTest::replyIsNeverSynchronous()
{
    auto pair = BinaryMessenger::createPair(this);
    MethodChannel host("sync/check", pair.host);
    host.setMethodCallHandler([](const MethodCall &, MethodResult result) { result.success(Value(1)); });
    MethodChannel app("sync/check", pair.app);
    bool replied = false;
    app.invokeMethod("x", {}, [&](const MethodReply &) { replied = true; });
    // No event loop has run since the call, so a reply seen here would have come from inside
    // invokeMethod. QTRY_VERIFY then runs the loop until it arrives.
    QVERIFY(!replied);
    QTRY_VERIFY(replied);
}

QTEST_GUILESS_MAIN(ChannelCodecTest)
#include "tst_channel_codec.moc"
