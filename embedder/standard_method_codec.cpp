/*
 * Turns Value trees and method-call envelopes into bytes and back. Encoding appends to one
 * Writer's buffer, and decoding moves one Reader's cursor forward, so the fields of an envelope
 * must be read in the order they were written. Both sides handle lists and maps by recursion.
 * Malformed input ends in a CodecError, and no partly decoded result is returned.
 */
#include "embedder/standard_method_codec.h"

#include <cstring>
#include <limits>

namespace {

// Only ever appends to out. A throw from size() leaves a half-written buffer, which the static
// encoders drop together with their local Writer.
class Writer {
public:
    QByteArray out;

    void byte(uint8_t b) { out.append(static_cast<char>(b)); }
    template <typename T> void little(T v)
    {
        using U = std::make_unsigned_t<T>;
        // Shifting an unsigned copy yields the two's complement bytes lowest first, whatever the
        // host's byte order: int32 -2 goes out as FE FF FF FF.
        U u;
        std::memcpy(&u, &v, sizeof u);
        for (size_t i = 0; i < sizeof u; ++i)
            byte(static_cast<uint8_t>((u >> (8 * i)) & 0xff));
    }
    void size(size_t n)
    {
        // 253 is the largest size that fits in the first byte, as 254 and 255 announce wider
        // forms. 300 (0x012C) becomes FE 2C 01, and 254 itself becomes FE FE 00.
        if (n < 254) {
            byte(static_cast<uint8_t>(n));
        } else if (n <= 0xffff) {
            byte(254);
            little<uint16_t>(static_cast<uint16_t>(n));
        } else {
            // Checked before the cast below, which would otherwise drop the high bits and write a
            // wrong length.
            if (n > std::numeric_limits<uint32_t>::max())
                throw CodecError("value too large to encode");
            byte(255);
            little<uint32_t>(static_cast<uint32_t>(n));
        }
    }
    void value(const Value &v)
    {
        using T = Value::Type;
        switch (v.type()) {
        case T::Null:
            byte(StandardMethodCodec::Null);
            break;
        case T::Bool:
            byte(v.toBool() ? StandardMethodCodec::True : StandardMethodCodec::False);
            break;
        case T::Int: {
            const int64_t i = v.toInt();
            // The width follows the number, not the caller's type: 2147483647 goes out as Int32,
            // 2147483648 as Int64. Reader widens both back to Type::Int.
            if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max()) {
                byte(StandardMethodCodec::Int32);
                little<int32_t>(static_cast<int32_t>(i));
            } else {
                byte(StandardMethodCodec::Int64);
                little<int64_t>(i);
            }
            break;
        }
        case T::Double: {
            byte(StandardMethodCodec::Float64);
            const double d = v.toDouble();
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            little<uint64_t>(bits);
            break;
        }
        case T::String: {
            // The length must count UTF-8 bytes, not QString's UTF-16 units: "é" is one unit but
            // goes out as 07 02 C3 A9.
            const QByteArray utf8 = v.toString().toUtf8();
            byte(StandardMethodCodec::String);
            size(static_cast<size_t>(utf8.size()));
            out.append(utf8);
            break;
        }
        case T::Bytes: {
            const QByteArray data = v.toBytes();
            byte(StandardMethodCodec::Bytes);
            size(static_cast<size_t>(data.size()));
            out.append(data);
            break;
        }
        case T::List:
            byte(StandardMethodCodec::List);
            size(v.toList().size());
            for (const Value &e : v.toList())
                value(e);
            break;
        case T::Map:
            byte(StandardMethodCodec::Map);
            size(v.toMap().size());
            // The size above counts pairs, and each pair follows as key, then value, in stored
            // order. {"a": 1} becomes 0D 01 07 01 61 03 01 00 00 00.
            for (const auto &[k, e] : v.toMap()) {
                value(k);
                value(e);
            }
            break;
        }
    }
};

// Cursor over bytes it only refers to, so the QByteArray must outlive the Reader. Reads call
// need() before moving m_pos, which keeps m_pos from passing the end.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_data(bytes) {}

    bool atEnd() const { return m_pos == m_data.size(); }

    uint8_t byte()
    {
        need(1);
        return static_cast<uint8_t>(m_data[m_pos++]);
    }
    template <typename T> T little()
    {
        using U = std::make_unsigned_t<T>;
        need(sizeof(U));
        U u = 0;
        // The cast to U comes before the shift so that the upper bytes of a 64-bit number are not
        // shifted out of a narrower int.
        for (size_t i = 0; i < sizeof u; ++i)
            u |= static_cast<U>(static_cast<uint8_t>(m_data[m_pos + static_cast<qsizetype>(i)])) << (8 * i);
        m_pos += static_cast<qsizetype>(sizeof u);
        T v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }
    // The result is only what the message claims; callers check it with need() or take() before
    // relying on it. Longer forms than necessary are accepted: FE 05 00 reads as 5.
    size_t size()
    {
        const uint8_t b = byte();
        if (b < 254)
            return b;
        if (b == 254)
            return little<uint16_t>();
        return little<uint32_t>();
    }
    QByteArray take(size_t n)
    {
        need(n);
        QByteArray out = m_data.mid(m_pos, static_cast<qsizetype>(n));
        m_pos += static_cast<qsizetype>(n);
        return out;
    }
    Value value(int depth = 0)
    {
        // The outermost value has depth 0, so depth 256 still decodes and 257 throws. This bounds
        // the recursion that a message can cause.
        if (depth > StandardMethodCodec::kMaxDepth)
            throw CodecError("value nested too deeply");
        const uint8_t tag = byte();
        switch (tag) {
        case StandardMethodCodec::Null:
            return {};
        case StandardMethodCodec::True:
            return Value(true);
        case StandardMethodCodec::False:
            return Value(false);
        case StandardMethodCodec::Int32:
            return Value(static_cast<long long>(little<int32_t>()));
        case StandardMethodCodec::Int64:
            return Value(static_cast<long long>(little<int64_t>()));
        case StandardMethodCodec::Float64: {
            const uint64_t bits = little<uint64_t>();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return Value(d);
        }
        case StandardMethodCodec::String: {
            const QByteArray utf8 = take(size());
            QString s = QString::fromUtf8(utf8);
            // fromUtf8() replaces invalid sequences instead of failing, so encoding the result
            // again and comparing reveals them.
            if (s.toUtf8() != utf8)
                throw CodecError("string is not valid UTF-8");
            return Value(s);
        }
        case StandardMethodCodec::Bytes:
            return Value::bytes(take(size()));
        case StandardMethodCodec::List: {
            const size_t n = size();
            // Every element takes at least one byte: a count beyond the rest is malformed.
            need(n);
            Value::List list;
            list.reserve(n);
            for (size_t i = 0; i < n; ++i)
                list.push_back(value(depth + 1));
            return Value(std::move(list));
        }
        case StandardMethodCodec::Map: {
            const size_t n = size();
            // A pair takes at least two bytes. With 5 bytes left, a count of 3 needs 6 and throws
            // before anything is reserved.
            need(n * 2);
            Value::Map map;
            map.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                // Key and value are read in separate statements because C++ leaves the evaluation
                // order of function arguments unspecified, and the key comes first in the bytes.
                Value k = value(depth + 1);
                Value e = value(depth + 1);
                map.emplace_back(std::move(k), std::move(e));
            }
            return Value(std::move(map));
        }
        default:
            throw CodecError("unknown type byte " + std::to_string(tag));
        }
    }

private:
    void need(size_t n) const
    {
        // Compares with the bytes left rather than computing m_pos + n, which a huge n could
        // overflow.
        if (n > static_cast<size_t>(m_data.size() - m_pos))
            throw CodecError("message truncated");
    }

    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

// Called after the last field of a message, so that extra bytes are refused instead of silently
// ignored.
void expectEnd(const Reader &r)
{
    if (!r.atEnd())
        throw CodecError("trailing bytes after message");
}

}  // namespace

QByteArray StandardMethodCodec::encodeValue(const Value &value)
{
    Writer w;
    w.value(value);
    return w.out;
}

Value StandardMethodCodec::decodeValue(const QByteArray &bytes)
{
    Reader r(bytes);
    Value v = r.value();
    expectEnd(r);
    return v;
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall &call)
{
    Writer w;
    // Two values back to back, with no count or separator. A call without arguments still writes a
    // Null byte, because decodeMethodCall() reads a second value: "ping" becomes 07 04 70 69 6E 67
    // 00.
    w.value(Value(call.method));
    w.value(call.arguments);
    return w.out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray &bytes)
{
    Reader r(bytes);
    const Value method = r.value();
    if (!method.isString())
        throw CodecError("method name is not a string");
    Value args = r.value();
    expectEnd(r);
    return {method.toString(), std::move(args)};
}

QByteArray StandardMethodCodec::encodeSuccess(const Value &result)
{
    Writer w;
    w.byte(0);
    w.value(result);
    return w.out;
}

QByteArray StandardMethodCodec::encodeError(const MethodError &error)
{
    Writer w;
    w.byte(1);
    w.value(Value(error.code));
    // A null QString goes out as Null, while an empty but non-null one goes out as a String of
    // length 0.
    w.value(error.message.isNull() ? Value() : Value(error.message));
    w.value(error.details);
    return w.out;
}

MethodReply StandardMethodCodec::decodeReply(const QByteArray &bytes)
{
    // Must precede the first read, which would throw on empty input. A success holding null is not
    // empty: it is 00 00.
    if (bytes.isEmpty())
        return NotImplemented{};
    Reader r(bytes);
    const uint8_t kind = r.byte();
    if (kind == 0) {
        Value v = r.value();
        expectEnd(r);
        return v;
    }
    if (kind == 1) {
        const Value code = r.value();
        const Value message = r.value();
        Value details = r.value();
        expectEnd(r);
        // toString() gives an empty string for other types, so without this check a wrongly typed
        // code would pass as an empty one.
        if (!code.isString() || !(message.isString() || message.isNull()))
            throw CodecError("malformed error envelope");
        return MethodError{code.toString(), message.toString(), std::move(details)};
    }
    throw CodecError("unknown reply envelope");
}
