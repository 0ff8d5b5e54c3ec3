/*
 * Runs a sign-in through the system browser for Google or Apple, chosen by the provider in the
 * deps. authorize() asks the service for a flow, saves it through GooglePendingStore, opens the
 * page and then waits on a future. That future is completed through finish(), whether by a probe,
 * a typed code, a timeout, a cancel or the destructor. m_active is the flow being waited for,
 * m_generation tells overlapping authorize() calls apart, and the claimed flow id keeps a ready
 * flow from being handed out twice. adoptPending() takes over a saved flow that no authorize()
 * call is waiting for.
 */
#include "account/browser_auth_client.h"

#include "embedder/services/credential_store.h"
#include "embedder/timers.h"
#include "foundation/app_error.h"
#include "foundation/app_lifecycle.h"
#include "foundation/detached.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "foundation/phrase_storage.h"
#include "sync/sync_api.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

using nlohmann::ordered_json;

namespace {

const QString kApple = QStringLiteral("apple");

QString base64Url(const QByteArray &bytes)
{
    // The 32 bytes used here for both verifier and challenge give 43 characters without the
    // trailing "=".
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

QString newAppVerifier()
{
    // The bytes may start uninitialized because the generator fills all of them: 32 bytes are
    // eight quint32 values. A new size has to stay a multiple of four.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return base64Url(bytes);
}

QString appChallengeOf(const QString &verifier)
{
    // The hash is taken over the verifier's text, not over the random bytes it was made from.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

bool isOpenableSignInAddress(const QUrl &address)
{
    // A user name or password in front of the host is refused as well, since it can make an
    // address look as if it led to another host.
    return address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty() &&
           address.userInfo().isEmpty();
}

// ---- the pending flow ----

GooglePendingStore::GooglePendingStore(QString provider, std::shared_ptr<PhraseStorage> storage,
                                       std::shared_ptr<CredentialStore> credentials, std::shared_ptr<Clock> clock)
    : m_provider(std::move(provider)), m_storage(std::move(storage)), m_credentials(std::move(credentials)),
      m_clock(std::move(clock))
{
}

bool GooglePendingStore::isExpired(const GooglePendingFlow &flow, const QDateTime &now)
{
    // A flow exactly kLifetimeMs old can still be used. A start time ahead of the clock gives a
    // negative age and does not count as expired.
    return flow.startedAt.msecsTo(now) > kLifetimeMs;
}

QCoro::Task<> GooglePendingStore::save(GooglePendingFlow flow)
{
    try {
        if (!m_credentials)
            co_return;  // without the credential store a flow cannot be taken over later
        // The verifier goes into the credential store first and is left out of the file. If this
        // write throws, the file is not written, so it never names this flow without its verifier
        // being kept.
        QCoro::Task<> keeping = m_credentials->write(credentialKey(), flow.appVerifier);
        co_await keeping;
        ordered_json json = ordered_json::object();
        json["flow_id"] = jsonreading::utf8(flow.flowId);
        json["intent"] = jsonreading::utf8(googleAuthIntentName(flow.intent));
        json["started_at"] = flow.startedAt.toMSecsSinceEpoch();
        QCoro::Task<> writing = m_storage->write(QString::fromStdString(json.dump()));
        co_await writing;
    } catch (const std::exception &e) {
        // Only logged: the running sign-in holds its own copy of the flow and goes on, it just may
        // not be taken over later.
        qCWarning(lcStorage, "the pending %s sign-in could not be saved: %s", qPrintable(m_provider), e.what());
    }
}

QCoro::Task<std::optional<GooglePendingFlow>> GooglePendingStore::load()
{
    try {
        QCoro::Task<std::optional<QString>> reading = m_storage->read();
        const std::optional<QString> text = co_await reading;
        // Blank text is what clear() leaves behind, so it means that nothing is pending.
        if (!text || text->trimmed().isEmpty())
            co_return std::nullopt;
        const ordered_json json = jsonreading::parse(text->toUtf8());
        if (!json.is_object())
            co_return std::nullopt;
        const auto id = json.find("flow_id");
        const auto started = json.find("started_at");
        // Without an id the service cannot be asked, and without a start time the age cannot be
        // judged, so both are required.
        if (id == json.end() || !id->is_string() || started == json.end() || !started->is_number_integer())
            co_return std::nullopt;
        GooglePendingFlow flow;
        flow.flowId = jsonreading::text(*id);
        const qint64 ms = started->get<qint64>();
        flow.startedAt = QDateTime::fromMSecsSinceEpoch(ms);
        if (!flow.startedAt.isValid())
            co_return std::nullopt;
        const auto intent = json.find("intent");
        // A missing or unknown intent is read as a login; only the exact text "link" gives the
        // other.
        flow.intent = intent != json.end() && intent->is_string() && intent->get<std::string>() == "link"
                          ? GoogleAuthIntent::link
                          : GoogleAuthIntent::login;
        // A file of an earlier version may still hold the verifier: it moves into the credential
        // store and out of the file.
        const auto legacy = json.find("app_verifier");
        // The credential store is written before the file is stripped. If the second write fails,
        // the verifier is in both places and the next load() repeats the move.
        if (legacy != json.end() && legacy->is_string() && m_credentials) {
            flow.appVerifier = jsonreading::text(*legacy);
            QCoro::Task<> keeping = m_credentials->write(credentialKey(), flow.appVerifier);
            co_await keeping;
            // A changed copy of the whole object is written, so its other members stay as they
            // were.
            ordered_json rest = json;
            rest.erase("app_verifier");
            QCoro::Task<> writing = m_storage->write(QString::fromStdString(rest.dump()));
            co_await writing;
        } else if (m_credentials) {
            QCoro::Task<std::optional<QString>> secret = m_credentials->read(credentialKey());
            flow.appVerifier = (co_await secret).value_or(QString());
        }
        // Covers a missing credential store as well as a secret that is not there: the flow could
        // not be redeemed without its verifier.
        if (flow.appVerifier.isEmpty())
            co_return std::nullopt;
        // The expired record is removed together with its verifier, so it is not examined again at
        // the next load.
        if (isExpired(flow, m_clock->now())) {
            QCoro::Task<> clearing = clear();
            co_await clearing;
            co_return std::nullopt;
        }
        co_return flow;
    } catch (const std::exception &e) {
        qCInfo(lcStorage, "the pending %s sign-in could not be read: %s", qPrintable(m_provider), e.what());
        co_return std::nullopt;
    }
}

QCoro::Task<> GooglePendingStore::clear()
{
    try {
        QCoro::Task<> writing = m_storage->write(QString());
        co_await writing;
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "the pending %s sign-in could not be cleared: %s", qPrintable(m_provider), e.what());
    }
    // A separate try block, so that the verifier is removed even when emptying the file failed.
    try {
        if (m_credentials) {
            QCoro::Task<> removing = m_credentials->remove(credentialKey());
            co_await removing;
        }
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "the pending %s verifier could not be removed: %s", qPrintable(m_provider), e.what());
    }
}

// ---- the client ----

BrowserGoogleAuthClient::BrowserGoogleAuthClient(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_pending(m_deps.provider, m_deps.storage, m_deps.credentials, m_deps.clock ? m_deps.clock : Clock::system())
{
    // m_pending was built in the initializer list, before this default is set, which is why the
    // same fallback is repeated there.
    if (!m_deps.clock)
        m_deps.clock = Clock::system();
    if (!m_deps.timers)
        m_deps.timers = TimerFactory::system();
    // Returning to the app is the likely moment for a finished page, so it triggers a probe
    // without waiting for the next timer tick.
    if (m_deps.lifecycle)
        connect(m_deps.lifecycle, &AppLifecycle::resumed, this, &BrowserGoogleAuthClient::onResumed);
}

BrowserGoogleAuthClient::~BrowserGoogleAuthClient()
{
    // Completes the future, so that an authorize() still waiting on it ends instead of hanging.
    if (m_active)
        finish(GoogleAuthCancelled{});
}

// Ends the active flow with the given result. When a flow is passed as the second argument,
// nothing happens unless it is still the active one, so a late timer or probe of an older flow
// cannot end a newer one.
void BrowserGoogleAuthClient::finish(GoogleAuthResult result, const std::shared_ptr<Active> &only)
{
    if (!m_active || (only && only != m_active))
        return;
    // m_active is emptied before the result is delivered, so a further finish() finds nothing to
    // do. submitManualCode() passes m_active itself by reference, so "only" may be null from here
    // on and must not be read below.
    std::shared_ptr<Active> active = std::exchange(m_active, nullptr);
    if (active->timeout)
        active->timeout->stop();
    if (active->probe)
        active->probe->stop();
    if (!active->future.isFinished()) {
        active->promise.addResult(std::move(result));
        active->promise.finish();
    }
}

bool BrowserGoogleAuthClient::claim(const QString &flowId)
{
    // Remembers just the latest id: the first claim of a flow succeeds, and a repeated one fails
    // until the claim is released or another flow is claimed.
    if (m_claimedFlowId == flowId)
        return false;
    m_claimedFlowId = flowId;
    return true;
}

QCoro::Task<QString> BrowserGoogleAuthClient::probe(QString flowId, QString appVerifier)
{
    QCoro::Task<QString> asking = m_deps.provider == kApple ? m_deps.api->appleWebProbe(flowId, appVerifier)
                                                            : m_deps.api->googleWebProbe(flowId, appVerifier);
    co_return co_await asking;
}

QCoro::Task<GoogleAuthResult> BrowserGoogleAuthClient::authorize(GoogleAuthRequest request)
{
    QPointer<BrowserGoogleAuthClient> self(this);
    // Only one flow can be active; an earlier authorize() that is still waiting returns as
    // cancelled.
    finish(GoogleAuthCancelled{});
    // Two calls can both be waiting for the service to start a flow, with m_active still empty.
    // The later one raises the number, and the earlier one sees the difference and gives up.
    const int generation = ++m_generation;
    m_claimedFlowId.reset();
    // Marks the span in which there is no active flow to cancel yet; cancel() then leaves a note
    // in m_cancelWhileStarting.
    m_starting = generation;
    m_cancelWhileStarting = false;
    // Only the challenge goes out with the start request. The verifier is kept here and is sent
    // with the later probes.
    const QString verifier = newAppVerifier();
    const QString challenge = appChallengeOf(verifier);
    SyncApi *api = m_deps.api;
    GoogleWebStart start;
    try {
        QCoro::Task<GoogleWebStart> starting =
            m_deps.provider == kApple ? api->appleWebStart(challenge, request.intent, request.password, request.token)
                                      : api->googleWebStart(challenge, request.intent, request.password, request.token);
        start = co_await starting;
    } catch (const SyncApiException &e) {
        // A call that has been overtaken reports a cancel even when its request failed, so no
        // error appears for a flow that is no longer wanted.
        if (!self || generation != self->m_generation)
            co_return GoogleAuthCancelled{};
        // Status 0 is reported as a network error; any other status is passed on with the
        // service's own exception.
        if (e.status() != 0)
            co_return GoogleAuthServerError{e};
        co_return GoogleAuthNetworkError{};
    } catch (const AppError &e) {
        // An answer that cannot be read is treated like a failed connection, while other kinds of
        // AppError go on to the caller.
        if (e.kind() != AppError::Kind::format)
            throw;
        if (!self || generation != self->m_generation)
            co_return GoogleAuthCancelled{};
        co_return GoogleAuthNetworkError{};
    }
    if (!self || generation != self->m_generation)
        co_return GoogleAuthCancelled{};
    self->m_starting = 0;
    // A Cancel pressed while the flow was being started ends it here, before the page opens.
    if (self->m_cancelWhileStarting)
        co_return GoogleAuthCancelled{};
    auto active = std::make_shared<Active>();
    active->flowId = start.flowId;
    active->appVerifier = verifier;
    active->promise.start();
    active->future = active->promise.future();
    self->m_active = active;
    // This copy of the future outlasts the flow: finish() lets go of m_active, and the wait
    // further down still gets the result.
    QFuture<GoogleAuthResult> ended = active->future;
    {
        // Saved before the browser opens, so a flow whose page is already open can be adopted if
        // the app ends meanwhile.
        QCoro::Task<> saving = self->m_pending.save({start.flowId, verifier, request.intent, self->m_deps.clock->now()});
        co_await saving;
    }
    if (!self)
        co_return GoogleAuthCancelled{};

    const QUrl address(start.authUrl);
    bool opened = false;
    // The flow may have been cancelled or replaced while it was being saved; the page is then not
    // opened.
    if (isOpenableSignInAddress(address) && self->m_active == active) {
        try {
            QCoro::Task<bool> opening = self->m_deps.openUrl(address);
            opened = co_await opening;
        } catch (const std::exception &e) {
            qCInfo(lcPlatform, "the browser could not be opened: %s", e.what());
        }
    } else if (!isOpenableSignInAddress(address)) {
        qCWarning(lcNetwork, "the service's sign-in address is not https; it is not opened");
    }
    if (!self)
        co_return GoogleAuthCancelled{};
    // Only a flow that is still active is reported as having no browser. One that ended during the
    // opening falls through to the wait and returns its own result.
    if (self->m_active == active && !opened) {
        self->finish(GoogleAuthUnavailable{QStringLiteral("no browser")}, active);
        // Only this flow's own pending record is cleared, never a newer flow's.
        if (generation == self->m_generation) {
            QCoro::Task<> clearing = self->m_pending.clear();
            co_await clearing;
        }
        co_return GoogleAuthUnavailable{QStringLiteral("no browser")};
    }
    // The timers start only after the browser has opened, so saving and opening do not use up the
    // timeout.
    if (self->m_active == active) {
        active->timeout = self->m_deps.timers->oneShot();
        // The handler holds the flow weakly. The flow owns the timer, so a shared pointer in the
        // timer's connection would keep both alive in a circle.
        connect(active->timeout.get(), &OneShotTimer::timeout, self, [client = self.data(), weak = std::weak_ptr(active)] {
            if (auto flow = weak.lock())
                client->finish(GoogleAuthTimedOut{}, flow);
        });
        active->timeout->start(self->m_deps.timeoutMs);
        active->probe = self->m_deps.timers->repeating();
        // The tick and the return to the app share one slot, where m_probing keeps them from
        // asking twice at the same time.
        connect(active->probe.get(), &RepeatingTimer::timeout, self, &BrowserGoogleAuthClient::onResumed);
        active->probe->start(self->m_deps.probeIntervalMs);
    }
    QCoro::Task<GoogleAuthResult> waiting = [](QFuture<GoogleAuthResult> f) -> QCoro::Task<GoogleAuthResult> {
        co_return co_await f;
    }(ended);
    // The result may already be there, for example after a cancel during the save; the await then
    // simply hands it over.
    GoogleAuthResult result = co_await waiting;
    // After a success the pending flow stays until the controller has redeemed it.
    if (self && !std::holds_alternative<GoogleAuthSuccess>(result) && generation == self->m_generation) {
        QCoro::Task<> clearing = self->m_pending.clear();
        co_await clearing;
    }
    co_return result;
}

bool BrowserGoogleAuthClient::submitManualCode(const QString &code)
{
    const QString trimmed = code.trimmed();
    if (!m_active || trimmed.isEmpty())
        return false;
    // The typed code goes out with the success, whereas a success found by a probe carries an
    // empty code. No claim is made here.
    finish(GoogleAuthSuccess{m_active->flowId, trimmed, m_active->appVerifier}, m_active);
    return true;
}

void BrowserGoogleAuthClient::cancel()
{
    if (m_active) {
        finish(GoogleAuthCancelled{});
        return;
    }
    // The zero test matters before the first authorize(), when both numbers may be equal without a
    // start under way.
    if (m_starting == m_generation && m_starting != 0)
        m_cancelWhileStarting = true;
}

QCoro::Task<std::optional<GooglePendingFlow>> BrowserGoogleAuthClient::loadPending() { return m_pending.load(); }

QCoro::Task<> BrowserGoogleAuthClient::discardPending()
{
    // The claim goes along with the record it was made for.
    m_claimedFlowId.reset();
    return m_pending.clear();
}

// Lets the same flow be claimed again while its pending record stays stored.
void BrowserGoogleAuthClient::releaseClaim() { m_claimedFlowId.reset(); }

void BrowserGoogleAuthClient::onResumed()
{
    // A slow answer can outlast several ticks; those are skipped, so one request runs at a time.
    if (!m_active || m_probing)
        return;
    launchDetached(probeActive(), QStringLiteral("sign-in probe"));
}

QCoro::Task<> BrowserGoogleAuthClient::probeActive()
{
    // Needs an active flow, which onResumed() has checked; m_active is read below without another
    // test.
    QPointer<BrowserGoogleAuthClient> self(this);
    m_probing = true;
    // The probe does not keep the flow alive: a flow that ends while its probe is under way is
    // gone with its timers, and the late answer finds nothing to finish.
    const std::weak_ptr<Active> asked = m_active;
    const QString flowId = m_active->flowId;
    const QString verifier = m_active->appVerifier;
    // Stays empty when the request fails, matches none of the answers below and so leaves the flow
    // running.
    QString status;
    try {
        QCoro::Task<QString> asking = probe(flowId, verifier);
        status = co_await asking;
    } catch (const std::exception &) {
        // A failed probe is tried again at the next tick.
    }
    if (!self)
        co_return;
    // Reset before the test of the flow, because returning with it still set would block the
    // probes of the next flow.
    m_probing = false;
    const std::shared_ptr<Active> flow = asked.lock();
    // Besides a flow that is gone, this catches one still held elsewhere but no longer active.
    if (!flow || m_active != flow)
        co_return;
    // Any answer other than the three named ones leaves the flow active until the next probe or
    // the timeout.
    if (status == QLatin1String("ready")) {
        if (claim(flow->flowId))
            finish(GoogleAuthSuccess{flow->flowId, QString(), flow->appVerifier}, flow);
        else
            finish(GoogleAuthUnavailable{QStringLiteral("claimed")}, flow);
    } else if (status == QLatin1String("cancelled")) {
        finish(GoogleAuthCancelled{}, flow);
    } else if (status == QLatin1String("failed")) {
        finish(GoogleAuthUnavailable{QStringLiteral("web flow failed")}, flow);
    }
}

// Takes over the saved flow without a browser or a wait: it gives one answer for the present
// state. "not ready" leaves the record in place, so the caller can try again later.
QCoro::Task<GoogleAuthResult> BrowserGoogleAuthClient::adoptPending(QString code)
{
    QPointer<BrowserGoogleAuthClient> self(this);
    QCoro::Task<std::optional<GooglePendingFlow>> loading = m_pending.load();
    const std::optional<GooglePendingFlow> flow = co_await loading;
    const QString trimmed = code.trimmed();
    if (!flow)
        co_return GoogleAuthUnavailable{QStringLiteral("no pending flow")};
    // The record is left stored, since only its use as a login is refused.
    if (flow->intent != GoogleAuthIntent::login)
        co_return GoogleAuthUnavailable{QStringLiteral("pending flow is not a login flow")};
    // A code that was handed in is enough by itself, so the service is not asked and no claim is
    // made.
    if (!trimmed.isEmpty())
        co_return GoogleAuthSuccess{flow->flowId, trimmed, flow->appVerifier};
    if (!self)
        co_return GoogleAuthUnavailable{QStringLiteral("not ready")};
    QString status;
    try {
        QCoro::Task<QString> asking = probe(flow->flowId, flow->appVerifier);
        status = co_await asking;
    } catch (const std::exception &) {
        co_return GoogleAuthUnavailable{QStringLiteral("not ready")};
    }
    if (!self)
        co_return GoogleAuthUnavailable{QStringLiteral("not ready")};
    if (status == QLatin1String("ready")) {
        // The probe in probeActive() may have handed out the same flow already; whichever claims
        // it first gets the success.
        if (!claim(flow->flowId))
            co_return GoogleAuthUnavailable{QStringLiteral("claimed")};
        // The pending record is not cleared on success; discardPending() removes it.
        co_return GoogleAuthSuccess{flow->flowId, QString(), flow->appVerifier};
    }
    // These answers are final, so the record is cleared and later calls stop asking about it.
    // "done" is reported like a flow that does not exist.
    if (status == QLatin1String("cancelled") || status == QLatin1String("failed") || status == QLatin1String("done")) {
        QCoro::Task<> clearing = m_pending.clear();
        co_await clearing;
        if (status == QLatin1String("cancelled"))
            co_return GoogleAuthCancelled{};
        co_return GoogleAuthUnavailable{QStringLiteral("no pending flow")};
    }
    co_return GoogleAuthUnavailable{QStringLiteral("not ready")};
}
