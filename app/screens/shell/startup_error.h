#pragma once

#include <QObject>
#include <QString>

// A start-up step failed on one of the program's files. The error page names the file. A file that
// cannot be read may be moved aside (to start with an empty one); a file that reads fine but cannot
// be saved (a full disk, a folder that is not writable) is never offered to be moved aside: the user
// frees space and tries again. Either way the user may quit. Until the user chooses, nothing
// touches the file.
class StartupErrorState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(Reason reason READ reason CONSTANT)
    // The file reads fine but cannot be saved.
    Q_PROPERTY(bool notWritable READ notWritable CONSTANT)
public:
    enum class Reason { unreadable, notWritable };
    Q_ENUM(Reason)
    enum class Choice { none, moveAside, retry, quit };
    Q_ENUM(Choice)

    StartupErrorState(QString fileName, QString detail, Reason reason = Reason::unreadable, QObject *parent = nullptr);

    const QString &fileName() const { return m_fileName; }
    const QString &detail() const { return m_detail; }
    Reason reason() const { return m_reason; }
    bool notWritable() const { return m_reason == Reason::notWritable; }
    // Set when moving the file aside failed.
    const QString &problem() const { return m_problem; }
    void setProblem(QString problem);

    // Offered only for a file that cannot be read.
    Q_INVOKABLE void moveAside();
    // Offered only for a file that cannot be saved.
    Q_INVOKABLE void retry();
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
    Reason m_reason;
    QString m_problem;
};
