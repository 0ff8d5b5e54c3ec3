#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A tagged value as carried over a channel: null, bool, 64-bit integer, double (kept apart from
// integers), UTF-8 string, bytes, list and map. Immutable and cheap to copy: lists, maps and
// large payloads are shared.
class Value {
public:
    enum class Type : uint8_t { Null, Bool, Int, Double, String, Bytes, List, Map };
    using List = std::vector<Value>;
    // Keeps insertion order; keys are usually strings but any value may serve.
    using Map = std::vector<std::pair<Value, Value>>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b);
    Value(int i);
    Value(unsigned int i);
    Value(long i);
    Value(long long i);
    Value(double d);
    Value(const char *utf8);
    Value(const QString &s);
    Value(List list);
    Value(Map map);
    // Not a constructor, so that a QByteArray holding text is never sent as bytes by mistake.
    static Value bytes(QByteArray data);
    static Value stringList(const QStringList &items);

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    bool isBool() const { return m_type == Type::Bool; }
    bool isInt() const { return m_type == Type::Int; }
    bool isDouble() const { return m_type == Type::Double; }
    bool isString() const { return m_type == Type::String; }
    bool isBytes() const { return m_type == Type::Bytes; }
    bool isList() const { return m_type == Type::List; }
    bool isMap() const { return m_type == Type::Map; }

    bool toBool(bool fallback = false) const;
    int64_t toInt(int64_t fallback = 0) const;
    // Integers convert to double; other kinds give the fallback.
    double toDouble(double fallback = 0) const;
    QString toString() const;    // empty unless a string
    QByteArray toBytes() const;  // empty unless bytes
    const List &toList() const;  // empty unless a list
    const Map &toMap() const;    // empty unless a map
    // A list whose every element is a string, or nullopt.
    std::optional<QStringList> toStringList() const;

    // Map lookup by string key; null when this is not a map or the key is missing.
    Value operator[](const QString &key) const;
    Value operator[](const char *key) const { return (*this)[QString::fromUtf8(key)]; }
    bool contains(const QString &key) const;

    bool operator==(const Value &other) const;
    bool operator!=(const Value &other) const { return !(*this == other); }

    // Compact JSON-like text for logs and traces (bytes show as their length).
    QString debugString() const;

private:
    Type m_type = Type::Null;
    union {
        bool m_bool;
        int64_t m_int;
        double m_double;
    } m_scalar{};
    std::shared_ptr<const QString> m_string;
    std::shared_ptr<const QByteArray> m_bytes;
    std::shared_ptr<const List> m_list;
    std::shared_ptr<const Map> m_map;
};
