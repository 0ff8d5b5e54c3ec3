#include "sync/sync_snapshot.h"

const SyncSnapshot::Json *SyncSnapshot::value(const QString &key) const
{
    const auto it = m_index.constFind(key);
    return it == m_index.constEnd() ? nullptr : m_entries[size_t(*it)].value.get();
}

SyncSnapshot::Value SyncSnapshot::shared(const QString &key) const
{
    const auto it = m_index.constFind(key);
    return it == m_index.constEnd() ? Value() : m_entries[size_t(*it)].value;
}

void SyncSnapshot::insert(const QString &key, Value value)
{
    if (!value)
        value = std::make_shared<const Json>(Json::object());
    const auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) {
        m_entries[size_t(*it)].value = std::move(value);
        return;
    }
    m_index.insert(key, qsizetype(m_entries.size()));
    m_entries.push_back({key, std::move(value)});
}

bool SyncSnapshot::remove(const QString &key)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return false;
    m_entries[size_t(*it)].value.reset();
    m_index.erase(it);
    ++m_holes;
    if (m_holes > 64 && m_holes > m_index.size())
        squeeze();
    return true;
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
    m_index.reserve(n);
}

void SyncSnapshot::squeeze()
{
    std::vector<Entry> live;
    live.reserve(size_t(m_index.size()));
    for (Entry &e : m_entries) {
        if (!e.value)
            continue;
        m_index[e.key] = qsizetype(live.size());
        live.push_back(std::move(e));
    }
    m_entries = std::move(live);
    m_holes = 0;
}

QString snapshotKeyKind(const QString &key)
{
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    return colon < 0 ? key : key.left(colon);
}

QString snapshotKeyId(const QString &key)
{
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : key.mid(colon + 1);
}
