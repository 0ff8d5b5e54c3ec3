#include "support/session_keyring.h"

#include "support/app_driver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcessEnvironment>

SessionKeyring::~SessionKeyring()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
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
    m_daemon.closeWriteChannel();
    return AppDriver::waitUntil(
        [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets").value();
        },
        10000);
}
