#include "platform/share_staging.h"

#include "foundation/app_paths.h"
#include "foundation/file_system.h"
#include "platform/file_actions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <stdexcept>

namespace {
struct StageJobResult {
    QStringList paths;
    QString directory;
    QString error;
};

// "name.ext" -> "name (k).ext"; a leading dot does not start an extension.
QString numbered(const QString &name, int k)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(base).arg(k).arg(ext);
}

StageJobResult stageAll(QStringList paths, QHash<QString, QString> names, qint64 micros)
{
    StageJobResult out;
    QString parent;
    try {
        parent = privateTempDir() + QStringLiteral("/quipstow_share");
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
        return out;
    }
    if (!makePrivateDir(parent)) {
        out.error = QStringLiteral("cannot create %1").arg(parent);
        return out;
    }
    // A fresh folder named by the time; the next microsecond when that one exists already.
    QDir parentDir(parent);
    for (;; ++micros) {
        const QString name = QString::number(micros);
        if (parentDir.exists(name))
            continue;
        if (!parentDir.mkdir(name)) {
            out.error = QStringLiteral("cannot create %1/%2").arg(parent, name);
            return out;
        }
        out.directory = parent + QLatin1Char('/') + name;
        break;
    }
    QSet<QString> used;
    for (int i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        if (!names.contains(path)) {
            out.paths << path;
            continue;
        }
        const QString safe = ShareStage::safeName(names.value(path), QFileInfo(path).fileName());
        QString chosen = safe;
        for (int k = 2; used.contains(chosen.toLower()); ++k)
            chosen = numbered(safe, k);
        used.insert(chosen.toLower());
        const QString sub = out.directory + QLatin1Char('/') + QString::number(i);
        const QString target = sub + QLatin1Char('/') + chosen;
        if (!QDir().mkdir(sub) || !QFile::copy(path, target)) {
            out.error = QStringLiteral("cannot stage %1").arg(path);
            removeTreeNoFollow(out.directory);
            return out;
        }
        out.paths << target;
    }
    return out;
}
}  // namespace

QString ShareStage::safeName(const QString &name, const QString &fallback)
{
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    safe = safe.trimmed();
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return fallback;
    return safe;
}

QCoro::Task<ShareStage> ShareStage::prepare(QStringList paths, QHash<QString, QString> names,
                                            std::shared_ptr<Clock> clock)
{
    bool anyNamed = false;
    for (const QString &path : std::as_const(paths))
        anyNamed = anyNamed || names.contains(path);
    if (!anyNamed)
        co_return ShareStage{paths, {}};
    if (!clock)
        clock = Clock::system();
    QFuture<StageJobResult> job = QtConcurrent::run(stageAll, paths, names, clock->nowMicros());
    const StageJobResult result = co_await job;
    if (!result.error.isEmpty())
        throw std::runtime_error(result.error.toStdString());
    co_return ShareStage{result.paths, result.directory};
}

void ShareStage::cleanup() const
{
    if (!directory.isEmpty())
        removeTreeNoFollow(directory);
}
