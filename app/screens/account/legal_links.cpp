/*
 * Supplies the agreement dialog's texts and opens the terms or the privacy policy. Both links go
 * through open(), which either shows a toast at once for an empty address or starts a detached
 * task that shows one if opening fails.
 */
#include "screens/account/legal_links.h"

#include "embedder/app_services.h"
#include "foundation/detached.h"
#include "l10n/account_email_strings.h"
#include "services/platform_downloads.h"
#include "widgets/open_link.h"
#include "widgets/toasts.h"

namespace {
constexpr int kMessageMs = 2000;
}

LegalLinks::LegalLinks(UrlLauncher *launcher, Toasts *toasts, QObject *parent)
    : QObject(parent), m_launcher(launcher), m_toasts(toasts)
{
}

QString LegalLinks::agreementTitle() const { return CnStrings::agreementTitle.text(); }
QString LegalLinks::agreeLabel() const { return CnStrings::agreementAgree.text(); }
QString LegalLinks::cancelLabel() const { return CnStrings::agreementCancel.text(); }

void LegalLinks::openTerms() { open(effectiveTermsUrl()); }

void LegalLinks::openPrivacy() { open(privacyPolicyUrl()); }

void LegalLinks::open(const QUrl &address)
{
    if (address.isEmpty()) {
        if (m_toasts)
            m_toasts->show(CnStrings::termsSoon.text(), kMessageMs);
        return;
    }
    QPointer<LegalLinks> self(this);
    // The lambda captures nothing and takes its values as parameters, because those are copied
    // into the coroutine's frame, while captures would die with the temporary lambda at the first
    // wait.
    launchDetached(
        [](QPointer<LegalLinks> self, UrlLauncher *launcher, QUrl address) -> QCoro::Task<> {
            QCoro::Task<bool> opening = openSecureLink(launcher, address);
            const bool opened = co_await opening;
            // The object may be destroyed during the wait, so self is tested before m_toasts is
            // read through it.
            if (!opened && self && self->m_toasts)
                self->m_toasts->show(::tr(QStringLiteral("无法打开链接，请稍后重试"),
                                          QStringLiteral("Cannot open link. Please try again.")),
                                     kMessageMs);
        }(self, m_launcher, address),
        QStringLiteral("opening a legal link"));
}
