/*
 * Resolves the user's data, cache and temporary folders from Qt and the environment, afresh on
 * each call. appSupportDir() and privateTempDir() also create their folder through
 * makePrivateDir() and throw StorageError when that fails, while userCacheDir() only computes a
 * path.
 */
#include "foundation/app_paths.h"
#include "foundation/logging.h"

#include "foundation/app_error.h"
#include "foundation/file_system.h"
#include "foundation/phrase_storage.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

bool makePrivateDir(const QString &path)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        return false;
    // Runs for an existing folder too, and is needed after mkpath(), which leaves the mode to the
    // umask: 0755 becomes 0700.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString appSupportDir()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (path.isEmpty())
        throw StorageError(AppError::Reason::missing, QStringLiteral("the application-support folder is unknown"));
    if (!QDir(path).exists()) {
        if (!makePrivateDir(path))
            throw StorageError(errno, QStringLiteral("cannot create ") + path);
    } else if (!restrictToUser(path)) {
        // A folder left readable by others (0755) holds the user's phrases and files: tighten it.
        qCWarning(lcStorage, "cannot restrict %s to its owner", qPrintable(path));
    }
    return path;
}

QString userCacheDir()
{
    const QString env = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative value is ignored, and the default below is used as if the variable were unset.
    if (!env.isEmpty() && QDir::isAbsolutePath(env))
        return QDir::cleanPath(env);
    return QDir::homePath() + QStringLiteral("/.cache");
}

QString privateTempDir()
{
    const QString path = userCacheDir() + QStringLiteral("/Quipstow/tmp");
    if (!makePrivateDir(path))
        throw StorageError(errno, QStringLiteral("cannot create ") + path);
    return path;
}
