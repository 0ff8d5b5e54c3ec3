/*
 * Fetches the sign-in switch document, checks it and holds the result together with a flag telling
 * whether this run confirmed it. A call to refresh starts one detached run, or joins the one in
 * progress, and waits on the completion object both share. The run reads the cache first, then
 * fetches and parses; success replaces the switches, signals and rewrites the cache, while failure
 * writes a log line and withdraws the flag. The service may be destroyed during any wait, so code
 * that resumes checks a QPointer before touching members.
 */
#include "account/remote_sign_in_config.h"

#include "foundation/app_error.h"
#include "foundation/detached.h"
#include "foundation/file_storage.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "foundation/shared_completion.h"
#include "services/sync_http_client.h"

#include <QPointer>

using nlohmann::ordered_json;

namespace {

constexpr int kMaxRevisionLength = 128;

// Never returns, which lets fromJson dereference its iterators right after each check.
[[noreturn]] void invalid(const char *message)
{
    const QString text = QString::fromLatin1(message);
    throw AppError(AppError::Kind::format, text, text);
}

// Anything but the JSON boolean true counts as off without an error: a missing key, null, 1 or
// "true".
bool isTrue(const ordered_json &json, const char *key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

// An edition switch: an object whose entry is the JSON value true.
bool editionOn(const ordered_json &json, const char *key, const char *edition)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_object() && isTrue(*it, edition);
}

// The first matching type wins. An AppError of another kind than format falls through to the
// general "Exception", as does any unknown type.
QString kindOf(const std::exception &failure)
{
    if (const auto *fetch = dynamic_cast<const SignInConfigFetchError *>(&failure))
        return fetch->kind;
    if (const auto *http = dynamic_cast<const HttpError *>(&failure))
        return http->failure == HttpError::Failure::timeout ? QStringLiteral("TimeoutException")
                                                           : QStringLiteral("SocketException");
    if (const auto *app = dynamic_cast<const AppError *>(&failure); app && app->kind() == AppError::Kind::format)
        return QStringLiteral("FormatException");
    return QStringLiteral("Exception");
}

// Every failure leaves as an exception, which runRefresh turns into the log line. The result is
// only known to be a JSON object; its fields are checked later by fromJson.
QCoro::Task<ordered_json> fetchDocument()
{
    std::unique_ptr<SyncHttpClient> client = newSyncHttpClient();
    QNetworkRequest request(serviceUrl(QStringLiteral("/app/membership-config")));
    HttpLimits limits;
    limits.openTimeoutMs = RemoteSignInConfigService::kTimeoutMs;
    limits.headTimeoutMs = RemoteSignInConfigService::kTimeoutMs;
    limits.bodyTimeoutMs = 0;
    limits.inactivityTimeoutMs = RemoteSignInConfigService::kTimeoutMs;
    limits.maxBodyBytes = RemoteSignInConfigService::kMaxBytes;
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = sendHttpRequest(client.get(), request, "GET", QByteArray(), limits);
        response = co_await sending;
    } catch (...) {
        // The client is closed on this path too, before the error goes on to the caller.
        client->close();
        throw;
    }
    client->close();
    // The status is judged before the body, so an oversized error page is logged as an HTTP
    // failure, not as a format failure.
    if (response.status != 200)
        throw SignInConfigFetchError(QStringLiteral("HttpException"), QStringLiteral("Membership config unavailable"));
    if (response.bodyTooLarge)
        throw SignInConfigFetchError(QStringLiteral("FormatException"), QStringLiteral("Config too large"));
    ordered_json json = jsonreading::parse(response.body);
    if (!json.is_object())
        throw SignInConfigFetchError(QStringLiteral("FormatException"), QStringLiteral("Config is not an object"));
    co_return json;
}

}  // namespace

RemoteSignInConfig RemoteSignInConfig::fromJson(const ordered_json &json)
{
    // The number must be stored as an integer: 1 passes, while 1.0, "1" and 2 are refused.
    const auto schema = json.find("schema_version");
    if (schema == json.end() || !schema->is_number_integer() || schema->get<qint64>() != 1)
        invalid("Unsupported membership schema");
    const auto revision = json.find("revision");
    if (revision == json.end() || !revision->is_string())
        invalid("Invalid membership configuration");
    RemoteSignInConfig config;
    config.revision = jsonreading::text(*revision);
    // Blankness is tested on a trimmed copy, but the length limit applies to the text as received,
    // counted in UTF-16 units. The revision is kept with its outer spaces.
    if (config.revision.trimmed().isEmpty() || config.revision.size() > kMaxRevisionLength)
        invalid("Invalid membership configuration");
    config.googleLoginWebReadyCn = editionOn(json, "google_login_web_ready", "cn");
    config.googleLoginWebReadyGlobal = editionOn(json, "google_login_web_ready", "global");
    config.googleLoginSdkReady = isTrue(json, "google_login_sdk_ready");
    config.appleLoginReady = isTrue(json, "apple_login_ready");
    config.appleWebReadyCn = editionOn(json, "apple_web_ready", "cn");
    config.appleWebReadyGlobal = editionOn(json, "apple_web_ready", "global");
    return config;
}

ordered_json RemoteSignInConfig::toJson() const
{
    // The schema number and revision are always written because fromJson refuses a cache without
    // them. A switch left out reads back as off, so a round trip gives an equal config.
    ordered_json json = ordered_json::object();
    json["schema_version"] = 1;
    json["revision"] = jsonreading::utf8(revision);
    // One edition being on writes both entries: cn off and global on gives {"cn": false, "global":
    // true}.
    if (googleLoginWebReadyCn || googleLoginWebReadyGlobal)
        json["google_login_web_ready"] = {{"cn", googleLoginWebReadyCn}, {"global", googleLoginWebReadyGlobal}};
    if (googleLoginSdkReady)
        json["google_login_sdk_ready"] = true;
    if (appleLoginReady)
        json["apple_login_ready"] = true;
    if (appleWebReadyCn || appleWebReadyGlobal)
        json["apple_web_ready"] = {{"cn", appleWebReadyCn}, {"global", appleWebReadyGlobal}};
    return json;
}

RemoteSignInConfigService::RemoteSignInConfigService(Functions functions, QObject *parent)
    : QObject(parent), m_functions(std::move(functions))
{
    // runRefresh uses the clock without a null check when a fetch fails, so one must be set here.
    if (!m_functions.clock)
        m_functions.clock = Clock::system();
}

RemoteSignInConfigService::~RemoteSignInConfigService() = default;

RemoteSignInConfigService::Functions RemoteSignInConfigService::production()
{
    Functions functions;
    // The lambdas share ownership of the two files, so these live as long as any copy of the
    // returned functions.
    auto cache = std::make_shared<FileStorage>(QStringLiteral("membership_config.json"));
    auto log = std::make_shared<FileStorage>(QStringLiteral("membership_config_fetch.log"));
    functions.fetch = fetchDocument;
    functions.readCache = [cache] { return cache->read(); };
    functions.writeCache = [cache](QString text) { return cache->write(std::move(text)); };
    // This lambda is itself a coroutine and reaches its capture through the closure. Whoever calls
    // it must keep the function object alive until the task ends; runRefresh does so with its
    // local copy.
    functions.logFailure = [log](QString line) -> QCoro::Task<> {
        qCInfo(lcNetwork, "[RemoteSignInConfigService] %s", qPrintable(line));
        QCoro::Task<> writing = log->write(line);
        co_await writing;
    };
    return functions;
}

// A reply with status 404, for example, ends in "HttpException: Membership config unavailable".
QString RemoteSignInConfigService::failureLine(const QDateTime &now, const std::exception &failure)
{
    return now.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral(" membership-config fetch failed: ") + kindOf(failure) + QStringLiteral(": ") +
           QString::fromUtf8(failure.what());
}

QCoro::Task<> RemoteSignInConfigService::refresh()
{
    // A finished completion is replaced, not reused, so a later call fetches again. It is stored
    // before the run starts, so that a call made meanwhile finds it and joins.
    if (!m_refreshing || m_refreshing->isFinished()) {
        m_refreshing = std::make_shared<SharedCompletion>();
        launchDetached(runRefresh(m_refreshing), QStringLiteral("sign-in switches refresh"));
    }
    QCoro::Task<> waiting = SharedCompletion::waitQuietly(m_refreshing);
    co_await waiting;
}

QCoro::Task<> RemoteSignInConfigService::retryOnceIfUnverified()
{
    if (m_retryUsed || !m_functions.fetch)
        co_return;
    // Set before the first wait, so a second call arriving during it returns at once. A service
    // without a fetch function returns earlier and does not use up its retry.
    m_retryUsed = true;
    QPointer<RemoteSignInConfigService> self(this);
    if (m_refreshing && !m_refreshing->isFinished()) {
        QCoro::Task<> waiting = SharedCompletion::waitQuietly(m_refreshing);
        co_await waiting;
    }
    // The refresh just awaited may have succeeded, or the service may be gone; either way no retry
    // is made. If no refresh was ever started, this one is the first.
    if (self && !self->m_verified) {
        QCoro::Task<> again = self->refresh();
        co_await again;
    }
}

QCoro::Task<> RemoteSignInConfigService::readCacheOnce()
{
    if (m_cacheRead)
        co_return;
    // Marked before the read is awaited and kept after a failure, so the file is read at most once
    // per service.
    m_cacheRead = true;
    if (!m_functions.readCache)
        co_return;
    QPointer<RemoteSignInConfigService> self(this);
    try {
        QCoro::Task<std::optional<QString>> reading = m_functions.readCache();
        const std::optional<QString> text = co_await reading;
        if (!text || !self)
            co_return;
        const ordered_json json = jsonreading::parse(text->toUtf8());
        if (!json.is_object())
            co_return;
        // fromJson throws before the assignment takes place, so a bad cache cannot leave half-read
        // switches. The verified flag is deliberately untouched here.
        self->m_config = RemoteSignInConfig::fromJson(json);
        Q_EMIT self->changed();
    } catch (const std::exception &) {
        // A missing or unreadable cache leaves the built-in switches.
    }
}

QCoro::Task<> RemoteSignInConfigService::runRefresh(std::shared_ptr<SharedCompletion> done)
{
    QPointer<RemoteSignInConfigService> self(this);
    // A copy in the coroutine's own frame keeps the functions usable for writing and logging after
    // the service is destroyed.
    const Functions functions = m_functions;
    // The cache must be finished before the fetch begins; read later, it could overwrite newly
    // fetched switches with older ones.
    QCoro::Task<> readingCache = readCacheOnce();
    co_await readingCache;
    if (self && functions.fetch) {
        // C++ forbids co_await inside a catch handler, so the handler only stores the line and the
        // logging happens after it.
        std::optional<QString> failure;
        std::optional<RemoteSignInConfig> fetched;
        try {
            QCoro::Task<ordered_json> fetching = functions.fetch();
            const ordered_json json = co_await fetching;
            fetched = RemoteSignInConfig::fromJson(json);
        } catch (const std::exception &e) {
            failure = failureLine(functions.clock->now(), e);
        }
        if (fetched && self) {
            // Switches and flag are both set before the signal, so that a slot reading the visible
            // entries sees them in agreement.
            self->m_config = *fetched;
            self->m_verified = true;
            Q_EMIT self->changed();
            // Caching comes after the signal, so listeners need not wait for the disk. A failed
            // write costs only the cached copy; the switches stay verified.
            if (functions.writeCache) {
                try {
                    QCoro::Task<> writing =
                        functions.writeCache(QString::fromStdString(fetched->toJson().dump()));
                    co_await writing;
                } catch (const std::exception &e) {
                    qCWarning(lcStorage, "the sign-in switches could not be cached: %s", e.what());
                }
            }
        } else if (failure) {
            if (functions.logFailure) {
                try {
                    QCoro::Task<> logging = functions.logFailure(*failure);
                    co_await logging;
                } catch (const std::exception &) {
                    // The log is a courtesy; its failure changes nothing.
                }
            }
            // Only a change from verified to unverified is signalled. The switches keep their
            // values, but the entries disappear because their getters require the flag.
            if (self && self->m_verified) {
                self->m_verified = false;
                Q_EMIT self->changed();
            }
        }
    }
    // Releases everyone waiting in refresh, after success, failure or loss of the service alike. A
    // path that skipped this would leave them waiting and make later calls join a dead run.
    done->finish();
}
