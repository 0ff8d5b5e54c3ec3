/*
 * Turns the build's download and terms addresses into URLs and decides whether an address may be
 * opened: trusted() compares its host with those of the three download addresses. The privacy
 * address has no setting of its own; it is derived from the service's base address.
 */
#include "services/platform_downloads.h"

#include "services/sync_http_client.h"

#if !defined(QUIPSTOW_DOWNLOAD_URL) || !defined(QUIPSTOW_GOOGLE_PLAY_URL) || !defined(QUIPSTOW_APP_STORE_URL) \
    || !defined(QUIPSTOW_TERMS_URL)
#error "the download and terms addresses must be set by the build"
#endif

QUrl PlatformDownloads::website() { return QUrl(QStringLiteral(QUIPSTOW_DOWNLOAD_URL)); }
QUrl PlatformDownloads::googlePlay() { return QUrl(QStringLiteral(QUIPSTOW_GOOGLE_PLAY_URL)); }
QUrl PlatformDownloads::appStore() { return QUrl(QStringLiteral(QUIPSTOW_APP_STORE_URL)); }

QSet<QString> PlatformDownloads::trustedHosts()
{
    return {website().host(), googlePlay().host(), appStore().host()};
}

bool PlatformDownloads::trusted(const QUrl &address) { return trusted(address, trustedHosts()); }

bool PlatformDownloads::trusted(const QUrl &address, const QSet<QString> &hosts)
{
    if (!address.isValid() || address.scheme() != QLatin1String("https"))
        return false;
    if (!address.userInfo().isEmpty())
        return false;
    // An address that names no port gets 443 from this call and passes; one with port 8443 is
    // refused.
    if (address.port(443) != 443)
        return false;
    const QString host = address.host();
    return !host.isEmpty() && hosts.contains(host);
}

QUrl effectiveTermsUrl() { return QUrl(QStringLiteral(QUIPSTOW_TERMS_URL)); }

QUrl privacyPolicyUrl()
{
    QUrl url = serviceBaseUrl();
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // A base path of "/api" becomes "/api/privacy", and an empty one "/privacy".
    url.setPath(path + QStringLiteral("/privacy"));
    return url;
}
