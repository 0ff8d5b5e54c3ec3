#pragma once

#include <QProcess>
#include <QString>

// A gnome-keyring daemon on this test's own D-Bus session (tests/e2e/with-x.sh gives each test
// one), with an unlocked default collection: the program keeps its session token there. Ends the
// daemon when destroyed.
class SessionKeyring {
public:
    SessionKeyring() = default;
    ~SessionKeyring();
    SessionKeyring(const SessionKeyring &) = delete;
    SessionKeyring &operator=(const SessionKeyring &) = delete;

    // Starts the daemon with its files below home and waits until it serves secrets on the bus.
    bool start(const QString &home);
    // Ends the running daemon and starts an empty keyring below a new home: nothing an earlier
    // test stored (a session token) is found any more.
    bool restart(const QString &home);
    // What the daemon printed on its error output (for a failed start).
    QByteArray errorOutput() { return m_daemon.readAllStandardError(); }

private:
    void stop();

    QProcess m_daemon;
};
