#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

// One end of a pair of message endpoints. What one end sends on a named channel reaches the
// handler the other end installed for that channel. Handlers run on the thread of the receiving
// endpoint (the GUI thread) and are always called later through the event queue, never inside
// send(); replies travel back the same way. An empty reply means "not implemented": it is what a
// sender gets when the other end has no handler or the handler dropped its reply unanswered.
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    using ReplyCallback = std::function<void(const QByteArray &reply)>;

    // The reply handle given to a handler. It may be kept and answered later; it answers once
    // at most. If every copy is dropped unanswered, the sender gets "not implemented".
    class Reply {
    public:
        void send(const QByteArray &bytes) const;
        bool answered() const;

    private:
        friend class BinaryMessenger;
        struct State;
        std::shared_ptr<State> m_state;
    };

    using Handler = std::function<void(const QByteArray &message, Reply reply)>;

    // Makes two connected endpoints named after their side ("app", "host").
    struct Pair {
        BinaryMessenger *app;
        BinaryMessenger *host;
    };
    static Pair createPair(QObject *parent = nullptr);

    // Installs or (with an empty handler) removes the handler for a channel.
    void setMessageHandler(const QString &channel, Handler handler);
    bool hasMessageHandler(const QString &channel) const { return m_handlers.contains(channel); }

    // Sends to the peer. onReply (optional) is called once, later, on this endpoint's thread.
    void send(const QString &channel, const QByteArray &message, ReplyCallback onReply = {});

    QString side() const { return m_side; }

private:
    BinaryMessenger(QString side, QObject *parent);
    void deliver(const QString &channel, const QByteArray &message, Reply reply);

    QString m_side;
    QPointer<BinaryMessenger> m_peer;
    QHash<QString, Handler> m_handlers;
};
