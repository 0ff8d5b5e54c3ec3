/*
 * Carries messages between two endpoints of a pair by posting queued calls. send() wraps the
 * callback in a shared Reply state and posts to the peer, whose deliver() looks up the channel's
 * handler and passes it the Reply. The answer is posted back to the sender's queue. Endpoints hold
 * each other weakly, so either may be destroyed first.
 */
#include "embedder/binary_messenger.h"

#include <QMetaObject>
#include <QtGlobal>

#include <exception>

// Shared by all copies of one Reply. done is set even when there is no callback or the sender is
// gone, so answered() tells the handler's side the truth either way.
struct BinaryMessenger::Reply::State {
    QPointer<BinaryMessenger> sender;
    ReplyCallback callback;
    bool done = false;

    void answer(const QByteArray &bytes)
    {
        if (done)
            return;
        done = true;
        if (!callback || !sender)
            return;
        // Always through the event queue, so a reply never arrives inside the call that made it.
        QMetaObject::invokeMethod(
            sender.data(), [cb = std::move(callback), bytes]() { cb(bytes); }, Qt::QueuedConnection);
        callback = nullptr;
    }

    // Runs when the last copy goes; after an earlier answer it does nothing.
    ~State() { answer(QByteArray()); }
};

void BinaryMessenger::Reply::send(const QByteArray &bytes) const
{
    if (m_state)
        m_state->answer(bytes);
}

bool BinaryMessenger::Reply::answered() const { return !m_state || m_state->done; }

BinaryMessenger::BinaryMessenger(QString side, QObject *parent) : QObject(parent), m_side(std::move(side))
{
    setObjectName(QStringLiteral("messenger-") + m_side);
}

BinaryMessenger::Pair BinaryMessenger::createPair(QObject *parent)
{
    auto *app = new BinaryMessenger(QStringLiteral("app"), parent);
    auto *host = new BinaryMessenger(QStringLiteral("host"), parent);
    app->m_peer = host;
    host->m_peer = app;
    return {app, host};
}

void BinaryMessenger::setMessageHandler(const QString &channel, Handler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

void BinaryMessenger::send(const QString &channel, const QByteArray &message, ReplyCallback onReply)
{
    Reply reply;
    reply.m_state = std::make_shared<Reply::State>();
    reply.m_state->sender = this;
    reply.m_state->callback = std::move(onReply);

    if (!m_peer) {
        reply.send(QByteArray());
        return;
    }
    // If the peer is destroyed first, Qt discards the queued call and with it the last Reply copy,
    // so the sender still gets the empty reply.
    QMetaObject::invokeMethod(
        m_peer.data(),
        [peer = m_peer, channel, message, reply]() {
            if (peer)
                peer->deliver(channel, message, reply);
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::deliver(const QString &channel, const QByteArray &message, Reply reply)
{
    const auto it = m_handlers.constFind(channel);
    if (it == m_handlers.constEnd()) {
        reply.send(QByteArray());
        return;
    }
    // Copy: the handler may replace itself while it runs.
    const Handler handler = it.value();
    try {
        handler(message, reply);
    } catch (const std::exception &e) {
        qWarning("channel %s: handler failed: %s", qPrintable(channel), e.what());
        // Has no effect if the handler answered before it threw.
        reply.send(QByteArray());
    } catch (...) {
        qWarning("channel %s: handler failed", qPrintable(channel));
        reply.send(QByteArray());
    }
}
