/*
 * Implements the tagged value that the codec reads and writes. m_type decides which scalar or
 * shared pointer is meaningful, so accessors test it before touching the payload. Payloads behind
 * the pointers are const, which lets copies share them. On a type mismatch, accessors return a
 * fallback, an empty result or nullopt instead of throwing.
 */
#include "embedder/value.h"

#include <nlohmann/json.hpp>

namespace {
// toList() returns a reference, so its empty result needs an object that outlives the call;
// emptyMap() does the same for toMap().
const Value::List &emptyList()
{
    static const Value::List list;
    return list;
}
const Value::Map &emptyMap()
{
    static const Value::Map map;
    return map;
}
}  // namespace

Value::Value(bool b) : m_type(Type::Bool) { m_scalar.m_bool = b; }
Value::Value(int i) : m_type(Type::Int) { m_scalar.m_int = i; }
Value::Value(unsigned int i) : m_type(Type::Int) { m_scalar.m_int = i; }
Value::Value(long i) : m_type(Type::Int) { m_scalar.m_int = i; }
Value::Value(long long i) : m_type(Type::Int) { m_scalar.m_int = i; }
Value::Value(double d) : m_type(Type::Double) { m_scalar.m_double = d; }
// Without this overload a string literal would pick Value(bool), since pointer to bool is a
// built-in conversion and beats the one to QString.
Value::Value(const char *utf8)
    : m_type(Type::String), m_string(std::make_shared<const QString>(QString::fromUtf8(utf8)))
{
}
Value::Value(const QString &s) : m_type(Type::String), m_string(std::make_shared<const QString>(s)) {}
Value::Value(List list) : m_type(Type::List), m_list(std::make_shared<const List>(std::move(list))) {}
Value::Value(Map map) : m_type(Type::Map), m_map(std::make_shared<const Map>(std::move(map))) {}

Value Value::bytes(QByteArray data)
{
    Value v;
    v.m_type = Type::Bytes;
    v.m_bytes = std::make_shared<const QByteArray>(std::move(data));
    return v;
}

Value Value::stringList(const QStringList &items)
{
    List list;
    list.reserve(items.size());
    for (const QString &s : items)
        list.emplace_back(s);
    return Value(std::move(list));
}

bool Value::toBool(bool fallback) const { return m_type == Type::Bool ? m_scalar.m_bool : fallback; }
int64_t Value::toInt(int64_t fallback) const { return m_type == Type::Int ? m_scalar.m_int : fallback; }
double Value::toDouble(double fallback) const
{
    if (m_type == Type::Double)
        return m_scalar.m_double;
    // Integers beyond 2^53 in magnitude may be rounded here.
    if (m_type == Type::Int)
        return static_cast<double>(m_scalar.m_int);
    return fallback;
}
QString Value::toString() const { return m_type == Type::String ? *m_string : QString(); }
QByteArray Value::toBytes() const { return m_type == Type::Bytes ? *m_bytes : QByteArray(); }
// The reference stays valid only while some Value still shares this list.
const Value::List &Value::toList() const { return m_type == Type::List ? *m_list : emptyList(); }
const Value::Map &Value::toMap() const { return m_type == Type::Map ? *m_map : emptyMap(); }

std::optional<QStringList> Value::toStringList() const
{
    if (m_type != Type::List)
        return std::nullopt;
    QStringList out;
    out.reserve(static_cast<qsizetype>(m_list->size()));
    for (const Value &v : *m_list) {
        // One element of another type rejects the whole list, while an empty list gives an empty
        // QStringList, not nullopt.
        if (!v.isString())
            return std::nullopt;
        out << v.toString();
    }
    return out;
}

Value Value::operator[](const QString &key) const
{
    if (m_type != Type::Map)
        return {};
    // Linear scan in stored order: the first of duplicate keys wins, and keys that are not strings
    // are skipped. A stored null looks like a missing key here; contains() tells them apart.
    for (const auto &[k, v] : *m_map) {
        if (k.isString() && *k.m_string == key)
            return v;
    }
    return {};
}

bool Value::contains(const QString &key) const
{
    if (m_type != Type::Map)
        return false;
    for (const auto &entry : *m_map) {
        if (entry.first.isString() && *entry.first.m_string == key)
            return true;
    }
    return false;
}

bool Value::operator==(const Value &other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Null:
        return true;
    case Type::Bool:
        return m_scalar.m_bool == other.m_scalar.m_bool;
    case Type::Int:
        return m_scalar.m_int == other.m_scalar.m_int;
    case Type::Double:
        return m_scalar.m_double == other.m_scalar.m_double;
    case Type::String:
        return *m_string == *other.m_string;
    case Type::Bytes:
        return *m_bytes == *other.m_bytes;
    case Type::List:
        return *m_list == *other.m_list;
    case Type::Map:
        // Compares pairs by position, so maps with the same entries in a different order are
        // unequal.
        return *m_map == *other.m_map;
    }
    return false;
}

namespace {
nlohmann::ordered_json toJson(const Value &v)
{
    switch (v.type()) {
    case Value::Type::Null:
        return nullptr;
    case Value::Type::Bool:
        return v.toBool();
    case Value::Type::Int:
        return v.toInt();
    case Value::Type::Double:
        return v.toDouble();
    case Value::Type::String:
        return v.toString().toStdString();
    case Value::Type::Bytes:
        // Becomes an object holding only the length: three bytes show as {"bytes":3}.
        return nlohmann::ordered_json{{"bytes", v.toBytes().size()}};
    case Value::Type::List: {
        auto arr = nlohmann::ordered_json::array();
        for (const Value &e : v.toList())
            arr.push_back(toJson(e));
        return arr;
    }
    case Value::Type::Map: {
        auto obj = nlohmann::ordered_json::object();
        for (const auto &[k, e] : v.toMap())
            obj[k.isString() ? k.toString().toStdString() : k.debugString().toStdString()] = toJson(e);
        return obj;
    }
    }
    return nullptr;
}
}  // namespace

QString Value::debugString() const
{
    // Indent -1 keeps the text on one line. The replace handler substitutes invalid UTF-8, where
    // the default one would throw.
    return QString::fromStdString(toJson(*this).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}
