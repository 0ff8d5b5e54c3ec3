#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

// One earlier feedback message of the signed-in user, with the makers' reply if any.
class FeedbackItem {
public:
    FeedbackItem() = default;
    FeedbackItem(QString message, QDateTime createdAt, QString reply, bool unread);

    const QString &message() const { return m_message; }
    const QDateTime &createdAt() const { return m_createdAt; }  // local time; the epoch when unknown
    const QString &reply() const { return m_reply; }            // empty when there is none
    bool unread() const { return m_unread; }                    // the reply has not been seen yet
    bool hasReply() const { return !m_reply.isEmpty(); }

    // One object of GET "/feedback/mine": "message" and "reply" texts, "created_at" seconds since
    // the epoch (a fraction dropped; zero or less gives the epoch), "replied_at" a number (not
    // kept), "unread" true or false. Null counts as absent. A member of another JSON type makes
    // the item unreadable: AppError (format).
    static FeedbackItem fromJson(const nlohmann::ordered_json &json);
    // A whole list; one unreadable element makes the whole list unreadable.
    static QList<FeedbackItem> listFromJson(const nlohmann::ordered_json &json);

    bool operator==(const FeedbackItem &other) const = default;

private:
    QString m_message;
    QDateTime m_createdAt = QDateTime::fromSecsSinceEpoch(0);
    QString m_reply;
    bool m_unread = false;
};
