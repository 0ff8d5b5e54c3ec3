/*
 * Derives the version row's state on demand from the update service and the current language,
 * caching nothing. The hint, the dot and the tap all depend on hasUpdate(), so a missing service
 * turns them all off.
 */
#include "app_version_tile.h"

#include "foundation/detached.h"
#include "l10n/lang.h"
#include "services/app_update_service.h"
#include "services/sync_http_client.h"

AppVersionTileState::AppVersionTileState(AppUpdateService *service, QObject *parent)
    : QObject(parent), m_service(service)
{
    if (m_service)
        connect(m_service, &AppUpdateService::changed, this, &AppVersionTileState::changed);
    // The hint's wording depends on the language, so a language switch must also make bindings
    // read it again.
    connect(&Lang::instance(), &Lang::currentChanged, this, &AppVersionTileState::changed);
}

QString AppVersionTileState::version() const { return appVersion(); }

bool AppVersionTileState::hasUpdate() const
{
    // The service keeps a version only when it is newer than this build and has a usable address.
    return m_service && m_service->latestVersion() && m_service->url();
}

QString AppVersionTileState::updateHint() const
{
    if (!hasUpdate())
        return {};
    // hasUpdate() has already established that there is a version to dereference.
    return ::tr(QStringLiteral("有新版本 "), QStringLiteral("New version ")) + *m_service->latestVersion();
}

bool AppVersionTileState::showDot() const { return hasUpdate() && m_service->hasUnreadUpdate(); }

void AppVersionTileState::tap()
{
    if (!hasUpdate())
        return;
    launchDetached(m_service->openStore(), QStringLiteral("open store"));
}
