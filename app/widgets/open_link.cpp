/*
 * Filters an address down to https with a host before the launcher sees it, and turns a thrown
 * launch failure into false.
 */
#include "widgets/open_link.h"

#include "embedder/services/url_launcher.h"

QCoro::Task<bool> openSecureLink(UrlLauncher *launcher, QUrl address)
{
    if (!launcher || !address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty())
        co_return false;
    try {
        QCoro::Task<bool> launching = launcher->launch(address);
        co_return co_await std::move(launching);
    } catch (const std::exception &) {
        co_return false;
    }
}
