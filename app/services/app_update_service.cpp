/*
 * Finds out whether a newer version of the program exists and where its page is, and remembers the
 * answer between runs. check() loads the stored state, applies the cached entry and, when the last
 * check is old enough, fetches a new document and keeps the part for this platform. Cached and
 * fetched entries both go through apply(), which sets or clears the version and its address
 * together. openStore() opens that address and records the version as seen, which
 * hasUnreadUpdate() compares with the latest one. Both coroutines hold a QPointer to the service,
 * since it may be destroyed while they wait.
 */
#include "services/app_update_service.h"
#include "foundation/logging.h"

#include "embedder/services/url_launcher.h"
#include "foundation/app_error.h"
#include "foundation/file_storage.h"
#include "foundation/json_reading.h"
#include "services/sync_http_client.h"

#include <QDesktopServices>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

using Json = nlohmann::ordered_json;

namespace {

// Clears the busy flag on every way out of check(), early return and exception included. The flag
// is a member of the owner, so it is written only while the owner still exists.
struct BusyGuard {
    QPointer<AppUpdateService> owner;
    bool *flag;
    ~BusyGuard()
    {
        if (owner)
            *flag = false;
    }
};

// Compares two runs of ASCII digits as whole numbers of any length.
int compareDigits(QStringView a, QStringView b)
{
    // The last digit stays, so "000" becomes "0" and not an empty run.
    while (a.size() > 1 && a.front() == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0'))
        b = b.mid(1);
    // Without leading zeros the longer run is the larger number: "10" beats "9", which a plain
    // text comparison would get wrong.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

std::unique_ptr<AppUpdateService> AppUpdateService::createDefault(UrlLauncher *launcher, QObject *parent)
{
    // The outer lambda is no coroutine: it reads its capture during the call and hands back a
    // task. The inner one captures nothing and takes the address as a parameter, so its task does
    // not depend on the lambda object. The launcher is held as a plain pointer and must outlive
    // its use here.
    OpenUrl open = [launcher](QUrl url) -> QCoro::Task<bool> {
        if (launcher)
            return launcher->launch(url);
        return [](QUrl u) -> QCoro::Task<bool> { co_return QDesktopServices::openUrl(u); }(url);
    };
    return std::make_unique<AppUpdateService>(std::make_shared<FileStorage>(QStringLiteral("app-update.json")),
                                              Clock::system(), &AppUpdateService::fetchLatestVersionDocument,
                                              std::move(open), parent);
}

AppUpdateService::AppUpdateService(std::shared_ptr<PhraseStorage> storage, std::shared_ptr<Clock> clock,
                                   FetchLatest fetch, OpenUrl open, QObject *parent)
    : QObject(parent), m_storage(std::move(storage)), m_clock(std::move(clock)), m_fetchLatest(std::move(fetch)),
      m_open(std::move(open))
{
}

bool AppUpdateService::hasUnreadUpdate() const
{
    if (!m_latestVersion || !m_url)
        return false;
    const auto seen = m_state.find("seen");
    // A missing or non-text "seen" counts as unread, and so does any version other than the one
    // last opened.
    return seen == m_state.end() || !seen->is_string()
        || QString::fromStdString(seen->get<std::string>()) != *m_latestVersion;
}

bool AppUpdateService::isNewer(const QString &version) { return isNewer(version, appVersion()); }

bool AppUpdateService::isNewer(const QString &version, const QString &builtIn)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+(?:\\+[0-9]+)?$"));
    if (!shape.match(version).hasMatch() || !shape.match(builtIn).hasMatch())
        return false;
    // The part after "+" takes no part in the comparison, so "1.3.0+7" is not newer than "1.3.0".
    const QStringList given = version.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.'));
    const QStringList mine = builtIn.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.'));
    // The first differing part decides: for 1.10.0 against 1.9.3 the first parts are equal and 10
    // beats 9, so the last part is not looked at.
    for (int i = 0; i < 3; ++i) {
        const int c = compareDigits(given[i], mine[i]);
        if (c != 0)
            return c > 0;
    }
    return false;
}

void AppUpdateService::apply(const Json &entry)
{
    // Cleared first, so that a rejected entry leaves no earlier version or address behind.
    m_latestVersion.reset();
    m_url.reset();
    const auto version = entry.find("version");
    const auto address = entry.find("url");
    if (version == entry.end() || !version->is_string() || address == entry.end() || !address->is_string())
        return;
    const QString text = QString::fromStdString(version->get<std::string>());
    const QUrl url(QString::fromStdString(address->get<std::string>()), QUrl::StrictMode);
    // The version is compared again each time, so a cached entry stops being offered once the
    // program itself has reached that version.
    if (!isNewer(text) || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return;
    m_latestVersion = text;
    m_url = url;
}

QCoro::Task<> AppUpdateService::loadState()
{
    try {
        const std::optional<QString> text = co_await m_storage->read();
        Json parsed = jsonreading::parse(text.value_or(QStringLiteral("{}")).toStdString());
        const auto platform = parsed.is_object() ? parsed.find("platform") : parsed.end();
        // State is taken only if it was written for this platform; otherwise m_state stays as it
        // was. A missing file reads as "{}" and ends here too.
        if (platform != parsed.end() && platform->is_string()
            && QString::fromStdString(platform->get<std::string>()) == appPlatformKey())
            m_state = std::move(parsed);
    } catch (const std::exception &) {
        // An unreadable state counts as none; the next write replaces it.
    }
}

QCoro::Task<> AppUpdateService::writeState()
{
    const QString text = QString::fromStdString(m_state.dump());
    co_await m_storage->write(text);
}

QCoro::Task<> AppUpdateService::check()
{
    // A second call during a running check returns at once, without waiting for the first.
    if (m_checking)
        co_return;
    m_checking = true;
    QPointer<AppUpdateService> self(this);
    BusyGuard guard{self, &m_checking};
    try {
        co_await loadState();
        if (!self)
            co_return;
        const auto entry = m_state.find("entry");
        if (entry != m_state.end() && entry->is_object())
            apply(*entry);
        // Listeners get the cached answer before any request is made.
        emit changed();

        const qint64 now = m_clock->nowMs();
        const auto checkedAt = m_state.find("checkedAt");
        if (checkedAt != m_state.end() && checkedAt->is_number_integer()) {
            const qint64 then = checkedAt->get<qint64>();
            // A stored time in the future, as after the clock was set back, does not hold up the
            // check.
            if (now >= then && now - then < kCheckIntervalMs)
                co_return;
        }
        // The time is stored before the request, so a failed request also counts and is not
        // repeated until the interval has passed.
        m_state["checkedAt"] = now;
        m_state["platform"] = appPlatformKey().toStdString();
        co_await writeState();
        if (!self)
            co_return;

        const Json answer = co_await m_fetchLatest();
        if (!self)
            co_return;
        const auto mine = answer.is_object() ? answer.find(appPlatformKey().toStdString()) : answer.end();
        // An answer without an object for this platform leaves the cached entry in force.
        if (mine == answer.end() || !mine->is_object())
            co_return;
        // The entry is stored as received, even if apply() turns it down; it is judged anew when
        // next loaded.
        m_state["entry"] = *mine;
        apply(*mine);
        co_await writeState();
        if (!self)
            co_return;
        emit changed();
    } catch (const std::exception &e) {
        qCInfo(lcNetwork, "Update check failed: %s", e.what());
    }
}

QCoro::Task<> AppUpdateService::openStore()
{
    if (!m_url || !m_latestVersion)
        co_return;
    QPointer<AppUpdateService> self(this);
    // Copies, because a check that runs while the page opens may replace or clear the members.
    const QUrl url = *m_url;
    const QString version = *m_latestVersion;
    try {
        const bool opened = co_await m_open(url);
        if (!self || !opened)
            co_return;
        // Records the version that was opened: if a newer one arrived meanwhile, that one stays
        // unread.
        m_state["seen"] = version.toStdString();
        emit changed();
        co_await writeState();
    } catch (const std::exception &e) {
        qCInfo(lcNetwork, "Opening the update page failed: %s", e.what());
    }
}

QCoro::Task<Json> AppUpdateService::fetchLatestVersionDocument()
{
    std::unique_ptr<SyncHttpClient> client = newSyncHttpClient();
    QNetworkRequest request(serviceUrl(QStringLiteral("/app/latest-version")));
    HttpLimits limits;
    limits.headTimeoutMs = 8000;  // 3 s to connect, then 5 s for the head
    limits.bodyTimeoutMs = 5000;
    limits.inactivityTimeoutMs = 5000;
    // A UTF-8 character takes at most three bytes per UTF-16 unit, so anything longer is too long.
    limits.maxBodyBytes = kMaxBodyChars * 3;
    const QByteArray verb("GET");
    const QByteArray body;
    const HttpResponse response = co_await sendHttpRequest(client.get(), request, verb, body, limits);
    client->close();
    // An empty object has no entry for the platform, so check() keeps what it had.
    if (response.status != 200 || response.bodyTooLarge)
        co_return Json::object();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(response.body);
    if (decoder.hasError())
        throw AppError(AppError::Kind::format, QStringLiteral("the version document is not valid UTF-8"));
    // The byte limit alone lets through up to 196,608 bytes: a plain ASCII body of 100,000 bytes
    // passes it and is turned down here.
    if (text.size() > kMaxBodyChars)
        co_return Json::object();
    Json parsed = jsonreading::parse(text.toStdString());
    if (!parsed.is_object())
        co_return Json::object();
    co_return parsed;
}
