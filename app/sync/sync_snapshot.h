#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>
#include <vector>

// The synchronised form of a library: an insertion-ordered map from an entry key ("group:<id>",
// "phrase:<id>", ...) to the entry's value, a small JSON object. Values are immutable and shared
// between snapshots, so copying a snapshot copies pointers, not values.
//
// Lookups go through a hash; removing an entry leaves a hole that iteration skips, and the holes
// are squeezed out once they outnumber the live entries.
class SyncSnapshot {
public:
    using Json = nlohmann::ordered_json;
    using Value = std::shared_ptr<const Json>;

    struct Entry {
        QString key;
        Value value;  // null for a removed entry
    };

    class const_iterator {
    public:
        const_iterator(const std::vector<Entry> *entries, size_t at) : m_entries(entries), m_at(at) { skip(); }
        const Entry &operator*() const { return (*m_entries)[m_at]; }
        const Entry *operator->() const { return &(*m_entries)[m_at]; }
        const_iterator &operator++()
        {
            ++m_at;
            skip();
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_at == other.m_at; }
        bool operator!=(const const_iterator &other) const { return m_at != other.m_at; }

    private:
        void skip()
        {
            while (m_at < m_entries->size() && !(*m_entries)[m_at].value)
                ++m_at;
        }
        const std::vector<Entry> *m_entries;
        size_t m_at;
    };

    const_iterator begin() const { return const_iterator(&m_entries, 0); }
    const_iterator end() const { return const_iterator(&m_entries, m_entries.size()); }

    qsizetype size() const { return m_index.size(); }
    bool isEmpty() const { return m_index.isEmpty(); }
    bool contains(const QString &key) const { return m_index.contains(key); }
    // The value under the key, or null when there is none.
    const Json *value(const QString &key) const;
    Value shared(const QString &key) const;

    // Sets the key's value: an existing key keeps its place, a new key goes to the end.
    void insert(const QString &key, Value value);
    void insert(const QString &key, Json value) { insert(key, std::make_shared<const Json>(std::move(value))); }
    // Removes the key; false when it was not there.
    bool remove(const QString &key);

    QStringList keys() const;
    void reserve(qsizetype n);

private:
    void squeeze();

    std::vector<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
    qsizetype m_holes = 0;
};

// The kind of a key: the text before its first ":" (the whole key when there is none).
QString snapshotKeyKind(const QString &key);
// The id of a key: everything after its first ":" (empty when there is none).
QString snapshotKeyId(const QString &key);
