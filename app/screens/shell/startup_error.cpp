/*
 * Holds what the start-up error page shows and reports the user's decision through chosen().
 * Nothing here acts on that decision: moveFileAside() is a separate static step, and setProblem()
 * can show that it failed.
 */
#include "screens/shell/startup_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

StartupErrorState::StartupErrorState(QString fileName, QString detail, Reason reason, QObject *parent)
    : QObject(parent), m_fileName(std::move(fileName)), m_detail(std::move(detail)), m_reason(reason)
{
}

void StartupErrorState::setProblem(QString problem)
{
    if (problem == m_problem)
        return;
    m_problem = std::move(problem);
    emit problemChanged();
}

void StartupErrorState::moveAside()
{
    // A file that still reads fine must not be set aside, so the call does nothing for the other
    // reason.
    if (m_reason == Reason::unreadable)
        emit chosen(Choice::moveAside);
}

void StartupErrorState::retry()
{
    if (m_reason == Reason::notWritable)
        emit chosen(Choice::retry);
}

void StartupErrorState::quit() { emit chosen(Choice::quit); }

QString StartupErrorState::moveFileAside(const QString &folder, const QString &name, const QDateTime &now)
{
    const QString source = QDir(folder).filePath(name);
    // With T as the time stamp, the names tried are "name.corrupt-T", then "name.corrupt-T-2",
    // "name.corrupt-T-3" and so on.
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = QDir(folder).filePath(name + QStringLiteral(".corrupt-") + stamp);
    // Never replace an earlier copy moved aside in the same second.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target =
            QDir(folder).filePath(name + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n));
    // exists() follows links and is false for a broken one, hence the second test.
    if (!QFileInfo::exists(source) && !QFileInfo(source).isSymLink())
        return target;  // already gone: nothing to move
    return QFile::rename(source, target) ? target : QString();
}
