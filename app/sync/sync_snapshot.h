#pragma once

#include "sync/snapshot_memory.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>
#include <vector>

// The synchronised form of a library: an insertion-ordered map from an entry key ("group:<id>",
// "phrase:<id>", ...) to the entry's value, a small JSON object. Values are immutable and shared
// between snapshots, so copying a snapshot copies pointers, not values.
//
// Entries sit in a vector in their order; lookups go through an open-addressing table of entry
// positions and key hashes, which copies as plain memory. Removing an entry leaves a hole that
// iteration skips, and the holes are squeezed out once they outnumber the live entries.
//
// Positions (an entry's index in the vector, holes included) let a caller that visits many keys
// look each one up once: a position stays valid until remove() or compact() squeezes the holes.
//
// Copies share the whole (a run hands the library's snapshot around several times); the first
// change to a shared snapshot gives it arrays of its own. Like any value, one snapshot is not
// changed from two threads at once, but copies of it may be read and changed on different ones.
class SyncSnapshot {
public:
    using Json = nlohmann::ordered_json;
    using Value = std::shared_ptr<const Json>;

    struct Entry {
        QString key;
        Value value;  // null for a removed entry
    };
    using Entries = std::vector<Entry, SnapshotAllocator<Entry>>;

    class const_iterator {
    public:
        const_iterator(const Entries *entries, size_t at) : m_entries(entries), m_at(at) { skip(); }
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
        const Entries *m_entries;
        size_t m_at;
    };

    SyncSnapshot() = default;
    // A copy of its own, with room for `room` more entries.
    SyncSnapshot(const SyncSnapshot &other, qsizetype room);

    const_iterator begin() const { return const_iterator(&data().entries, 0); }
    const_iterator end() const { return const_iterator(&data().entries, data().entries.size()); }

    qsizetype size() const { return data().live; }
    bool isEmpty() const { return size() == 0; }
    // Whether other is a copy of this snapshot that neither has changed since (the same entries
    // then, without looking at them).
    bool isSharedWith(const SyncSnapshot &other) const { return d == other.d; }

    bool contains(QStringView key) const { return find(key) >= 0; }
    bool contains(const QString &key) const { return contains(QStringView(key)); }
    // The value under the key, or null when there is none.
    const Json *value(QStringView key) const;
    const Json *value(const QString &key) const { return value(QStringView(key)); }
    Value shared(QStringView key) const;
    Value shared(const QString &key) const { return shared(QStringView(key)); }

    // Sets the key's value: an existing key keeps its place, a new key goes to the end.
    void insert(const QString &key, Value value);
    void insert(const QString &key, Json value) { insert(key, std::make_shared<const Json>(std::move(value))); }
    // Removes the key; false when it was not there.
    bool remove(QStringView key);
    bool remove(const QString &key) { return remove(QStringView(key)); }

    QStringList keys() const;
    void reserve(qsizetype n);

    // The hash that find() takes; the same for equal keys in every snapshot of this process.
    static quint32 hashOf(QStringView key);
    // The key's position, or -1.
    qsizetype find(QStringView key) const { return find(key, hashOf(key)); }
    qsizetype find(QStringView key, quint32 hash) const;
    // The same trying hint first: a caller that visits keys in about the order of this snapshot
    // guesses where the next one sits.
    qsizetype find(QStringView key, quint32 hash, qsizetype hint) const;
    // The position in this snapshot of other's entry at otherPos, trying hint first.
    qsizetype findMatch(const SyncSnapshot &other, qsizetype otherPos, qsizetype hint) const
    {
        return find(other.at(otherPos).key, other.hashAt(otherPos), hint);
    }
    // One past the last position; the entry there may be a hole.
    qsizetype positionCount() const { return qsizetype(data().entries.size()); }
    const Entry &at(qsizetype pos) const { return data().entries[size_t(pos)]; }
    quint32 hashAt(qsizetype pos) const { return data().hashes[size_t(pos)]; }
    void replaceAt(qsizetype pos, Value value);
    // Leaves a hole at pos (an entry that is there); positions stay valid.
    void removeAt(qsizetype pos);
    // Adds a key that is not there, at the end; returns its position.
    qsizetype append(QString key, quint32 hash, Value value);
    // Squeezes out the holes when they outnumber the live entries.
    void compact();

private:
    struct Slot {
        quint32 hash;
        quint32 entry;  // position + 1; 0 for an empty slot
    };
    struct Data {
        Entries entries;
        std::vector<quint32, SnapshotAllocator<quint32>> hashes;  // per position
        std::vector<Slot, SnapshotAllocator<Slot>> table;         // a power of two in size, at most half full
        qsizetype live = 0;
        qsizetype holes = 0;
    };

    const Data &data() const { return d ? *d : empty(); }
    static const Data &empty();
    // The data to change, made the snapshot's own first when it is shared.
    Data &own();
    static void place(Data &data, quint32 hash, qsizetype pos);
    static void rebuildSlots(Data &data, size_t capacity);
    static void squeeze(Data &data);

    std::shared_ptr<Data> d;  // none: empty
};

// The kind of a key: the text before its first ":" (the whole key when there is none).
QString snapshotKeyKind(const QString &key);
// The id of a key: everything after its first ":" (empty when there is none).
QString snapshotKeyId(const QString &key);

// The snapshot as one JSON object, {"<key>":<value>,...} in its order, appended to out as
// nlohmann's compact dump writes it. Linear in the entries.
void appendSnapshotJson(std::string &out, const SyncSnapshot &snapshot);
// One member of that object: "<key>":<value>.
void appendSnapshotEntryJson(std::string &out, const SyncSnapshot::Entry &entry);
// The same as a tree (its members appended in order, without a search per key).
nlohmann::ordered_json snapshotJson(const SyncSnapshot &snapshot);
