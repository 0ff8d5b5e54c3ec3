/*
 * Builds FeedbackItem values from the service's JSON. Both readers check the container's type,
 * then each member goes through one helper that gives a null pointer for an absent one, so that
 * field keeps its default. Nothing is caught here, so the first AppError ends the reading.
 */
#include "account/feedback_item.h"

#include "foundation/app_error.h"
#include "foundation/json_reading.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

FeedbackItem::FeedbackItem(QString message, QDateTime createdAt, QString reply, bool unread)
    : m_message(std::move(message)), m_createdAt(std::move(createdAt)), m_reply(std::move(reply)), m_unread(unread)
{
}

namespace {

[[noreturn]] void unreadable(const char *key, const char *expected)
{
    throw AppError(AppError::Kind::format, QStringLiteral("feedback item: \"%1\" is not %2").arg(key, expected));
}

// The member when present and not null, after checking its type.
const ordered_json *member(const ordered_json &json, const char *key, bool (ordered_json::*isType)() const noexcept,
                           const char *expected)
{
    // The returned pointer refers into json itself, so it holds only while json lives unchanged;
    // fromJson uses it at once.
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    // isType is a pointer to a member function, called on the value found, which lets one helper
    // check texts, numbers and booleans.
    if (!((*it).*isType)())
        unreadable(key, expected);
    return &*it;
}

}  // namespace

FeedbackItem FeedbackItem::fromJson(const ordered_json &json)
{
    if (!json.is_object())
        throw AppError(AppError::Kind::format, QStringLiteral("feedback item: not an object"));
    FeedbackItem item;
    if (const ordered_json *message = member(json, "message", &ordered_json::is_string, "a text"))
        item.m_message = jsonreading::text(*message);
    if (const ordered_json *created = member(json, "created_at", &ordered_json::is_number, "a number")) {
        const qint64 seconds = jsonreading::truncatedInt(*created);
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds);
        // 1700000000.9 is stored as second 1700000000, while 0 or -5 leaves the default.
        if (seconds > 0 && at.isValid())
            item.m_createdAt = at;
    }
    if (const ordered_json *reply = member(json, "reply", &ordered_json::is_string, "a text"))
        item.m_reply = jsonreading::text(*reply);
    // Called only for its type check: the value is dropped, yet a text here still throws.
    member(json, "replied_at", &ordered_json::is_number, "a number");
    if (const ordered_json *unread = member(json, "unread", &ordered_json::is_boolean, "true or false"))
        item.m_unread = unread->get<bool>();
    return item;
}

QList<FeedbackItem> FeedbackItem::listFromJson(const ordered_json &json)
{
    if (!json.is_array())
        throw AppError(AppError::Kind::format, QStringLiteral("feedback list: not a list"));
    QList<FeedbackItem> items;
    items.reserve(qsizetype(json.size()));
    for (const ordered_json &element : json)
        items << fromJson(element);
    return items;
}
