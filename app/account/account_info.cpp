/*
 * Converts the account record between JSON and AccountInfo. Reading goes through member(), which
 * folds a missing key and a JSON null into one nullptr, and number(), which builds on it for the
 * integer members. fromJson() starts from a default object, so whatever it skips keeps its default
 * value. toJson() leaves out the optional members that hold their default, which fromJson() reads
 * back as that same default.
 */
#include "account/account_info.h"

#include "foundation/app_error.h"
#include "foundation/json_reading.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

// An empty Google e-mail becomes none here, as it does in fromJson(), so both ways of building an
// account compare equal under the defaulted operator==.
AccountInfo::AccountInfo(qint64 id, QString email, QStringList loginMethods, std::optional<QString> googleEmail,
                         bool emailIsPrivateRelay, qint64 feedbackUnread)
    : m_id(id), m_email(std::move(email)), m_loginMethods(std::move(loginMethods)),
      m_googleEmail(googleEmail && !googleEmail->isEmpty() ? std::move(googleEmail) : std::nullopt),
      m_emailIsPrivateRelay(emailIsPrivateRelay), m_feedbackUnread(feedbackUnread)
{
}

namespace {

// The member, or nullptr when it is missing or null.
const ordered_json *member(const ordered_json &json, const char *key)
{
    const auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

qint64 number(const ordered_json &json, const char *key)
{
    const ordered_json *value = member(json, key);
    if (!value)
        return 0;
    if (!value->is_number())
        throw AppError(AppError::Kind::format, QStringLiteral("account record: \"%1\" is not a number").arg(key));
    // A fraction is accepted and cut: 2.9 gives 2 and -2.9 gives -2.
    return jsonreading::truncatedInt(*value);
}

}  // namespace

AccountInfo AccountInfo::fromJson(const ordered_json &json)
{
    if (!json.is_object())
        throw AppError(AppError::Kind::format, QStringLiteral("account record: not an object"));
    AccountInfo info;
    info.m_id = number(json, "id");
    info.m_feedbackUnread = number(json, "feedback_unread");
    if (const ordered_json *email = member(json, "email")) {
        if (!email->is_string())
            throw AppError(AppError::Kind::format, QStringLiteral("account record: \"email\" is not a text"));
        info.m_email = jsonreading::text(*email);
    }
    // A value that is not an array is ignored rather than refused. The list then stays empty, and
    // lacksPassword() answers false for it.
    if (const ordered_json *methods = member(json, "login_methods"); methods && methods->is_array()) {
        for (const ordered_json &method : *methods) {
            if (method.is_string())
                info.m_loginMethods << jsonreading::text(method);
        }
    }
    if (const ordered_json *google = member(json, "google_email");
        google && google->is_string() && !google->get_ref<const std::string &>().empty())
        info.m_googleEmail = jsonreading::text(*google);
    const ordered_json *relay = member(json, "email_is_private_relay");
    info.m_emailIsPrivateRelay = relay && relay->is_boolean() && relay->get<bool>();
    return info;
}

ordered_json AccountInfo::toJson() const
{
    // An ordered_json keeps its keys in the order they are inserted, so the order of the
    // statements below is the order in the written text.
    ordered_json json = ordered_json::object();
    json["id"] = m_id;
    json["email"] = jsonreading::utf8(m_email);
    json["feedback_unread"] = m_feedbackUnread;
    if (!m_loginMethods.isEmpty()) {
        ordered_json methods = ordered_json::array();
        for (const QString &method : m_loginMethods)
            methods.push_back(jsonreading::utf8(method));
        json["login_methods"] = std::move(methods);
    }
    if (m_emailIsPrivateRelay)
        json["email_is_private_relay"] = true;
    if (m_googleEmail)
        json["google_email"] = jsonreading::utf8(*m_googleEmail);
    return json;
}
