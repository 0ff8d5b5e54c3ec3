/*
 * Reports which settings the program was compiled with. Preprocessor checks become boolean
 * constants, from which one function builds the diagnostic line and another finds required names
 * that were not given. The report prints both results to standard output and does not stop the
 * program when something is missing.
 */
#include "build_guard.h"

#include "services/sync_http_client.h"

#include <cstdio>

#ifndef QUIPSTOW_VERSION
#define QUIPSTOW_VERSION "1.2.5"
#endif
#ifndef QUIPSTOW_BUILD_NUMBER
#define QUIPSTOW_BUILD_NUMBER 125
#endif
#ifndef QUIPSTOW_BUILD_TARGET
#define QUIPSTOW_BUILD_TARGET "linux-release"
#endif
#ifndef QUIPSTOW_REQUIRED_BUILD_PARAMS
#define QUIPSTOW_REQUIRED_BUILD_PARAMS ""
#endif

namespace {
// The ## operator pastes the name unexpanded, so this works even when the name is itself a macro
// with a value. Only presence is recorded: a define set to 0 still counts as given.
#define QS_FLAG(name) static constexpr bool name##_given =
#ifdef GOOGLE_SERVER_CLIENT_ID
QS_FLAG(GOOGLE_SERVER_CLIENT_ID) true;
#else
QS_FLAG(GOOGLE_SERVER_CLIENT_ID) false;
#endif
#ifdef GOOGLE_IOS_CLIENT_ID
QS_FLAG(GOOGLE_IOS_CLIENT_ID) true;
#else
QS_FLAG(GOOGLE_IOS_CLIENT_ID) false;
#endif
#ifdef APPLE_SIGNIN_ENABLED
QS_FLAG(APPLE_SIGNIN_ENABLED) true;
#else
QS_FLAG(APPLE_SIGNIN_ENABLED) false;
#endif
#ifdef CN_EDITION
QS_FLAG(CN_EDITION) true;
#else
QS_FLAG(CN_EDITION) false;
#endif
#ifdef WX_APP_ID
QS_FLAG(WX_APP_ID) true;
#else
QS_FLAG(WX_APP_ID) false;
#endif
#undef QS_FLAG

// An unknown or differently cased name counts as not given, so a misspelt requirement is reported
// as missing.
bool presenceFlag(const QString &name)
{
    if (name == QLatin1String("GOOGLE_SERVER_CLIENT_ID"))
        return GOOGLE_SERVER_CLIENT_ID_given;
    if (name == QLatin1String("GOOGLE_IOS_CLIENT_ID"))
        return GOOGLE_IOS_CLIENT_ID_given;
    if (name == QLatin1String("APPLE_SIGNIN_ENABLED"))
        return APPLE_SIGNIN_ENABLED_given;
    if (name == QLatin1String("WX_APP_ID"))
        return WX_APP_ID_given;
    if (name == QLatin1String("CN_EDITION"))
        return CN_EDITION_given;
    return false;
}

const char *bit(bool b) { return b ? "1" : "0"; }
}  // namespace

QString buildConfigLine()
{
    // The nine values are filled in by one arg call, so a percent sign inside a value is not taken
    // for a placeholder. The version and target macros must be string literals, as QStringLiteral
    // requires.
    return QStringLiteral("[BuildGuard] BT1|t=%1|b=%2|v=%3|sync=%4|gsc=%5|gic=%6|apple=%7|cn=%8|wx=%9|END")
        .arg(QStringLiteral(QUIPSTOW_BUILD_TARGET), QString::number(QUIPSTOW_BUILD_NUMBER),
             QStringLiteral(QUIPSTOW_VERSION), serviceBaseUrl().host(),
             QLatin1String(bit(GOOGLE_SERVER_CLIENT_ID_given)), QLatin1String(bit(GOOGLE_IOS_CLIENT_ID_given)),
             QLatin1String(bit(APPLE_SIGNIN_ENABLED_given)), QLatin1String(bit(CN_EDITION_given)),
             QLatin1String(bit(WX_APP_ID_given)));
}

QStringList missingBuildParams(const QString &required)
{
    QStringList missing;
    for (const QString &entry : required.split(QLatin1Char(','))) {
        const QString name = entry.trimmed();
        // Empty entries from stray commas are skipped. With WX_APP_ID given, "WX_APP_ID, FOO,,"
        // yields just FOO; a missing name listed twice is reported twice.
        if (name.isEmpty() || presenceFlag(name))
            continue;
        missing << name;
    }
    return missing;
}

QStringList missingBuildParams() { return missingBuildParams(QStringLiteral(QUIPSTOW_REQUIRED_BUILD_PARAMS)); }

void reportBuildConfig()
{
    std::fprintf(stdout, "%s\n", buildConfigLine().toUtf8().constData());
    const QStringList missing = missingBuildParams();
    if (!missing.isEmpty()) {
        const QString line = QStringLiteral("[BuildGuard][ERROR] 本测试包缺少构建参数：")
            + missing.join(QStringLiteral(", "))
            + QStringLiteral("。登录入口等功能会缺失；请用 tools/build.sh 重新打包，不要手拼命令。");
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    }
    // Redirected output is usually buffered, so without the flush these lines could appear late or
    // be lost in a crash.
    std::fflush(stdout);
}
