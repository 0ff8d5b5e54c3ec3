#pragma once

#include "embedder/value.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <variant>

// Raised when bytes handed to the codec are not a well-formed encoding.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MethodCall {
    QString method;
    Value arguments;
};

// An error answered by the other side of a channel.
struct MethodError {
    QString code;
    QString message;  // empty when none was given
    Value details;
};

// The answer to a method call: a value, an error, or "not implemented".
struct NotImplemented {};
using MethodReply = std::variant<Value, MethodError, NotImplemented>;

// The standard encoding of values and method envelopes.
//
// Layout of one value: a type byte, then the payload. Sizes (string bytes, byte count, list and
// map length) are one byte below 254, 254 followed by a little-endian uint16, or 255 followed by a
// little-endian uint32. Integers that fit in 32 bits are written as int32, others as int64;
// doubles are 8 bytes little-endian IEEE 754; strings are UTF-8.
//
// A method call is the method name (a string value) followed by the argument value. A reply is
// empty for "not implemented", 0x00 followed by the value for success, or 0x01 followed by the
// code (string), the message (string or null) and the details for an error.
class StandardMethodCodec {
public:
    enum Tag : uint8_t {
        Null = 0,
        True = 1,
        False = 2,
        Int32 = 3,
        Int64 = 4,
        Float64 = 6,
        String = 7,
        Bytes = 8,
        List = 12,
        Map = 13,
    };

    static QByteArray encodeValue(const Value &value);
    // Throws CodecError on malformed input or trailing bytes.
    static Value decodeValue(const QByteArray &bytes);

    static QByteArray encodeMethodCall(const MethodCall &call);
    static MethodCall decodeMethodCall(const QByteArray &bytes);

    static QByteArray encodeSuccess(const Value &result);
    static QByteArray encodeError(const MethodError &error);
    static QByteArray encodeNotImplemented() { return {}; }
    static MethodReply decodeReply(const QByteArray &bytes);

    // Deepest nesting of lists and maps accepted when decoding.
    static constexpr int kMaxDepth = 256;
};
