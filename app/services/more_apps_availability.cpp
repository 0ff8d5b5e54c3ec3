/*
 * Answers whether the "more apps" page can be reached, so that callers of ready() seldom wait for
 * the network. ready() first waits for the stored results to load, then uses a result that is
 * recent enough, joins a probe already running for the address or starts one through runCheck().
 * check() runs the probe, keeps the answer in m_results and writes the whole cache out. A failed
 * probe is an answer of false, not an error. The load and the probes run detached, and their
 * callers wait on shared futures.
 */
#include "services/more_apps_availability.h"
#include "foundation/logging.h"

#include "foundation/app_error.h"
#include "foundation/detached.h"
#include "foundation/file_storage.h"
#include "foundation/json_reading.h"
#include "l10n/lang.h"
#include "services/sync_http_client.h"

#include <QPointer>
#include <QPromise>
#include <QUrlQuery>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#ifndef QUIPSTOW_MORE_APPS_URL
#error "QUIPSTOW_MORE_APPS_URL must be set by the build"
#endif

using Json = nlohmann::ordered_json;

namespace {
// The range of instants a date can hold (milliseconds either side of the epoch).
constexpr qint64 kMaxDateMs = 8'640'000'000'000'000LL;
}  // namespace

std::unique_ptr<MoreAppsAvailability> MoreAppsAvailability::createDefault(QObject *parent)
{
    return std::make_unique<MoreAppsAvailability>(
        std::make_shared<FileStorage>(QStringLiteral("more_apps_availability_v1.json")), Clock::system(),
        &MoreAppsAvailability::head, parent);
}

MoreAppsAvailability::MoreAppsAvailability(std::shared_ptr<PhraseStorage> storage, std::shared_ptr<Clock> clock,
                                           Probe probe, QObject *parent)
    : QObject(parent), m_storage(std::move(storage)), m_clock(std::move(clock)), m_probe(std::move(probe))
{
}

QUrl MoreAppsAvailability::moreAppsUri()
{
    QUrl url(QStringLiteral(QUIPSTOW_MORE_APPS_URL));
#ifdef QUIPSTOW_TEST_HOOKS
    // A test build pointed at the loopback service asks it instead.
    if (!qEnvironmentVariableIsEmpty("QUIPSTOW_SERVICE_URL"))
        url = serviceUrl(QStringLiteral("/apps"));
#endif
    url.setScheme(QStringLiteral("https"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("from"), QStringLiteral("linux"));
    query.addQueryItem(QStringLiteral("lang"), Lang::isZh() ? QStringLiteral("zh") : QStringLiteral("en"));
    // Replaces any query the address had. The language is part of the address and so of the cache
    // key: the Chinese and the English page are probed and remembered separately.
    url.setQuery(query);
    return url;
}

QCoro::Task<> MoreAppsAvailability::load()
{
    try {
        const std::optional<QString> text = co_await m_storage->read();
        if (!text)
            co_return;
        const Json data = jsonreading::parse(text->toStdString());
        if (!data.is_object())
            throw AppError(AppError::Kind::format, QStringLiteral("not an object"));
        // Collected apart from m_results, which is replaced only after every entry has passed.
        QHash<QString, Result> results;
        for (const auto &[key, value] : data.items()) {
            if (!value.is_object())
                throw AppError(AppError::Kind::format, QStringLiteral("entry not an object"));
            const auto checked = value.find("checked");
            const auto ready = value.find("ready");
            if (checked == value.end() || !checked->is_number_integer() || ready == value.end() || !ready->is_boolean())
                throw AppError(AppError::Kind::format, QStringLiteral("entry malformed"));
            const qint64 ms = checked->get<qint64>();
            // The bound also keeps the age worked out in ready() far from overflowing.
            if (ms < -kMaxDateMs || ms > kMaxDateMs)
                throw AppError(AppError::Kind::format, QStringLiteral("date out of range"));
            results.insert(QString::fromStdString(key), Result{ms, ready->get<bool>()});
        }
        m_results = std::move(results);
    } catch (const std::exception &) {
        m_results.clear();  // a partly read file is dropped whole
    }
}

QCoro::Task<bool> MoreAppsAvailability::ready(QUrl address)
{
    // The first call starts the load; later calls wait on the same future, so the file is read
    // once per object.
    if (!m_loading) {
        auto loaded = std::make_shared<QPromise<void>>();
        loaded->start();
        m_loading = loaded->future();
        // The coroutine outlives this local lambda, so it captures nothing and gets all it needs
        // as parameters, which are kept in its own frame.
        const auto finishLoad = [](QPointer<MoreAppsAvailability> self,
                                   std::shared_ptr<QPromise<void>> done) -> QCoro::Task<> {
            if (self)
                co_await self->load();
            // Reached even when the object is gone, so that callers waiting for the load go on.
            done->finish();
        };
        launchDetached(finishLoad(QPointer<MoreAppsAvailability>(this), loaded), QStringLiteral("more apps cache"));
    }
    QPointer<MoreAppsAvailability> self(this);
    // A copy, because the member may be destroyed during the wait.
    const QFuture<void> loading = *m_loading;
    co_await loading;
    if (!self)
        co_return false;

    const QString key = address.toString();
    if (const auto cached = m_results.constFind(key); cached != m_results.cend()) {
        const qint64 age = m_clock->nowMs() - cached->checked;
        // A negative age means the clock was set back; the result is then probed again. An answer
        // of false is reused just like one of true.
        if (age >= 0 && age < kCacheMs)
            co_return cached->ready;
    }
    QFuture<bool> running;
    if (const auto existing = m_inflight.constFind(key); existing != m_inflight.cend()) {
        running = *existing;
    } else {
        auto done = std::make_shared<QPromise<bool>>();
        done->start();
        running = done->future();
        // Entered before the launch: a probe that ends without waiting removes its entry during
        // the launch, and entering it afterwards would leave a finished future there for good.
        m_inflight.insert(key, running);
        launchDetached(runCheck(address, done), QStringLiteral("more apps probe"));
    }
    const bool answer = co_await running;
    co_return answer;
}

QCoro::Task<> MoreAppsAvailability::runCheck(QUrl address, std::shared_ptr<QPromise<bool>> done)
{
    QPointer<MoreAppsAvailability> self(this);
    bool answer = false;
    try {
        answer = co_await check(address);
    } catch (const std::exception &) {
        answer = false;
    }
    // Removed before the future finishes, so a caller that resumes and asks again does not join
    // this ended probe. By then check() has put the answer in m_results.
    if (self)
        m_inflight.remove(address.toString());
    // Runs even without the owner, since the callers waiting on this future need a result.
    done->addResult(answer);
    done->finish();
}

QCoro::Task<bool> MoreAppsAvailability::check(QUrl address)
{
    QPointer<MoreAppsAvailability> self(this);
    bool answer = false;
    try {
        answer = co_await m_probe(address);
    } catch (const std::exception &) {
        answer = false;
    }
    // Without the owner there is no cache to update, but the answer still goes back.
    if (!self)
        co_return answer;
    // Kept in memory before the write, so a ready() call made while the file is being written
    // already finds it.
    m_results.insert(address.toString(), Result{m_clock->nowMs(), answer});
    Json data = Json::object();
    // Each address maps to an object such as {"checked": 5000, "ready": true}. Old results are
    // written too; they stay until their address is probed again.
    for (auto it = m_results.cbegin(); it != m_results.cend(); ++it)
        data[it.key().toStdString()] = Json{{"checked", it->checked}, {"ready", it->ready}};
    const QString text = QString::fromStdString(data.dump());
    try {
        // A failed write costs only the stored copy: the answer is returned and stays in memory.
        co_await m_storage->write(text);
    } catch (const std::exception &e) {
        qCInfo(lcNetwork, "The more-apps cache could not be written: %s", e.what());
    }
    co_return answer;
}

QCoro::Task<bool> MoreAppsAvailability::head(QUrl address)
{
    std::unique_ptr<SyncHttpClient> client = newPlainHttpClient();
    const QNetworkRequest request(address);
    HttpLimits limits;
    limits.headTimeoutMs = kProbeTimeoutMs;
    limits.bodyTimeoutMs = kProbeTimeoutMs;
    limits.inactivityTimeoutMs = kProbeTimeoutMs;
    limits.maxBodyBytes = 64 * 1024;
    const QByteArray verb("HEAD");
    const QByteArray body;
    try {
        const HttpResponse response = co_await sendHttpRequest(client.get(), request, verb, body, limits);
        client->close();
        // Only status 200 counts as ready; a 204 or a 404 gives false, as does a failed request
        // below.
        co_return response.status == 200;
    } catch (const std::exception &) {
        co_return false;
    }
}
