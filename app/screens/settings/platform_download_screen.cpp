/*
 * Hands a download address to the browser, the clipboard or the share sheet, through the services
 * in m_deps. open() and shareAddress() start the coroutines openAddress() and share() detached and
 * return at once, while copyAddress() finishes within the call. The object can be deleted while a
 * coroutine waits, so both coroutines hold a QPointer to it and test that before calling
 * message().
 */
#include "screens/settings/platform_download_screen.h"

#include "embedder/services/share_sheet.h"
#include "foundation/detached.h"
#include "l10n/lang.h"
#include "services/platform_downloads.h"
#include "widgets/open_link.h"
#include "widgets/toasts.h"

#include <QPointer>

namespace {
constexpr int kMessageMs = 3000;
}  // namespace

PlatformDownloadScreenState::PlatformDownloadScreenState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
}

QString PlatformDownloadScreenState::website() const { return PlatformDownloads::website().toString(); }

// Without toasts the text is dropped silently.
void PlatformDownloadScreenState::message(const QString &text)
{
    if (m_deps.toasts)
        m_deps.toasts->show(text, kMessageMs);
}

// Only the two store names are compared; any other text, "website" included, opens the website.
void PlatformDownloadScreenState::open(const QString &which)
{
    QUrl address;
    if (which == QLatin1String("appStore"))
        address = PlatformDownloads::appStore();
    else if (which == QLatin1String("googlePlay"))
        address = PlatformDownloads::googlePlay();
    else
        address = PlatformDownloads::website();
    launchDetached(openAddress(address), QStringLiteral("opening a download address"));
}

// The address is taken by value, so the coroutine keeps its own copy after open() has returned.
QCoro::Task<> PlatformDownloadScreenState::openAddress(QUrl address)
{
    QPointer<PlatformDownloadScreenState> self(this);
    bool opened = false;
    // An address that is not trusted never reaches the browser.
    if (PlatformDownloads::trusted(address)) {
        QCoro::Task<bool> opening = openSecureLink(m_deps.launcher, address);
        opened = co_await std::move(opening);
    }
    // Still false when the check above refused the address, so both cases share this message.
    if (!opened && self)
        message(::tr(QStringLiteral("无法打开链接，请复制官网网址"),
                     QStringLiteral("Could not open link. Copy the website address instead.")));
}

void PlatformDownloadScreenState::copyAddress()
{
    // A missing writer is turned into an exception, so it ends in the same message as a writer
    // that throws.
    try {
        if (!m_deps.writeClipboard)
            throw std::runtime_error("no clipboard");
        m_deps.writeClipboard(website());
        message(::tr(QStringLiteral("网址已复制"), QStringLiteral("Website address copied")));
    } catch (const std::exception &) {
        message(::tr(QStringLiteral("复制失败，请重试"), QStringLiteral("Could not copy. Please try again.")));
    }
}

void PlatformDownloadScreenState::shareAddress(const QRectF &anchor)
{
    launchDetached(share(anchor), QStringLiteral("sharing the website address"));
}

QCoro::Task<> PlatformDownloadScreenState::share(QRectF anchor)
{
    QPointer<PlatformDownloadScreenState> self(this);
    bool failed = !m_deps.shareSheet;
    if (m_deps.shareSheet) {
        ShareRequest request;
        request.text = website();
        // A box without width or height, such as 0 x 0, leaves the request's anchor at its
        // default.
        if (!anchor.isEmpty())
            request.anchor = anchor;
        try {
            QCoro::Task<ShareResultStatus> sharing = m_deps.shareSheet->share(std::move(request));
            const ShareResultStatus status = co_await std::move(sharing);
            // Only `unavailable` counts as a failure; any other status ends without a message.
            failed = status == ShareResultStatus::unavailable;
        } catch (const std::exception &) {
            failed = true;
        }
    }
    if (failed && self)
        message(::tr(QStringLiteral("分享失败，请重试"), QStringLiteral("Could not share. Please try again.")));
}
