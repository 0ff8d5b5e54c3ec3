#pragma once

#include <QObject>
#include <QString>

// A start-up step could not read one of the program's files. The error page names the file and
// lets the user move it aside (and start with an empty one) or quit. Until the user chooses,
// nothing touches the file.
class StartupErrorState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
public:
    enum class Choice { none, moveAside, quit };

    StartupErrorState(QString fileName, QString detail, QObject *parent = nullptr);

    const QString &fileName() const { return m_fileName; }
    const QString &detail() const { return m_detail; }
    // Set when moving the file aside failed.
    const QString &problem() const { return m_problem; }
    void setProblem(QString problem);

    Q_INVOKABLE void moveAside();
    Q_INVOKABLE void quit();

    // Renames "<folder>/<name>" to "<name>.corrupt-<time>" in the same folder. Returns the new
    // path, or an empty text when the rename failed (the file is then left as it was).
    static QString moveFileAside(const QString &folder, const QString &name, const QDateTime &now);

Q_SIGNALS:
    void chosen(StartupErrorState::Choice choice);
    void problemChanged();

private:
    QString m_fileName;
    QString m_detail;
    QString m_problem;
};
