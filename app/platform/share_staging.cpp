/*
 * Gives chosen files a display name for sharing by copying them into a fresh private folder, and
 * returns the list of paths to hand over. prepare() starts no work when none of the paths has a
 * name; otherwise it runs stageAll() on a pool thread and awaits it. stageAll() goes from one open
 * directory to the next, parent, stage, sub-folder, and brings a failure back as a stored
 * exception, which prepare() throws again. Once a stage has been returned, calling cleanup() is up
 * to the caller.
 */
#include "platform/share_staging.h"

#include "foundation/app_paths.h"
#include "foundation/file_system.h"
#include "platform/file_actions.h"
#include "platform/file_staging.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// A stage lives until the share folder is cleaned of entries older than this.
constexpr qint64 kStageMaxAgeMs = 24LL * 60 * 60 * 1000;

// What the worker brings back. When error is set, directory is empty and paths may hold a partial
// list that is not to be used.
struct StageJobResult {
    QStringList paths;
    QString directory;
    std::exception_ptr error;
};

// "name.ext" -> "name (k).ext"; a leading dot does not start an extension.
QString numbered(const QString &name, int k)
{
    // The last dot decides: "a.tar.gz" with k = 2 gives "a.tar (2).gz", and ".profile" gives
    // ".profile (2)".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(base).arg(k).arg(ext);
}

StageJobResult stageAll(QStringList paths, QHash<QString, QString> names, qint64 nowMs, qint64 micros)
{
    StageJobResult out;
    QString parent;
    try {
        parent = privateTempDir() + QStringLiteral("/quipstow_share");
        // Stages of earlier shares stay while the files may still be in use (pasted, attached,
        // opened); a day later they go.
        filestaging::cleanOld(parent, nowMs - kStageMaxAgeMs);
        const UniqueFd parentfd = filestaging::openStagingRoot(parent);
        // A fresh folder named by the time; the next microsecond when that one exists already.
        const QByteArray stageName = filestaging::makeFreshFolder(parentfd.get(), parent, {}, micros);
        out.directory = parent + QLatin1Char('/') + QString::fromLatin1(stageName);
        const UniqueFd stagefd = openDirectoryAt(parentfd.get(), stageName, Ownership::privateToUser);
        if (!stagefd.valid())
            throw AppError(AppError::Kind::storage, QStringLiteral("cannot open ") + out.directory);
        // Names are compared in lower case, so "A.txt" and "a.txt" collide here although each copy
        // has its own sub-folder.
        QSet<QString> used;
        for (int i = 0; i < paths.size(); ++i) {
            const QString &path = paths.at(i);
            // A file without a display name is shared from where it lies. Its index still counts:
            // with only the second of two files named, that copy goes to sub-folder "1".
            if (!names.contains(path)) {
                out.paths << path;
                continue;
            }
            const QString safe = ShareStage::safeName(names.value(path), QFileInfo(path).fileName());
            QString chosen = safe;
            // Each try starts from the cleaned name, so a third "a.txt" becomes "a (3).txt" and
            // not "a (2) (3).txt".
            for (int k = 2; used.contains(chosen.toLower()); ++k)
                chosen = numbered(safe, k);
            used.insert(chosen.toLower());
            const QByteArray sub = QByteArray::number(i);
            if (::mkdirat(stagefd.get(), sub.constData(), 0700) != 0)
                throw AppError(AppError::Kind::storage, QStringLiteral("cannot stage %1").arg(path));
            const UniqueFd subfd = openDirectoryAt(stagefd.get(), sub, Ownership::privateToUser);
            if (!subfd.valid())
                throw AppError(AppError::Kind::storage, QStringLiteral("cannot stage %1").arg(path));
            filestaging::copyInto(subfd.get(), QFile::encodeName(chosen), path);
            out.paths << out.directory + QLatin1Char('/') + QString::fromLatin1(sub) + QLatin1Char('/') + chosen;
        }
    } catch (...) {
        // The error is kept first, then the half-filled stage is removed. An empty directory means
        // that the failure came before a stage existed.
        out.error = std::current_exception();
        if (!out.directory.isEmpty())
            removeTreeNoFollow(out.directory);
        out.directory.clear();
    }
    return out;
}
}  // namespace

QString ShareStage::safeName(const QString &name, const QString &fallback)
{
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    safe = safe.trimmed();
    // Tested after trimming, so " .. " is caught too; "../x" has become ".._x" by now and passes.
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
    // The clock is read on the calling side and the worker gets plain numbers: milliseconds to
    // judge the age of old stages, microseconds to name the new one.
    QFuture<StageJobResult> job = QtConcurrent::run(stageAll, paths, names, clock->nowMs(), clock->nowMicros());
    const StageJobResult result = co_await job;
    if (result.error)
        std::rethrow_exception(result.error);
    co_return ShareStage{result.paths, result.directory};
}

void ShareStage::cleanup() const
{
    // With no stage the paths are the user's own files, and nothing may be deleted.
    if (!directory.isEmpty())
        removeTreeNoFollow(directory);
}
