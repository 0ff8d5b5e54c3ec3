/*
 * Translates between method calls with values and the byte messages of a BinaryMessenger. An
 * outgoing call is encoded, sent, and its reply decoded into a value, an error or "not
 * implemented"; the coroutine form wraps the callback form and throws for the last two. An
 * incoming call is decoded and handed to the handler with a MethodResult, which encodes the
 * answer. The asynchronous handler form runs a coroutine on top of that and maps its exceptions
 * back to the same kinds of reply, so an error keeps its code across both sides.
 */
#include "embedder/method_channel.h"

#include "embedder/channel_trace.h"

#include <QCoreApplication>
#include <QDateTime>

#include <nlohmann/json.hpp>

#include <coroutine>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// A null payload leaves "value" out of the line. The payload's text is parsed with exceptions off,
// so tracing does not throw over text that is not JSON.
void trace(const QString &side, const QString &event, const QString &channel, const QString &method,
           const Value *payload, const QString &extra = {})
{
    if (!channelTraceEnabled())
        return;
    nlohmann::ordered_json line;
    line["t"] = QDateTime::currentMSecsSinceEpoch();
    line["from"] = side.toStdString();
    line["event"] = event.toStdString();
    line["channel"] = channel.toStdString();
    line["method"] = method.toStdString();
    if (payload)
        line["value"] = nlohmann::ordered_json::parse(payload->debugString().toStdString(), nullptr, false);
    if (!extra.isEmpty())
        line["detail"] = extra.toStdString();
    // Invalid UTF-8 is replaced, since dump() would otherwise throw on it. The line is written
    // with its newline in one call and flushed, so it is out even if the process ends right after.
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

QString peerOf(BinaryMessenger *m) { return m ? m->side() : QStringLiteral("?"); }

}  // namespace

// The base class is initialised before the members, so the what() text is built from c and m
// before they are moved from.
PlatformException::PlatformException(QString c, QString m, Value d)
    : std::runtime_error(("PlatformException(" + c + ", " + m + ")").toStdString()), code(std::move(c)),
      message(std::move(m)), details(std::move(d))
{
}

MissingPluginException::MissingPluginException(const QString &what)
    : std::runtime_error(("MissingPluginException(" + what + ")").toStdString())
{
}

MethodResult::MethodResult(BinaryMessenger::Reply reply, QString channel, QString method)
    : m_reply(std::move(reply)), m_channel(std::move(channel)), m_method(std::move(method))
{
}

// The first answer stands: a later success, error or notImplemented returns before encoding
// anything. This lets the wrappers below report an exception without knowing whether the handler
// had already answered.
void MethodResult::success(const Value &value) const
{
    if (m_reply.answered())
        return;
    m_reply.send(StandardMethodCodec::encodeSuccess(value));
}

void MethodResult::error(const QString &code, const QString &message, const Value &details) const
{
    if (m_reply.answered())
        return;
    m_reply.send(StandardMethodCodec::encodeError({code, message, details}));
}

void MethodResult::notImplemented() const
{
    if (m_reply.answered())
        return;
    m_reply.send(StandardMethodCodec::encodeNotImplemented());
}

MethodChannel::MethodChannel(QString name, BinaryMessenger *messenger) : m_name(std::move(name)), m_messenger(messenger)
{
}

// Without a messenger onReply runs inside this call; otherwise it runs later from the event queue.
// Callers must cope with both.
void MethodChannel::invokeMethod(const QString &method, const Value &arguments,
                                 std::function<void(const MethodReply &)> onReply) const
{
    const QString side = peerOf(m_messenger);
    trace(side, QStringLiteral("call"), m_name, method, &arguments);
    if (!m_messenger) {
        if (onReply)
            onReply(NotImplemented{});
        return;
    }
    m_messenger->send(m_name, StandardMethodCodec::encodeMethodCall({method, arguments}),
                      [side, name = m_name, method, onReply](const QByteArray &bytes) {
                          MethodReply reply;
                          try {
                              reply = StandardMethodCodec::decodeReply(bytes);
                          } catch (const CodecError &e) {
                              // A reply that cannot be decoded still reaches the caller, as an
                              // error.
                              reply = MethodError{QStringLiteral("bad-reply"), QString::fromUtf8(e.what()), {}};
                          }
                          if (channelTraceEnabled()) {
                              if (auto *v = std::get_if<Value>(&reply))
                                  trace(side, QStringLiteral("reply"), name, method, v);
                              else if (auto *err = std::get_if<MethodError>(&reply))
                                  trace(side, QStringLiteral("error"), name, method, &err->details,
                                        err->code + QStringLiteral(": ") + err->message);
                              else
                                  trace(side, QStringLiteral("notImplemented"), name, method, nullptr);
                          }
                          if (onReply)
                              onReply(reply);
                      });
}

namespace {
// Awaits the reply of one call made through the callback form. The reply lives outside the
// awaiter: the coroutine machinery may copy the awaiter before suspending.
struct CallAwaiter {
    MethodChannel channel;
    QString method;
    Value arguments;
    std::shared_ptr<std::optional<MethodReply>> reply;

    bool await_ready() const noexcept { return false; }
    // Without a messenger the callback resumes the coroutine before invokeMethod returns, and that
    // may destroy this awaiter. So nothing here may use a member after the call.
    void await_suspend(std::coroutine_handle<> handle)
    {
        channel.invokeMethod(method, arguments, [out = reply, handle](const MethodReply &r) {
            *out = r;
            handle.resume();
        });
    }
    void await_resume() const noexcept {}
};

// All parameters are by value because the coroutine's frame has to own them while it waits;
// references to the caller's method and arguments could dangle by then. A messenger already
// destroyed gives a null pointer, which ends in MissingPluginException.
QCoro::Task<Value> invokeAsync(QString name, QPointer<BinaryMessenger> messenger, QString method, Value arguments)
{
    auto slot = std::make_shared<std::optional<MethodReply>>();
    // A named awaiter: GCC 12 mishandles non-trivial temporaries in a co_await expression.
    CallAwaiter awaiter{MethodChannel(name, messenger.data()), method, arguments, slot};
    co_await awaiter;
    // The slot is filled at this point, as the callback stores the reply before it resumes.
    const MethodReply reply = std::move(**slot);
    if (auto *v = std::get_if<Value>(&reply))
        co_return *v;
    if (auto *err = std::get_if<MethodError>(&reply))
        throw PlatformException(err->code, err->message, err->details);
    throw MissingPluginException(name + QStringLiteral(".") + method);
}
}  // namespace

QCoro::Task<Value> MethodChannel::invokeMethod(const QString &method, const Value &arguments) const
{
    return invokeAsync(m_name, m_messenger, method, arguments);
}

void MethodChannel::setMethodCallHandler(Handler handler) const
{
    if (!m_messenger)
        return;
    if (!handler) {
        m_messenger->setMessageHandler(m_name, {});
        return;
    }
    m_messenger->setMessageHandler(
        m_name, [name = m_name, handler = std::move(handler)](const QByteArray &bytes, BinaryMessenger::Reply reply) {
            MethodCall call;
            try {
                call = StandardMethodCodec::decodeMethodCall(bytes);
            } catch (const CodecError &e) {
                // The method's name is unknown when decoding fails, so this result carries neither
                // channel nor method.
                MethodResult(reply).error(QStringLiteral("bad-message"), QString::fromUtf8(e.what()));
                return;
            }
            MethodResult result(reply, name, call.method);
            try {
                // The handler may return without answering and keep the result for later. A thrown
                // std::exception becomes an error reply; anything else passes up to the messenger,
                // which logs it and answers with empty bytes.
                handler(call, result);
            } catch (const std::exception &e) {
                qWarning("channel %s: %s failed: %s", qPrintable(name), qPrintable(call.method), e.what());
                result.error(QStringLiteral("error"), QString::fromUtf8(e.what()));
            }
        });
}

namespace {
// The handler is copied into the coroutine's frame: a coroutine made from a lambda keeps using the
// lambda's captures after it suspends, and the channel's handler may be replaced meanwhile. The
// two specific exceptions derive from std::runtime_error, so they must be caught before
// std::exception or their code and kind would be lost.
QCoro::Task<> runAsyncHandler(MethodChannel::AsyncHandler handler, MethodCall call, MethodResult result)
{
    try {
        Value v = co_await handler(call);
        result.success(v);
    } catch (const PlatformException &e) {
        result.error(e.code, e.message, e.details);
    } catch (const MissingPluginException &) {
        result.notImplemented();
    } catch (const std::exception &e) {
        result.error(QStringLiteral("error"), QString::fromUtf8(e.what()));
    } catch (...) {
        result.error(QStringLiteral("error"));
    }
}
}  // namespace

void MethodChannel::setAsyncMethodCallHandler(AsyncHandler handler) const
{
    // An empty handler must be passed on as empty; wrapped in the lambda below it would count as
    // installed, and the channel would not be removed.
    if (!handler) {
        setMethodCallHandler({});
        return;
    }
    setMethodCallHandler([handler = std::move(handler)](const MethodCall &call, MethodResult result) {
        // The task runs on by itself after this returns.
        runAsyncHandler(handler, call, result);
    });
}
