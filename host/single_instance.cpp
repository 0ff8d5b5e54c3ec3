#include "host/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {
// Unix socket paths hold at most 107 bytes.
constexpr int kMaxSocketPath = 100;
const QByteArray kShow = "show\n";
const QByteArray kShown = "ok\n";

QString socketPathFor(const QString &folder)
{
    const QString inFolder = folder + QStringLiteral("/quipstow.sock");
    if (inFolder.toLocal8Bit().size() <= kMaxSocketPath)
        return inFolder;
    // A deep data folder: use the user's runtime folder, named after the data folder.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return runtime + QStringLiteral("/quipstow-") + QString::fromLatin1(hash) + QStringLiteral(".sock");
}
}  // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_socketPath(socketPathFor(m_folder)),
      m_lock(m_folder + QStringLiteral("/quipstow.lock"))
{
    // Only a lock whose process is gone counts as stale, however old it is.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

SingleInstance::Outcome SingleInstance::acquire()
{
    if (!m_lock.tryLock(0)) {
        if (m_lock.error() == QLockFile::LockFailedError)
            return Outcome::otherRunning;
        qWarning("Quipstow: cannot take the lock in %s; running without the single-instance guard",
                 qPrintable(m_folder));
        return Outcome::unguarded;
    }
    // We hold the lock, so a socket file left behind belongs to a copy that has ended.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qWarning("Quipstow: cannot listen on %s: %s", qPrintable(m_socketPath), qPrintable(m_server->errorString()));
        return Outcome::primary;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64)
                        socket->disconnectFromServer();
                    return;
                }
                const QByteArray line = socket->readLine(64);
                if (line == kShow) {
                    emit showRequested();
                    socket->write(kShown);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return Outcome::primary;
}

bool SingleInstance::askRunningToShow(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The running copy may have taken the lock a moment ago and not be listening yet.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(kShow);
            socket.flush();
            while (!socket.canReadLine()
                   && socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {}
            return socket.readLine(64) == kShown;
        }
        QThread::msleep(100);
    }
    return false;
}
