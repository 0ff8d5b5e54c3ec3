#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

// One change of one synchronised entry, in either direction: "group" or "phrase" for the phrase
// library, "image_group", "image_item", "file_group" or "file_item" for the two file libraries.
class RemoteChange {
public:
    RemoteChange() = default;
    RemoteChange(QString kind, QString id, nlohmann::ordered_json data, qint64 updatedAt, bool deleted = false);
    // The same sharing a value held elsewhere (a snapshot's), which nobody changes.
    RemoteChange(QString kind, QString id, std::shared_ptr<const nlohmann::ordered_json> data, qint64 updatedAt,
                 bool deleted = false);

    const QString &kind() const { return m_kind; }
    const QString &id() const { return m_id; }
    // The entry's synchronised fields, an object (empty for most deletions).
    const nlohmann::ordered_json &data() const { return *m_data; }
    // The same value, shared.
    const std::shared_ptr<const nlohmann::ordered_json> &sharedData() const { return m_data; }
    qint64 updatedAt() const { return m_updatedAt; }  // milliseconds since the epoch
    bool deleted() const { return m_deleted; }
    // kind + ":" + id.
    QString key() const { return m_kind + QLatin1Char(':') + m_id; }

    // {"kind", "id", "data", "updated_at", "deleted"}, in this order.
    nlohmann::ordered_json toJson() const;
    // Strict: "kind" and "id" texts, "data" an object (a deletion too), "updated_at" a whole
    // number, "deleted" true, false, null or missing. Anything else fails with AppError (format).
    static RemoteChange fromJson(const nlohmann::ordered_json &json);

    bool operator==(const RemoteChange &other) const;

private:
    static std::shared_ptr<const nlohmann::ordered_json> emptyData();

    QString m_kind;
    QString m_id;
    std::shared_ptr<const nlohmann::ordered_json> m_data = emptyData();
    qint64 m_updatedAt = 0;
    bool m_deleted = false;
};

// The service's answer to a sync request: its position after the exchange, and the changes since
// the position sent (the request's own writes included), in reply order.
struct SyncResponse {
    qint64 cursor = 0;
    QList<RemoteChange> changes;

    // "cursor" a whole number and "changes" a list of changes; else AppError (format).
    static SyncResponse fromJson(const nlohmann::ordered_json &json);
};
