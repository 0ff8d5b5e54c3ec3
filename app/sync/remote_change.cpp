/*
 * Builds change records and converts them to and from the JSON of the sync exchange. A record's
 * data sits behind a shared pointer to a constant value, so copying a record, or making one from a
 * snapshot's value, copies no JSON. Parsing looks at a member's presence and type before reading
 * it and throws at the first mismatch, so a reply is taken whole or not at all.
 */
#include "sync/remote_change.h"

#include "foundation/app_error.h"
#include "foundation/json_reading.h"

using nlohmann::ordered_json;

RemoteChange::RemoteChange(QString kind, QString id, ordered_json data, qint64 updatedAt, bool deleted)
    : m_kind(std::move(kind)), m_id(std::move(id)), m_data(std::make_shared<const ordered_json>(std::move(data))),
      m_updatedAt(updatedAt), m_deleted(deleted)
{
}

// A null pointer is replaced by the shared empty object, because data() dereferences without a
// test.
RemoteChange::RemoteChange(QString kind, QString id, std::shared_ptr<const ordered_json> data, qint64 updatedAt,
                           bool deleted)
    : m_kind(std::move(kind)), m_id(std::move(id)), m_data(data ? std::move(data) : emptyData()),
      m_updatedAt(updatedAt), m_deleted(deleted)
{
}

std::shared_ptr<const ordered_json> RemoteChange::emptyData()
{
    // One empty object serves the whole process; default-made records share it instead of
    // allocating their own.
    static const auto empty = std::make_shared<const ordered_json>(ordered_json::object());
    return empty;
}

bool RemoteChange::operator==(const RemoteChange &other) const
{
    // Records that share one value are settled by the pointer comparison; only different pointers
    // cost a deep comparison.
    return m_kind == other.m_kind && m_id == other.m_id && m_updatedAt == other.m_updatedAt
        && m_deleted == other.m_deleted && (m_data == other.m_data || *m_data == *other.m_data);
}

namespace {

[[noreturn]] void malformed(const QString &what)
{
    throw AppError(AppError::Kind::format, QStringLiteral("sync reply: %1").arg(what));
}

// A JSON integer that fits in 64 bits.
bool isWholeNumber(const ordered_json &value)
{
    // The library keeps non-negative parsed integers as unsigned, so only those can exceed the
    // signed range: 9223372036854775807 passes, 9223372036854775808 is refused. 1.0 is a
    // floating-point number and is refused too.
    return value.is_number_integer()
        && (!value.is_number_unsigned()
            || value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()));
}

}  // namespace

ordered_json RemoteChange::toJson() const
{
    ordered_json json = ordered_json::object();
    json["kind"] = jsonreading::utf8(m_kind);
    json["id"] = jsonreading::utf8(m_id);
    json["data"] = *m_data;
    json["updated_at"] = m_updatedAt;
    json["deleted"] = m_deleted;
    return json;
}

RemoteChange RemoteChange::fromJson(const ordered_json &json)
{
    if (!json.is_object())
        malformed(QStringLiteral("a change is not an object"));
    const auto kind = json.find("kind");
    const auto id = json.find("id");
    const auto data = json.find("data");
    const auto updatedAt = json.find("updated_at");
    const auto deleted = json.find("deleted");
    if (kind == json.end() || !kind->is_string())
        malformed(QStringLiteral("\"kind\" is not a text"));
    if (id == json.end() || !id->is_string())
        malformed(QStringLiteral("\"id\" is not a text"));
    if (data == json.end() || !data->is_object())
        malformed(QStringLiteral("\"data\" is not an object"));
    if (updatedAt == json.end() || !isWholeNumber(*updatedAt))
        malformed(QStringLiteral("\"updated_at\" is not a whole number"));
    // Missing and null both pass and are read as "not deleted" below.
    if (deleted != json.end() && !deleted->is_null() && !deleted->is_boolean())
        malformed(QStringLiteral("\"deleted\" is not true or false"));
    return RemoteChange(jsonreading::text(*kind), jsonreading::text(*id), *data, updatedAt->get<std::int64_t>(),
                        deleted != json.end() && deleted->is_boolean() && deleted->get<bool>());
}

SyncResponse SyncResponse::fromJson(const ordered_json &json)
{
    // find() gives end() on a value that is not an object, so such a reply fails at the cursor
    // test.
    const auto cursor = json.find("cursor");
    const auto changes = json.find("changes");
    if (cursor == json.end() || !isWholeNumber(*cursor))
        malformed(QStringLiteral("\"cursor\" is not a whole number"));
    if (changes == json.end() || !changes->is_array())
        malformed(QStringLiteral("\"changes\" is not a list"));
    SyncResponse response;
    response.cursor = cursor->get<std::int64_t>();
    response.changes.reserve(qsizetype(changes->size()));
    // One malformed change fails the whole reply, so a caller cannot get the new cursor without
    // every change that belongs to it.
    for (const ordered_json &change : *changes)
        response.changes << RemoteChange::fromJson(change);
    return response;
}
