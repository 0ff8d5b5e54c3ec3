/*
 * Runs gnome-keyring-daemon as a child process with its files below a home folder the caller
 * chooses. start() reports success only once the secrets name is registered on the session bus,
 * and restart() is a stop() and a start() with a wait between them.
 */
#include "support/session_keyring.h"

#include "support/app_driver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcessEnvironment>

namespace {
bool secretsServed()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}
}  // namespace

SessionKeyring::~SessionKeyring() { stop(); }

void SessionKeyring::stop()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
}

bool SessionKeyring::restart(const QString &home)
{
    stop();
    // If the old daemon's name were still on the bus, the check at the end of start() would pass
    // before the new daemon is ready.
    return AppDriver::waitUntil([] { return !secretsServed(); }) && start(home);
}

bool SessionKeyring::start(const QString &home)
{
    if (!QDBusConnection::sessionBus().isConnected())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    QDir().mkpath(home + "/runtime");
    m_daemon.setProcessEnvironment(env);
    m_daemon.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    if (!m_daemon.waitForStarted(5000))
        return false;
    // The password of the login keyring it makes, unlocked and the default collection.
    m_daemon.write("quipstow-test");
    // The daemon reads the password up to the end of its input, so the channel must be closed
    // before it can unlock.
    m_daemon.closeWriteChannel();
    return AppDriver::waitUntil(secretsServed, 10000);
}
