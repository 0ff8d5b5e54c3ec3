/*
 * Backs the About page with a version tile, owned as a child object, and two link openers that
 * both go through openLink as detached tasks. Outcomes the user must know of end up in message,
 * which does nothing without a toast host.
 */
#include "screens/settings/about_screen.h"

#include "foundation/detached.h"
#include "l10n/account_email_strings.h"
#include "l10n/lang.h"
#include "services/platform_downloads.h"
#include "widgets/open_link.h"
#include "widgets/toasts.h"

#include <QPointer>

namespace {
constexpr int kMessageMs = 3000;
}  // namespace

AboutScreenState::AboutScreenState(AppUpdateService *updates, UrlLauncher *launcher, Toasts *toasts, QObject *parent)
    : QObject(parent), m_versionTile(new AppVersionTileState(updates, this)), m_launcher(launcher), m_toasts(toasts)
{
}

void AboutScreenState::message(const QString &text)
{
    if (m_toasts)
        m_toasts->show(text, kMessageMs);
}

void AboutScreenState::openTerms()
{
    launchDetached(openLink(effectiveTermsUrl(),
                            ::tr(QStringLiteral("无法打开使用条款"), QStringLiteral("Cannot open the terms of use"))),
                   QStringLiteral("opening the terms of use"));
}

void AboutScreenState::openPrivacy()
{
    launchDetached(openLink(privacyPolicyUrl(),
                            ::tr(QStringLiteral("无法打开隐私政策"), QStringLiteral("Cannot open the privacy policy"))),
                   QStringLiteral("opening the privacy policy"));
}

QCoro::Task<> AboutScreenState::openLink(QUrl address, QString failureText)
{
    // Covers both pages: an empty privacy address gives the same note as an empty terms address.
    if (address.isEmpty()) {
        message(CnStrings::termsSoon.text());
        co_return;
    }
    // The page may be closed while the browser opens; the failure text is then dropped, since
    // message needs this object.
    QPointer<AboutScreenState> self(this);
    QCoro::Task<bool> opening = openSecureLink(m_launcher, address);
    const bool opened = co_await std::move(opening);
    if (!opened && self)
        message(failureText);
}
