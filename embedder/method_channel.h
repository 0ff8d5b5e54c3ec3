#pragma once

#include "embedder/binary_messenger.h"
#include "embedder/standard_method_codec.h"
#include "embedder/value.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

// An error answered by the other side of a method channel.
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, QString message = {}, Value details = {});
    QString code;
    QString message;
    Value details;
};

// The other side has no handler for the channel, or answered "not implemented".
class MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const QString &what);
};

// The answer handle a method call handler gets. Answers once; later answers are ignored.
class MethodResult {
public:
    explicit MethodResult(BinaryMessenger::Reply reply, QString channel = {}, QString method = {});
    void success(const Value &value = {}) const;
    void error(const QString &code, const QString &message = {}, const Value &details = {}) const;
    void notImplemented() const;
    bool answered() const { return m_reply.answered(); }

private:
    BinaryMessenger::Reply m_reply;
    QString m_channel;
    QString m_method;
};

// A named channel of method calls in the standard encoding over a messenger.
class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall &call, MethodResult result)>;
    // A coroutine handler: its value is the success reply; PlatformException becomes an error
    // reply and MissingPluginException "not implemented".
    using AsyncHandler = std::function<QCoro::Task<Value>(MethodCall call)>;

    MethodChannel(QString name, BinaryMessenger *messenger);

    const QString &name() const { return m_name; }
    BinaryMessenger *messenger() const { return m_messenger; }

    // Calls a method on the other side. Throws PlatformException for an error reply and
    // MissingPluginException for "not implemented" or no handler.
    QCoro::Task<Value> invokeMethod(const QString &method, const Value &arguments = {}) const;
    // The same, answered through a callback (for callers that do not await).
    void invokeMethod(const QString &method, const Value &arguments,
                      std::function<void(const MethodReply &reply)> onReply) const;

    void setMethodCallHandler(Handler handler) const;
    void setAsyncMethodCallHandler(AsyncHandler handler) const;

private:
    QString m_name;
    QPointer<BinaryMessenger> m_messenger;
};

