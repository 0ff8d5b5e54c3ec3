#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// Keeps the program to one running copy per user data folder: the first copy holds a lock file
// in the application-support folder and listens on a local socket; a later copy asks it over
// that socket to show its window and then leaves.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome { primary, otherRunning, unguarded };

    // folder: where the lock file lives (the application-support folder, private to the user).
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening (primary), or finds another copy running. unguarded
    // when the lock cannot be taken for another reason: the program then runs without a guard.
    Outcome acquire();
    // Asks the running copy to bring its window to the front. False when it does not answer.
    bool askRunningToShow(int timeoutMs = 3000);

    QString socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // Another launch asked this copy to show its window.
    void showRequested();

private:
    QString m_folder;
    QString m_socketPath;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
