#include "sync/sync_snapshot.h"

#include <QHashSeed>

namespace {

constexpr size_t kMinSlots = 16;

// The slot count that keeps n entries at most half full.
size_t slotsFor(qsizetype n)
{
    size_t capacity = kMinSlots;
    while (capacity < size_t(n) * 2)
        capacity *= 2;
    return capacity;
}

}  // namespace

SyncSnapshot::SyncSnapshot(const SyncSnapshot &other, qsizetype room) : m_live(other.m_live), m_holes(other.m_holes)
{
    m_entries.reserve(other.m_entries.size() + size_t(room));
    m_entries = other.m_entries;
    m_hashes.reserve(other.m_hashes.size() + size_t(room));
    m_hashes = other.m_hashes;
    m_slots = other.m_slots;  // grown when the keys come, as most changes add none
}

quint32 SyncSnapshot::hashOf(QStringView key)
{
    const size_t h = qHash(key, QHashSeed::globalSeed());
    return quint32(h ^ (quint64(h) >> 32));
}

qsizetype SyncSnapshot::find(QStringView key, quint32 hash) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.entry == 0)
            return -1;
        if (slot.hash == hash && m_entries[slot.entry - 1].key == key)
            return qsizetype(slot.entry - 1);
    }
}

qsizetype SyncSnapshot::find(QStringView key, quint32 hash, qsizetype hint) const
{
    if (hint >= 0 && hint < positionCount() && m_hashes[size_t(hint)] == hash && m_entries[size_t(hint)].value
        && m_entries[size_t(hint)].key == key)
        return hint;
    return find(key, hash);
}

const SyncSnapshot::Json *SyncSnapshot::value(QStringView key) const
{
    const qsizetype pos = find(key);
    return pos < 0 ? nullptr : m_entries[size_t(pos)].value.get();
}

SyncSnapshot::Value SyncSnapshot::shared(QStringView key) const
{
    const qsizetype pos = find(key);
    return pos < 0 ? Value() : m_entries[size_t(pos)].value;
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
    if (!value)
        value = std::make_shared<const Json>(Json::object());
    m_entries[size_t(pos)].value = std::move(value);
}

void SyncSnapshot::removeAt(qsizetype pos)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = m_hashes[size_t(pos)] & mask;
    while (m_slots[i].entry != quint32(pos + 1))
        i = (i + 1) & mask;
    // Backward-shift deletion: each later slot of the run moves up unless its home lies between
    // the gap and itself.
    for (size_t j = (i + 1) & mask; m_slots[j].entry != 0; j = (j + 1) & mask) {
        const size_t home = m_slots[j].hash & mask;
        const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (!stays) {
            m_slots[i] = m_slots[j];
            i = j;
        }
    }
    m_slots[i] = Slot{0, 0};
    m_entries[size_t(pos)].value.reset();
    --m_live;
    ++m_holes;
}

qsizetype SyncSnapshot::append(QString key, quint32 hash, Value value)
{
    if (!value)
        value = std::make_shared<const Json>(Json::object());
    if (size_t(m_live + 1) * 2 > m_slots.size())
        rebuildSlots(slotsFor(m_live + 1));
    const qsizetype pos = positionCount();
    m_entries.push_back({std::move(key), std::move(value)});
    m_hashes.push_back(hash);
    place(hash, pos);
    ++m_live;
    return pos;
}

void SyncSnapshot::compact()
{
    if (m_holes > 64 && m_holes > m_live)
        squeeze();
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
    m_entries.reserve(size_t(n));
    m_hashes.reserve(size_t(n));
    const size_t capacity = slotsFor(n);
    if (capacity > m_slots.size())
        rebuildSlots(capacity);
}

void SyncSnapshot::place(quint32 hash, qsizetype pos)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].entry != 0)
        i = (i + 1) & mask;
    m_slots[i] = Slot{hash, quint32(pos + 1)};
}

void SyncSnapshot::rebuildSlots(size_t capacity)
{
    m_slots.assign(capacity, Slot{0, 0});
    for (size_t pos = 0; pos < m_entries.size(); ++pos) {
        if (m_entries[pos].value)
            place(m_hashes[pos], qsizetype(pos));
    }
}

void SyncSnapshot::squeeze()
{
    Entries live;
    decltype(m_hashes) hashes;
    live.reserve(size_t(m_live));
    hashes.reserve(size_t(m_live));
    for (size_t pos = 0; pos < m_entries.size(); ++pos) {
        if (!m_entries[pos].value)
            continue;
        live.push_back(std::move(m_entries[pos]));
        hashes.push_back(m_hashes[pos]);
    }
    m_entries = std::move(live);
    m_hashes = std::move(hashes);
    m_holes = 0;
    rebuildSlots(slotsFor(m_live));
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
    return colon < 0 ? QString() : key.mid(colon + 1);
}

void appendSnapshotEntryJson(std::string &out, const SyncSnapshot::Entry &entry)
{
    const QByteArray key = entry.key.toUtf8();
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
        members.emplace_back(std::string(key.constData(), size_t(key.size())), *e.value);
    }
    return out;
}
