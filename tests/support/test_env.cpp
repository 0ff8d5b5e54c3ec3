/*
 * Points four environment variables at subfolders of the object's own temporary folder and puts
 * the earlier values back on destruction, so code that looks up per-user folders in between lands
 * there.
 */
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>

namespace {
const char *const kVars[4] = {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "TMPDIR"};
const char *const kSubdirs[4] = {"data", "cache", "config", "tmp"};
}  // namespace

TestEnv::TestEnv()
{
    if (QCoreApplication::applicationName().isEmpty() || QCoreApplication::applicationName() != "Quipstow") {
        QCoreApplication::setApplicationName(QStringLiteral("Quipstow"));
        QCoreApplication::setOrganizationName(QString());
    }
    for (int i = 0; i < 4; ++i) {
        m_saved[i] = qgetenv(kVars[i]);
        const QString path = m_dir.path() + QLatin1Char('/') + QLatin1String(kSubdirs[i]);
        QDir().mkpath(path);
        qputenv(kVars[i], path.toUtf8());
    }
}

TestEnv::~TestEnv()
{
    for (int i = 0; i < 4; ++i) {
        // An unset variable was saved as a null array and one set to nothing as an empty, non-null
        // array, so the two are put back differently.
        if (m_saved[i].isNull())
            qunsetenv(kVars[i]);
        else
            qputenv(kVars[i], m_saved[i]);
    }
}

QString TestEnv::appDataDir() const { return m_dir.path() + QStringLiteral("/data/Quipstow"); }
QString TestEnv::cacheDir() const { return m_dir.path() + QStringLiteral("/cache"); }

QString TestEnv::fixture(const QString &name)
{
    return QStringLiteral(QUIPSTOW_FIXTURES_DIR) + QLatin1Char('/') + name;
}
