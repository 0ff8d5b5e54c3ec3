#pragma once

#include "sync/sync_merge.h"

#include <QStringList>

// Snapshots and changes written as JSON text, and snapshots shown as text, for tables of cases.

// A snapshot from JSON text {"key": value, ...}, in the text's order.
inline SyncSnapshot snap(const QString &text)
{
    SyncSnapshot s;
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text.toStdString());
    for (auto it = json.begin(); it != json.end(); ++it)
        s.insert(QString::fromStdString(it.key()), it.value());
    return s;
}

// Changes from JSON text [["key", data or null for a deletion], ...].
inline QList<RemoteChange> changesOf(const QString &text)
{
    QList<RemoteChange> out;
    for (const nlohmann::ordered_json &c : nlohmann::ordered_json::parse(text.toStdString())) {
        const QString key = QString::fromStdString(c[0].get<std::string>());
        const bool deleted = c[1].is_null();
        out.append(RemoteChange(snapshotKeyKind(key), snapshotKeyId(key),
                                deleted ? nlohmann::ordered_json::object() : c[1], 5, deleted));
    }
    return out;
}

// Entries in order, each value in its canonical form: compares order and content.
inline QString show(const SyncSnapshot &s)
{
    QStringList parts;
    for (const SyncSnapshot::Entry &e : s)
        parts << e.key + QLatin1Char('=') + SyncMerge::canonicalText(*e.value);
    return parts.join(QLatin1Char(' '));
}

inline QString show(const QString &json) { return show(snap(json)); }
