#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The service's description of the signed-in account (GET "/account/me"), also kept as the
// "info" member of the sync state. Read leniently: the service adds members over time and an
// old state file may hold an older shape.
class AccountInfo {
public:
    AccountInfo() = default;
    AccountInfo(qint64 id, QString email, QStringList loginMethods = {}, std::optional<QString> googleEmail = {},
                bool emailIsPrivateRelay = false, qint64 feedbackUnread = 0);

    qint64 id() const { return m_id; }                // "id"; 0 when the service sent none
    const QString &email() const { return m_email; }  // "email"; empty when the service sent none
    // "login_methods": "password", "google", "apple".
    const QStringList &loginMethods() const { return m_loginMethods; }
    const std::optional<QString> &googleEmail() const { return m_googleEmail; }  // "google_email"
    bool emailIsPrivateRelay() const { return m_emailIsPrivateRelay; }           // "email_is_private_relay"
    qint64 feedbackUnread() const { return m_feedbackUnread; }                   // "feedback_unread"

    bool googleLinked() const { return m_loginMethods.contains(QStringLiteral("google")); }
    bool appleLinked() const { return m_loginMethods.contains(QStringLiteral("apple")); }
    // Methods are known and none of them is a password (no methods at all counts as a password).
    bool lacksPassword() const
    {
        return !m_loginMethods.isEmpty() && !m_loginMethods.contains(QStringLiteral("password"));
    }

    // Member by member, a JSON null counting as missing: numbers truncated toward zero (missing
    // gives 0), non-text methods skipped, an empty or non-text "google_email" as none, the relay
    // flag only for the JSON value true. "id" or "feedback_unread" that is not a number, or an
    // "email" that is not a text, makes the record unreadable: AppError (format).
    static AccountInfo fromJson(const nlohmann::ordered_json &json);
    // "id", "email", "feedback_unread"; then "login_methods" when not empty,
    // "email_is_private_relay" only when true, "google_email" only when set.
    nlohmann::ordered_json toJson() const;

    bool operator==(const AccountInfo &other) const = default;

private:
    qint64 m_id = 0;
    QString m_email;
    QStringList m_loginMethods;
    std::optional<QString> m_googleEmail;
    bool m_emailIsPrivateRelay = false;
    qint64 m_feedbackUnread = 0;
};
