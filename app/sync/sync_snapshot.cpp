/*
 * Implements an insertion-ordered map from keys to shared JSON values, plus helpers that split
 * keys and write the map out as JSON. Entries and their hashes lie in parallel arrays, and a hash
 * table with linear probing leads from a key to its position there. Reads go through data(), while
 * changes first call own(), so a snapshot that shares its arrays gets separate ones before
 * anything is written. Removal empties the entry's table slot but leaves a hole in the arrays
 * until compact() squeezes them, which renumbers positions.
 */
#include "sync/sync_snapshot.h"

#include <QHashSeed>

namespace {

constexpr size_t kMinSlots = 16;

// The slot count that keeps n entries at most half full.
size_t slotsFor(qsizetype n)
{
    size_t capacity = kMinSlots;
    // Eight entries fit the minimum of 16 slots; nine need 18, so the count doubles to 32.
    while (capacity < size_t(n) * 2)
        capacity *= 2;
    return capacity;
}

}  // namespace

SyncSnapshot::SyncSnapshot(const SyncSnapshot &other, qsizetype room) : d(std::make_shared<Data>())
{
    const Data &from = other.data();
    // Reserving comes before the assignment so that the copied entries land in storage that
    // already has the spare room.
    d->entries.reserve(from.entries.size() + size_t(room));
    d->entries = from.entries;
    d->hashes.reserve(from.hashes.size() + size_t(room));
    d->hashes = from.hashes;
    d->table = from.table;  // grown when the keys come, as most changes add none
    d->live = from.live;
    d->holes = from.holes;
}

const SyncSnapshot::Data &SyncSnapshot::empty()
{
    static const Data none;
    return none;
}

SyncSnapshot::Data &SyncSnapshot::own()
{
    // A count of one cannot grow meanwhile: only this snapshot holds the data, and it is not
    // being copied while it changes.
    if (!d)
        d = std::make_shared<Data>();
    else if (d.use_count() > 1)
        d = std::make_shared<Data>(*d);
    return *d;
}

quint32 SyncSnapshot::hashOf(QStringView key)
{
    // The seed is chosen per process, so these hashes must not be saved or compared across runs.
    const size_t h = qHash(key, QHashSeed::globalSeed());
    return quint32(h ^ (quint64(h) >> 32));
}

qsizetype SyncSnapshot::find(QStringView key, quint32 hash) const
{
    const Data &data = this->data();
    // Without this return, the mask of a table with no slots would wrap round to all ones and the
    // probe would read outside it.
    if (data.table.empty())
        return -1;
    const size_t mask = data.table.size() - 1;
    // The probe wraps at the table's end and stops at the first empty slot; one always exists
    // because the table is at most half full.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = data.table[i];
        if (slot.entry == 0)
            return -1;
        if (slot.hash == hash && data.entries[slot.entry - 1].key == key)
            return qsizetype(slot.entry - 1);
    }
}

qsizetype SyncSnapshot::find(QStringView key, quint32 hash, qsizetype hint) const
{
    const Data &data = this->data();
    // The value test matters because a hole keeps its key and hash, so a removed key would
    // otherwise be found through its hint.
    if (hint >= 0 && hint < positionCount() && data.hashes[size_t(hint)] == hash && data.entries[size_t(hint)].value
        && data.entries[size_t(hint)].key == key)
        return hint;
    return find(key, hash);
}

const SyncSnapshot::Json *SyncSnapshot::value(QStringView key) const
{
    const qsizetype pos = find(key);
    return pos < 0 ? nullptr : at(pos).value.get();
}

SyncSnapshot::Value SyncSnapshot::shared(QStringView key) const
{
    const qsizetype pos = find(key);
    return pos < 0 ? Value() : at(pos).value;
}

void SyncSnapshot::insert(const QString &key, Value value)
{
    const quint32 hash = hashOf(key);
    const qsizetype pos = find(key, hash);
    if (pos >= 0)
        replaceAt(pos, std::move(value));
    else
        append(key, hash, std::move(value));
}

bool SyncSnapshot::remove(QStringView key)
{
    const qsizetype pos = find(key);
    if (pos < 0)
        return false;
    removeAt(pos);
    compact();
    return true;
}

void SyncSnapshot::replaceAt(qsizetype pos, Value value)
{
    // A null value marks a hole, so an entry that is to stay live gets an empty object instead.
    if (!value)
        value = std::make_shared<const Json>(Json::object());
    own().entries[size_t(pos)].value = std::move(value);
}

void SyncSnapshot::removeAt(qsizetype pos)
{
    Data &data = own();
    auto &table = data.table;
    const size_t mask = table.size() - 1;
    size_t i = data.hashes[size_t(pos)] & mask;
    // The slot is found by position, not by key. The entry must be live: a hole has no slot, and
    // this search would not end.
    while (table[i].entry != quint32(pos + 1))
        i = (i + 1) & mask;
    // Backward-shift deletion: each later slot of the run moves up unless its home lies between
    // the gap and itself.
    for (size_t j = (i + 1) & mask; table[j].entry != 0; j = (j + 1) & mask) {
        const size_t home = table[j].hash & mask;
        // The second case handles a run that wraps. With 16 slots, a gap at 14 and an entry in
        // slot 1, home 15 stays, since a probe from 15 never crosses the gap; home 14 moves, or
        // its probe would stop at the gap.
        const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (!stays) {
            table[i] = table[j];
            i = j;
        }
    }
    table[i] = Slot{0, 0};
    data.entries[size_t(pos)].value.reset();
    --data.live;
    ++data.holes;
}

qsizetype SyncSnapshot::append(QString key, quint32 hash, Value value)
{
    if (!value)
        value = std::make_shared<const Json>(Json::object());
    Data &data = own();
    // Only live entries count, as holes occupy no slots. The rebuild precedes the push because it
    // places every live entry, and the new one would otherwise get two slots.
    if (size_t(data.live + 1) * 2 > data.table.size())
        rebuildSlots(data, slotsFor(data.live + 1));
    const qsizetype pos = qsizetype(data.entries.size());
    data.entries.push_back({std::move(key), std::move(value)});
    data.hashes.push_back(hash);
    place(data, hash, pos);
    ++data.live;
    return pos;
}

void SyncSnapshot::compact()
{
    const Data &data = this->data();
    // Both conditions must hold: 65 holes with 64 live entries are squeezed, 65 with 65 are not.
    // Testing before own() spares a shared snapshot a needless copy.
    if (data.holes > 64 && data.holes > data.live)
        squeeze(own());
}

QStringList SyncSnapshot::keys() const
{
    QStringList out;
    out.reserve(size());
    for (const Entry &e : *this)
        out.append(e.key);
    return out;
}

void SyncSnapshot::reserve(qsizetype n)
{
    Data &data = own();
    data.entries.reserve(size_t(n));
    data.hashes.reserve(size_t(n));
    // Here n is the total number of entries, not an addition to those present, and the table is
    // never made smaller.
    const size_t capacity = slotsFor(n);
    if (capacity > data.table.size())
        rebuildSlots(data, capacity);
}

void SyncSnapshot::place(Data &data, quint32 hash, qsizetype pos)
{
    const size_t mask = data.table.size() - 1;
    size_t i = hash & mask;
    while (data.table[i].entry != 0)
        i = (i + 1) & mask;
    data.table[i] = Slot{hash, quint32(pos + 1)};
}

void SyncSnapshot::rebuildSlots(Data &data, size_t capacity)
{
    data.table.assign(capacity, Slot{0, 0});
    for (size_t pos = 0; pos < data.entries.size(); ++pos) {
        if (data.entries[pos].value)
            place(data, data.hashes[pos], qsizetype(pos));
    }
}

void SyncSnapshot::squeeze(Data &data)
{
    Entries live;
    decltype(data.hashes) hashes;
    live.reserve(size_t(data.live));
    hashes.reserve(size_t(data.live));
    for (size_t pos = 0; pos < data.entries.size(); ++pos) {
        if (!data.entries[pos].value)
            continue;
        live.push_back(std::move(data.entries[pos]));
        hashes.push_back(data.hashes[pos]);
    }
    data.entries = std::move(live);
    data.hashes = std::move(hashes);
    data.holes = 0;
    // The slots still name the old positions, so the table must be rebuilt; it may shrink to suit
    // the live count.
    rebuildSlots(data, slotsFor(data.live));
}

QString snapshotKeyKind(const QString &key)
{
    // The kinds in use come without a copy of their text.
    static const QString kKnown[] = {QStringLiteral("group"),       QStringLiteral("phrase"),
                                     QStringLiteral("image_group"), QStringLiteral("image_item"),
                                     QStringLiteral("file_group"),  QStringLiteral("file_item")};
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return key;
    const QStringView kind = QStringView(key).left(colon);
    for (const QString &known : kKnown) {
        if (kind == known)
            return known;
    }
    return kind.toString();
}

QString snapshotKeyId(const QString &key)
{
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    // Later colons belong to the id: "phrase:a:b" gives "a:b".
    return colon < 0 ? QString() : key.mid(colon + 1);
}

void appendSnapshotEntryJson(std::string &out, const SyncSnapshot::Entry &entry)
{
    const QByteArray key = entry.key.toUtf8();
    // Dumping the key as a JSON string adds the quotes and escapes special characters.
    out += nlohmann::ordered_json(std::string(key.constData(), size_t(key.size()))).dump();
    out += ':';
    out += entry.value->dump();
}

void appendSnapshotJson(std::string &out, const SyncSnapshot &snapshot)
{
    out += '{';
    bool first = true;
    for (const SyncSnapshot::Entry &e : snapshot) {
        if (!first)
            out += ',';
        first = false;
        appendSnapshotEntryJson(out, e);
    }
    out += '}';
}

nlohmann::ordered_json snapshotJson(const SyncSnapshot &snapshot)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    auto &members = out.get_ref<nlohmann::ordered_json::object_t &>();
    members.reserve(size_t(snapshot.size()));
    for (const SyncSnapshot::Entry &e : snapshot) {
        const QByteArray key = e.key.toUtf8();
        // Appending directly is sound only because snapshot keys are unique. The value is copied,
        // so changing the tree leaves the snapshot alone.
        members.emplace_back(std::string(key.constData(), size_t(key.size())), *e.value);
    }
    return out;
}
