#include "sync/sync_service.h"

#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/sample_seed_gate.h"
#include "foundation/app_lifecycle.h"
#include "foundation/app_paths.h"
#include "foundation/detached.h"
#include "foundation/file_storage.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "foundation/shared_completion.h"
#include "l10n/lang.h"
#include "sync/sample_merge.h"
#include "sync/sync_api.h"
#include "sync/sync_drop_backup.h"

#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>

using Json = nlohmann::ordered_json;

#ifndef QUIPSTOW_SUPPORT_EMAIL
#define QUIPSTOW_SUPPORT_EMAIL "support@quipstow.app"
#endif

// Marks the engine's own store writes, whose notifications start no run.
class SyncService::Applying {
public:
    explicit Applying(SyncService *service) : m_service(service) { ++service->m_applying; }
    ~Applying()
    {
        if (m_service)
            --m_service->m_applying;
    }
    Applying(const Applying &) = delete;
    Applying &operator=(const Applying &) = delete;

private:
    QPointer<SyncService> m_service;
};

namespace {

// What a failed run comes to.
struct RunFailure {
    enum Kind { stopped, service, disk, other } kind = other;
    int status = 0;
    QString message;
};

RunFailure classify(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LocalWipeInProgress &) {
        return {RunFailure::stopped};
    } catch (const SyncApiException &e) {
        return {RunFailure::service, e.status(), e.message()};
    } catch (const std::exception &e) {
        if (isOutOfSpace(e))
            return {RunFailure::disk};
        qCWarning(lcSync, "Sync: run failed: %s", e.what());
        return {RunFailure::other};
    } catch (...) {
        return {RunFailure::other};
    }
}

// A queue of work on the service: its last run's completion and a count of the runs queued. Each run
// starts once the one before it has ended; the queue forgets its tail when its last run ends.
struct RunQueue {
    std::optional<QFuture<void>> SyncService::*tail;
    quint64 SyncService::*serial;
};

// Queues `step` and gives this run's completion. `step` is called only while the service lives;
// its failure leaves the run unfinished, so a step that may fail catches first.
std::shared_ptr<SharedCompletion> queueRun(SyncService *service, RunQueue queue, QCoro::Task<> (*step)(SyncService &),
                                           const QString &label)
{
    auto done = std::make_shared<SharedCompletion>();
    const std::optional<QFuture<void>> previous = service->*queue.tail;
    const quint64 serial = ++(service->*queue.serial);
    service->*queue.tail = done->future();
    launchDetached(
        [](QPointer<SyncService> self, std::optional<QFuture<void>> previous, std::shared_ptr<SharedCompletion> done,
           quint64 serial, RunQueue queue, QCoro::Task<> (*step)(SyncService &)) -> QCoro::Task<> {
            if (previous) {
                QFuture<void> before = *previous;
                co_await before;
            }
            if (self) {
                QCoro::Task<> running = step(*self);
                co_await running;
            }
            done->finish();
            if (self && self.data()->*queue.serial == serial)
                (self.data()->*queue.tail).reset();
        }(service, previous, done, serial, queue, step),
        label);
    return done;
}

// Makes `timer` at its first use: a one-shot timer that starts a run when it fires.
void makeSyncTimer(std::unique_ptr<OneShotTimer> &timer, SyncService *service, TimerFactory &timers,
                   const QString &label)
{
    if (timer)
        return;
    timer = timers.oneShot();
    QObject::connect(timer.get(), &OneShotTimer::timeout, service,
                     [service, label] { launchDetached(service->syncNow(), label); });
}

QCoro::Task<> logScanFailure(QCoro::Task<> scan)
{
    try {
        co_await scan;
    } catch (const std::exception &e) {
        qCWarning(lcSync, "Sync: the dropped-items backup scan failed: %s", e.what());
    }
}

}  // namespace

bool isOutOfSpace(const std::exception &e)
{
    const auto *known = dynamic_cast<const AppError *>(&e);
    return known && known->reason() == AppError::Reason::diskFull;
}

SyncService::SyncService(PhraseStore *phraseStore, SyncApi *api, QList<LibraryStore *> libraryStores,
                         SampleSeedGate *seedGate, ReseedCallback reseedSamples, Options options, QObject *parent)
    : QObject(parent), m_phraseStore(phraseStore), m_api(api), m_libraryStores(std::move(libraryStores)),
      m_seedGate(seedGate), m_reseedSamples(std::move(reseedSamples)), m_options(std::move(options))
{
    if (!m_options.stateStorage)
        m_options.stateStorage = std::make_shared<FileStorage>(QStringLiteral("sync_state.json"));
    if (!m_options.clock)
        m_options.clock = Clock::system();
    if (!m_options.timers)
        m_options.timers = TimerFactory::system();
    if (m_options.supportEmail.isEmpty())
        m_options.supportEmail = QStringLiteral(QUIPSTOW_SUPPORT_EMAIL);
    AccountSessionHost *host = this;
    m_session = std::make_unique<AccountSession>(m_api, m_options.clock, m_options.supportEmail, host);
    SyncStateFile::Capture capture{[this] { return token(); }, [this] { return stateToSave(); }};
    m_stateFile = std::make_unique<SyncStateFile>(m_options.stateStorage, m_options.credentials, std::move(capture));
    m_pictures = std::make_unique<PictureTransfer>(m_api, m_phraseStore);
}

SyncService::SyncService(PhraseStore *phraseStore, SyncApi *api, QList<LibraryStore *> libraryStores,
                         SampleSeedGate *seedGate, ReseedCallback reseedSamples)
    : SyncService(phraseStore, api, std::move(libraryStores), seedGate, std::move(reseedSamples), Options())
{
}

SyncService::~SyncService() = default;

// ---------------------------------------------------------------------------------------------
// State

QCoro::Task<> SyncService::start()
{
    QPointer<SyncService> self(this);
    co_await load();
    if (!self || m_started)
        co_return;
    m_started = true;
    if (m_phraseStore) {
        connect(m_phraseStore, &PhraseRepository::changed, this, [this] {
            // Every notification follows a successful save of the whole collection.
            ++m_storeSaves;
            m_durable.reset();
            onRepoChanged();
        });
    }
    for (LibraryStore *library : std::as_const(m_libraryStores)) {
        if (library)
            connect(library, &LibraryStore::changed, this, &SyncService::onRepoChanged);
    }
    if (m_options.lifecycle) {
        connect(m_options.lifecycle, &AppLifecycle::resumed, this,
                [this] { launchDetached(onResumed(), QStringLiteral("sync on resume")); });
    }
    launchDetached(refreshDroppedBackup(), QStringLiteral("dropped backup scan"));
    if (token())
        launchDetached(syncNow(), QStringLiteral("sync at start"));
}

QCoro::Task<> SyncService::load()
{
    QPointer<SyncService> self(this);
    const SyncStateFile::Loaded loaded = co_await m_stateFile->load();
    if (!self)
        co_return;
    const SyncState &s = loaded.state;
    m_session->restore(s.email, loaded.token, s.guest, s.info);
    m_cursor = s.cursor;
    m_base = s.base;
    m_pictures->restore(s.uploaded);
    m_phantoms = s.phantoms;
    m_reconcileBackedUp = s.reconcileBackedUp;
    m_reconcileBackupFile = s.reconcileBackupFile;
    m_lastSync = s.lastSync;
    // A file read only in part leaves the status signed out.
    m_status = loaded.whole && token() ? Status::idle : Status::signedOut;
    m_observed = {signedIn(),    guest(),     gateOpen(),     m_status,
                  messageText(), emailText(), lastSyncTime(), feedbackUnread()};
    if (loaded.needsRewrite) {
        QFuture<void> written = persist();
        co_await written;
    }
}

QFuture<void> SyncService::persist() { return m_stateFile->save(); }

SyncState SyncService::stateToSave() const
{
    SyncState s;
    s.email = email();
    s.cursor = m_durable ? m_durable->cursor : m_cursor;
    s.base = m_durable ? m_durable->base : m_base;
    s.uploaded = m_pictures->uploaded();
    s.phantoms = m_phantoms;
    s.lastSync = m_lastSync;
    s.reconcileBackedUp = m_reconcileBackedUp;
    s.reconcileBackupFile = m_reconcileBackupFile;
    s.info = info();
    s.guest = guestMode();
    return s;
}

void SyncService::notify()
{
    const Observed now{signedIn(),    guest(),     gateOpen(),     m_status,
                       messageText(), emailText(), lastSyncTime(), feedbackUnread()};
    const Observed was = std::exchange(m_observed, now);
    if (was.signedIn != now.signedIn)
        emit signedInChanged();
    if (was.guest != now.guest)
        emit guestChanged();
    if (was.gateOpen != now.gateOpen)
        emit gateOpenChanged();
    if (was.status != now.status)
        emit statusChanged();
    if (was.message != now.message)
        emit messageChanged();
    if (was.email != now.email)
        emit emailChanged();
    if (was.lastSync != now.lastSync)
        emit lastSyncChanged();
    if (was.feedbackUnread != now.feedbackUnread)
        emit feedbackUnreadChanged();
    emit changed();
}

void SyncService::onRepoChanged()
{
    if (m_applying > 0) {
        m_changedWhileApplying = true;
        return;
    }
    if (m_wiping || !token())
        return;
    makeSyncTimer(m_debounce, this, *m_options.timers, QStringLiteral("sync after changes"));
    m_debounce->start(kDebounceMs);
}

void SyncService::scheduleRetry()
{
    if (!token() || m_wiping)
        return;
    makeSyncTimer(m_retry, this, *m_options.timers, QStringLiteral("sync retry"));
    m_retry->start(m_retryDelayMs);
    m_retryDelayMs = std::min(m_retryDelayMs * 2, kRetryMaxMs);
}

void SyncService::stopRetry()
{
    if (m_retry)
        m_retry->stop();
}

PictureTransfer::Check SyncService::stopCheck() const
{
    return [this] { stopIfWiping(); };
}

void SyncService::stopIfWiping() const
{
    if (m_wiping || (m_runGeneration && *m_runGeneration != m_session->generation()))
        throw LocalWipeInProgress();
}

void SyncService::sessionForgotten()
{
    m_storeSnapshot = SnapshotOfStore();
    if (m_debounce)
        m_debounce->stop();
    m_lastSync.reset();
    m_message.reset();
    m_reconcileBackupFile.reset();
    m_cursor = 0;
    m_reconcileBackedUp = 0;
    m_base = SyncSnapshot();
    m_pictures->forget();
    m_phantoms.clear();
    m_status = Status::signedOut;
    m_unconfirmed.reset();
    m_durable.reset();
    m_retryDelayMs = kRetryFirstMs;
    stopRetry();
}

void SyncService::sessionStarted(bool sameAccount)
{
    if (!sameAccount) {
        m_cursor = 0;
        m_base = SyncSnapshot();
        m_pictures->forget();
        m_phantoms.clear();
        m_reconcileBackedUp = 0;
        m_reconcileBackupFile.reset();
        m_unconfirmed.reset();
        m_durable.reset();
    }
    m_pictures->forgetMissing();
    m_message.reset();
    m_status = Status::idle;
    m_retryDelayMs = kRetryFirstMs;
}

void SyncService::syncForSession() { launchDetached(syncNow(), QStringLiteral("sync after sign-in")); }

void SyncService::sessionEndedWith(QString message) { m_message = std::move(message); }

QCoro::Task<> SyncService::sessionEnteredGuest()
{
    co_await releaseSampleGate(true);
}

QString SyncService::droppedBackupDirectory() const
{
    QString folder = m_options.dataDirectory;
    if (folder.isEmpty()) {
        try {
            folder = appSupportDir();
        } catch (const std::exception &e) {
            throw StorageError(e.what());
        }
    }
    return folder + QStringLiteral("/sync_dropped_backup");
}

SyncSnapshot SyncService::currentSnapshot() const
{
    if (!m_phraseStore)
        return {};
    // The store hands out its lists shared: while this copy holds them, a change of the store makes
    // new ones, so the same lists mean the same entries and the snapshot made of them serves again.
    QList<PhraseGroup> groups = m_phraseStore->groups();
    const QList<Phrase> &phrases = m_phraseStore->phrases();
    SnapshotOfStore &made = m_storeSnapshot;
    if (!made.snapshot || groups.size() != made.groups.size() || groups.constData() != made.groups.constData()
        || phrases.size() != made.phrases.size() || phrases.constData() != made.phrases.constData()) {
        made.snapshot.reset();
        made.snapshot = SyncMerge::snapshotOf(groups, phrases);
        made.groups = std::move(groups);
        made.phrases = phrases;
    }
    return *made.snapshot;
}

QString SyncService::rescueName() const
{
    return ::tr(QStringLiteral("找回的内容"), QStringLiteral("Recovered items"));
}

LibrarySyncHook *SyncService::librarySync()
{
    if (!m_librarySync && m_options.makeLibrarySync)
        m_librarySync = m_options.makeLibrarySync();
    return m_librarySync.get();
}

// ---------------------------------------------------------------------------------------------
// Triggers and the run

QCoro::Task<> SyncService::onResumed()
{
    QPointer<SyncService> self(this);
    if (m_wiping || !token())
        co_return;
    if (m_durable && !m_running) {
        // The store is about to be read back from its file: the base follows the file.
        m_base = m_durable->base;
        m_cursor = m_durable->cursor;
        m_durable.reset();
    }
    {
        Applying applying(this);
        std::vector<QCoro::Task<>> reloads;
        if (m_phraseStore)
            reloads.push_back(m_phraseStore->reload());
        for (LibraryStore *library : std::as_const(m_libraryStores)) {
            if (library)
                reloads.push_back(library->reload());
        }
        for (QCoro::Task<> &reload : reloads) {
            try {
                co_await std::move(reload);
            } catch (const std::exception &e) {
                qCWarning(lcSync, "Sync: a store could not be read again: %s", e.what());
            }
        }
        if (!self)
            co_return;
    }
    co_await syncNow();
}

QCoro::Task<> SyncService::syncNow()
{
    if (!token() || m_wiping)
        co_return;
    if (m_running) {
        m_again = true;
        co_await SharedCompletion::waitQuietly(m_running);
        co_return;
    }
    auto done = std::make_shared<SharedCompletion>();
    const int generation = m_session->generation();
    m_runGeneration = generation;
    m_running = done;
    launchDetached(finishRun(generation, done), QStringLiteral("sync run"));
    co_await SharedCompletion::waitQuietly(done);
}

QCoro::Task<> SyncService::finishRun(int generation, std::shared_ptr<SharedCompletion> done)
{
    QPointer<SyncService> self(this);
    try {
        co_await run(generation);
    } catch (const std::exception &e) {
        qCWarning(lcSync, "Sync: run ended with %s", e.what());
    }
    done->finish();
    if (!self)
        co_return;
    if (m_running == done) {
        m_running.reset();
        m_runGeneration.reset();
    }
    if (m_session->generation() != generation && token() && !m_wiping)
        launchDetached(syncNow(), QStringLiteral("sync for the new sign-in"));
}

QCoro::Task<> SyncService::run(int generation)
{
    QPointer<SyncService> self(this);
    m_status = Status::syncing;
    m_message.reset();
    stopRetry();
    notify();
    std::exception_ptr failure;
    try {
        co_await refreshAccount();
        if (!self)
            co_return;
        stopIfWiping();
        co_await dropPristineDefaultGroup();
        if (!self)
            co_return;
        for (int pass = 1;; ++pass) {
            m_again = false;
            co_await syncOnce();
            if (!self)
                co_return;
            stopIfWiping();
            LibrarySyncHook *library = m_libraryStores.isEmpty() ? nullptr : librarySync();
            if (library) {
                std::function<bool()> isCurrent = [self, generation] {
                    return self && !self->m_wiping && self->m_session->generation() == generation;
                };
                // The library sync's own writes start no run; an edit made meanwhile is in what
                // it reports as left to do.
                std::optional<Applying> applying(this);
                const bool more =
                    co_await library->sync(email().value_or(QString()), token().value_or(QString()), isCurrent);
                if (!self)
                    co_return;
                applying.reset();
                if (more)
                    m_again = true;
            }
            if (!(m_again && !m_wiping && m_session->generation() == generation))
                break;
            if (pass >= kMaxPassesPerRun) {
                // A service that never settles must not keep the engine sending in a loop.
                qCWarning(lcSync, "Sync: still not settled after %d passes; the next trigger goes on", pass);
                break;
            }
        }
        if (token() && !m_wiping)
            co_await releaseSampleGate(false);
        if (!self)
            co_return;
        stopIfWiping();
        m_lastSync = m_options.clock->now();
        m_status = Status::idle;
        m_retryDelayMs = kRetryFirstMs;
        QFuture<void> written = persist();
        co_await written;
        if (!self)
            co_return;
        if (m_changedWhileApplying) {
            // An edit saved while the engine was writing was not noticed then.
            m_changedWhileApplying = false;
            if (token() && !m_wiping && m_phraseStore) {
                const SyncSnapshot snapshot = currentSnapshot();
                const QSet<QString> phantoms(m_phantoms.begin(), m_phantoms.end());
                for (const RemoteChange &c : SyncMerge::diffChanges(snapshot, m_base, 0)) {
                    if (!phantoms.contains(c.key())) {
                        onRepoChanged();
                        break;
                    }
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const RunFailure f = classify(failure);
        const bool current = !m_wiping && m_session->generation() == generation;
        if (f.kind == RunFailure::stopped || !current) {
            // The wipe or the new sign-in owns the state.
        } else if (f.kind == RunFailure::service && f.status == 401) {
            m_session->clearLogin();
            if (m_session->generation() == generation + 1) {
                m_message = f.message;
                QFuture<void> written = persist();
                co_await written;
                if (!self)
                    co_return;
            }
        } else if (f.kind == RunFailure::service && f.status == 403) {
            try {
                co_await refreshAccount();
            } catch (const std::exception &) {
            }
            if (!self)
                co_return;
            if (!m_wiping && m_session->generation() == generation)
                m_status = Status::idle;
        } else {
            if (f.kind == RunFailure::service)
                m_message = f.message;
            else if (f.kind == RunFailure::disk)
                m_message = ::tr(QStringLiteral("磁盘空间不足，无法保存文件"),
                                 QStringLiteral("Not enough disk space to save the file"));
            else
                m_message = ::tr(QStringLiteral("同步出错，稍后会自动重试"),
                                 QStringLiteral("Sync failed. It will retry automatically"));
            m_status = Status::error;
            scheduleRetry();
        }
    }
    notify();
}

QCoro::Task<> SyncService::syncOnce()
{
    QPointer<SyncService> self(this);
    if (!token() || !m_api)
        co_return;
    const QString token = *this->token();
    SyncSnapshot snapshot = currentSnapshot();
    bool fetched = false;  // the service's news since the cursor are in the store already

    // 2. An account's first sync on a device that holds entries.
    if (m_cursor == 0 && m_base.isEmpty() && !snapshot.isEmpty()) {
        m_reconciling = true;
        ++m_reconcileCount;
        std::exception_ptr failure;
        Reconcile outcome = Reconcile::skipped;
        try {
            outcome = co_await reconcileFirstSync(token, snapshot);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        m_reconciling = false;
        ++m_reconcileCount;
        if (failure)
            std::rethrow_exception(failure);
        if (outcome == Reconcile::retry) {
            m_again = true;
            co_return;
        }
        if (outcome == Reconcile::done) {
            snapshot = currentSnapshot();
            fetched = true;
        }
    }

    for (;;) {
        // 3. Untouched samples kept back.
        QStringList next = m_phantoms;
        QSet<QString> withheld;
        QSet<QString> vanished;
        if (m_cursor == 0 && m_base.isEmpty() && SampleMerge::hasPristineSamples(snapshot)) {
            stopIfWiping();
            const SyncResponse reply = co_await m_api->sync(token, 0, {});
            if (!self)
                co_return;
            stopIfWiping();
            withheld = SampleMerge::withheldSampleKeys(snapshot, reply.changes);
            const QSet<QString> live = SampleMerge::liveKeys(reply.changes);
            next.clear();
            for (const SyncSnapshot::Entry &e : snapshot) {
                if (withheld.contains(e.key) && !live.contains(e.key))
                    next.append(e.key);
            }
        } else if (!m_phantoms.isEmpty()) {
            next.clear();
            for (const QString &key : std::as_const(m_phantoms)) {
                const SyncSnapshot::Json *value = snapshot.value(key);
                if (!value)
                    vanished.insert(key);
                else if (SampleMerge::isPristineSample(key, value))
                    next.append(key);
            }
            withheld = QSet<QString>(next.begin(), next.end());
        }

        // 4.-7. The outgoing changes.
        const qint64 now = m_options.clock->nowMs();
        QList<RemoteChange> changes;
        for (const RemoteChange &c : SyncMerge::diffChanges(snapshot, m_base, now)) {
            const QString key = c.key();
            if (withheld.contains(key) || (c.deleted() && vanished.contains(key)))
                continue;
            changes.append(c);
        }
        // An idle rescue group (empty, as the rescue made it) is not uploaded; once the service
        // has it, or the user renamed or filled it, it is a group like any other.
        bool droppedRecovered = false;
        if (!m_base.contains(SyncMerge::kRescueGroupKey))
            changes = SyncMerge::dropIdleRecoveredGroup(changes, snapshot, rescueName(), &droppedRecovered);
        for (bool promoted = !next.isEmpty(); promoted;) {
            promoted = false;
            for (qsizetype i = 0; i < changes.size(); ++i) {
                if (changes[i].deleted())
                    continue;
                const std::optional<QString> ref = SampleMerge::sampleRefOf(changes[i].key(), changes[i].data());
                if (!ref || !next.contains(*ref))
                    continue;
                next.removeAll(*ref);
                withheld.remove(*ref);
                promoted = true;
                const SyncSnapshot::Json *value = snapshot.value(*ref);
                const bool sent =
                    std::any_of(changes.begin(), changes.end(), [&](const RemoteChange &c) { return c.key() == *ref; });
                if (value && !sent)
                    changes.append(RemoteChange(snapshotKeyKind(*ref), snapshotKeyId(*ref), *value, now, false));
            }
        }

        // Before sending, take in what the service got since the cursor, so that this device's
        // changes go out merged with the newest state instead of over it.
        if (!changes.isEmpty() && m_cursor > 0 && !fetched) {
            co_await pullBeforePush(token);
            if (!self)
                co_return;
            fetched = true;
            snapshot = currentSnapshot();
            continue;
        }

        // 8. Pictures the service does not have yet.
        co_await m_pictures->upload(token, withheld, stopCheck());
        if (!self)
            co_return;

        // 9. The exchange.
        stopIfWiping();
        const SyncResponse reply = co_await sendChanges(token, changes);
        if (!self)
            co_return;
        stopIfWiping();

        // 10.-15. The reply merged into what the store holds now.
        m_phantoms = next;
        const SyncSnapshot current = currentSnapshot();
        MergeResult result = SyncMerge::mergeRemote(current, reply.changes, snapshot);
        for (const RemoteChange &c : reply.changes)
            m_phantoms.removeAll(c.key());
        bool rescued = false;
        SyncSnapshot merged = SyncMerge::rescueOrphanPhrases(m_base, current, result.merged, rescueName(), &rescued);
        if (rescued)
            m_again = true;
        if (droppedRecovered)
            SyncMerge::settleIdleRescueGroup(merged, result.base, reply.changes, rescueName());

        // 16.-18. Pictures of incoming phrases first, so they show with them; then the store,
        // the base and the cursor.
        co_await m_pictures->fetchFor(token, merged, current, stopCheck());
        if (!self)
            co_return;
        co_await applyMerged(current, std::move(merged), std::move(result.base), reply.cursor);
        if (!self)
            co_return;
        QFuture<void> written = persist();
        co_await written;
        if (!self)
            co_return;

        // 19.
        co_await m_pictures->downloadMissing(token, stopCheck());
        co_return;
    }
}

namespace {

// Whether a failed exchange may have been applied. A refusal (an answer with a status that is no
// success) applied nothing. Without an answer nothing tells: the service may have applied it
// before the connection broke, and the network layer does not say how far the exchange got.
bool mayHaveLanded(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SyncApiException &e) {
        return e.status() == 0;
    } catch (...) {
        // A success whose body is no sync reply.
        return true;
    }
}

}  // namespace

QCoro::Task<SyncResponse> SyncService::sendChanges(QString token, QList<RemoteChange> changes)
{
    QPointer<SyncService> self(this);
    std::optional<SyncResponse> reply;
    std::exception_ptr failure;
    try {
        QCoro::Task<SyncResponse> sending = m_api->sync(token, m_cursor, changes);
        reply = co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return std::move(*reply);
    if (self && mayHaveLanded(failure)) {
        // The service may hold these; what it holds for them later is newer than this device's
        // copy (see SyncMerge::mergeUnconfirmed), and a value of this device that loses so goes
        // to the dropped-items backup. A send the service refused stays an ordinary local edit,
        // which wins a conflict on the same field like any other.
        if (!m_unconfirmed)
            m_unconfirmed.emplace();
        for (const RemoteChange &c : std::as_const(changes))
            m_unconfirmed->insert(c.key(), c.deleted() ? std::nullopt : std::optional<Json>(c.data()));
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> SyncService::pullBeforePush(QString token)
{
    QPointer<SyncService> self(this);
    stopIfWiping();
    const SyncResponse reply = co_await m_api->sync(token, m_cursor, {});
    if (!self)
        co_return;
    stopIfWiping();
    const SyncSnapshot current = currentSnapshot();
    const UnconfirmedChanges *unconfirmed = m_unconfirmed ? &*m_unconfirmed : nullptr;
    MergeResult result = SyncMerge::mergeRemote(current, reply.changes, m_base, unconfirmed);
    if (unconfirmed) {
        // Edits of a send that got no answer and that a later change in the cloud replaced.
        QList<DroppedItem> lost = SyncMerge::lostUnconfirmed(current, result.merged, reply.changes, *unconfirmed);
        if (!lost.isEmpty()) {
            co_await backUpLostEdits(std::move(lost), current, reply.cursor);
            if (!self)
                co_return;
            stopIfWiping();
        }
    }
    for (const RemoteChange &c : reply.changes)
        m_phantoms.removeAll(c.key());
    SyncSnapshot merged = SyncMerge::rescueOrphanPhrases(m_base, current, result.merged, rescueName());
    co_await m_pictures->fetchFor(token, merged, current, stopCheck());
    if (!self)
        co_return;
    co_await applyMerged(current, std::move(merged), std::move(result.base), reply.cursor);
    if (!self)
        co_return;
    QFuture<void> written = persist();
    co_await written;
}

QCoro::Task<> SyncService::applyMerged(SyncSnapshot current, SyncSnapshot merged, SyncSnapshot newBase,
                                       qint64 newCursor)
{
    QPointer<SyncService> self(this);
    if (!SyncMerge::sameSnapshot(merged, current) || m_durable) {
        for (const QString &key : std::as_const(m_phantoms)) {
            const SyncSnapshot::Json *value = merged.value(key);
            if (!value || !value->is_object())
                continue;
            Json moved = *value;
            moved["pos"] = SyncMerge::posOf(*value) + SyncMerge::kWithheldOffset;
            merged.insert(key, std::move(moved));
        }
        const PhraseLists lists = SyncMerge::listsOf(merged);
        const quint64 savesBefore = m_storeSaves;
        std::exception_ptr failure;
        {
            Applying applying(this);
            try {
                co_await m_phraseStore->replaceAll(lists.groups, lists.phrases);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (!self)
            co_return;
        if (failure) {
            if (m_storeSaves == savesBefore) {
                // The store's lists hold the merged result though its file does not: the base
                // follows the lists, or the next pass would send the service's own changes back
                // as this device's edits. The state file keeps the base that matches the file
                // until a save gets through.
                if (!m_durable)
                    m_durable = Durable{m_base, m_cursor};
            }
            m_base = std::move(newBase);
            m_cursor = newCursor;
            m_unconfirmed.reset();
            std::rethrow_exception(failure);
        }
    }
    m_base = std::move(newBase);
    m_cursor = newCursor;
    m_unconfirmed.reset();
    // 17. A library left without any group gets the default one, sent by the next pass.
    if (m_phraseStore && m_phraseStore->groups().isEmpty()) {
        {
            Applying applying(this);
            co_await m_phraseStore->addGroup(::tr(QStringLiteral("默认"), QStringLiteral("Default")));
        }
        if (!self)
            co_return;
        m_again = true;
    }
}

QCoro::Task<> SyncService::dropPristineDefaultGroup()
{
    if (!m_phraseStore || m_cursor != 0 || !m_base.isEmpty())
        co_return;
    const QList<PhraseGroup> groups = m_phraseStore->groups();
    if (groups.size() != 1 || !m_phraseStore->phrases().isEmpty())
        co_return;
    // Only a group the program named itself: an empty group the user made and named stays.
    if (!LocalDataWiper::isPlaceholderGroupName(groups.first().name()))
        co_return;
    Applying applying(this);
    co_await m_phraseStore->replaceAll({}, {});
}

QCoro::Task<> SyncService::releaseSampleGate(bool reseed)
{
    QPointer<SyncService> self(this);
    if (m_wiping || !m_seedGate)
        co_return;
    const bool blocked = co_await m_seedGate->blocked();
    if (!self || !blocked)
        co_return;
    if (reseed && m_phraseStore && m_phraseStore->groups().isEmpty() && m_reseedSamples) {
        Applying applying(this);
        co_await m_reseedSamples();
        if (!self)
            co_return;
    }
    co_await m_seedGate->clear();
}

QCoro::Task<SyncService::Reconcile> SyncService::reconcileFirstSync(QString token, SyncSnapshot snapshot)
{
    QPointer<SyncService> self(this);
    stopIfWiping();
    const SyncResponse reply = co_await m_api->sync(token, 0, {});
    if (!self)
        co_return Reconcile::skipped;
    stopIfWiping();
    if (reply.changes.isEmpty())
        co_return Reconcile::skipped;
    const qint64 now = m_options.clock->nowMs();
    const QSet<QString> withheld = SampleMerge::withheldSampleKeys(snapshot, reply.changes);
    const QSet<QString> live = SampleMerge::liveKeys(reply.changes);
    const FirstSyncPlan plan = SyncMerge::reconcileFirstSync(reply.changes, snapshot, rescueName());
    QStringList next;
    for (const SyncSnapshot::Entry &e : snapshot) {
        if (withheld.contains(e.key) && !live.contains(e.key) && plan.merged.contains(e.key))
            next.append(e.key);
    }

    std::optional<QString> file;
    if (!plan.dropped.isEmpty()) {
        file = co_await writeBackup(plan, snapshot, reply.cursor, now, DroppedBy::firstSync);
        if (!self)
            co_return Reconcile::skipped;
    }
    stopIfWiping();
    if (!SyncMerge::sameSnapshot(currentSnapshot(), snapshot))
        co_return Reconcile::retry;

    const PhraseLists lists = SyncMerge::listsOf(plan.merged);
    const SyncSnapshot applied = SyncMerge::snapshotOf(lists.groups, lists.phrases);
    if (!SyncMerge::sameSnapshot(applied, snapshot)) {
        Applying applying(this);
        co_await m_phraseStore->replaceAll(lists.groups, lists.phrases);
        if (!self)
            co_return Reconcile::skipped;
    }
    SyncSnapshot base = plan.remote;
    for (const QString &key : plan.touched) {
        if (const SyncSnapshot::Value value = applied.shared(key))
            base.insert(key, value);
    }
    m_base = std::move(base);
    m_cursor = reply.cursor;
    m_phantoms = next;
    m_unconfirmed.reset();
    if (file) {
        m_reconcileBackedUp = int(plan.dropped.size());
        m_reconcileBackupFile = file;
    }
    QFuture<void> persisted = persist();
    co_await persisted;
    if (!self)
        co_return Reconcile::done;
    if (file) {
        try {
            (void)scanDroppedBackup(droppedBackupDirectory(), m_options.clock->now());
        } catch (const std::exception &e) {
            qCWarning(lcSync, "Sync: the dropped-items backup could not be scanned: %s", e.what());
        }
    }
    co_return Reconcile::done;
}

QCoro::Task<QString> SyncService::writeBackup(FirstSyncPlan plan, SyncSnapshot local, qint64 cursor, qint64 now,
                                              DroppedBy by)
{
    // The lookups run here; the copies and the document are made on a worker.
    QHash<QString, QList<PhraseAttachment>> attachments;
    for (const DroppedItem &d : plan.dropped) {
        if (snapshotKeyKind(d.key) != QStringLiteral("phrase"))
            continue;
        const std::optional<Phrase> phrase = m_phraseStore->phraseById(snapshotKeyId(d.key));
        attachments.insert(snapshotKeyId(d.key), phrase ? phrase->attachments() : QList<PhraseAttachment>());
    }
    std::shared_ptr<ImageStore> images = m_phraseStore->imageStore();
    const QString folder = droppedBackupDirectory();
    const std::optional<QString> account = email();
    struct Written {
        QString path;
        QString error;
    };
    QFuture<Written> job = QtConcurrent::run([=]() -> Written {
        try {
            auto attachmentsOf = [&](const QString &id) { return attachments.value(id); };
            auto imageFileOf = [&](const QString &name) { return images->file(name); };
            return {writeDroppedBackup(attachmentsOf, cursor, now, folder, account, imageFileOf, local, plan, by), {}};
        } catch (const std::exception &e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    });
    const Written written = co_await job;
    if (!written.error.isEmpty())
        throw StorageError(written.error.toStdString());
    co_return QString(written.path);
}

QCoro::Task<> SyncService::backUpLostEdits(QList<DroppedItem> lost, SyncSnapshot local, qint64 cursor)
{
    QPointer<SyncService> self(this);
    FirstSyncPlan plan;
    plan.dropped = std::move(lost);
    const qint64 count = plan.dropped.size();
    const QString file =
        co_await writeBackup(std::move(plan), std::move(local), cursor, m_options.clock->nowMs(), DroppedBy::laterCloudChange);
    if (!self)
        co_return;
    qCInfo(lcSync, "Sync: %lld edits that a later cloud change replaced were kept in the dropped-items backup",
           static_cast<long long>(count));
    m_reconcileBackedUp = int(count);
    m_reconcileBackupFile = file;
    // The settings page learns of it with the next rescan.
    launchDetached(refreshDroppedBackup(), QStringLiteral("dropped backup scan"));
}

QCoro::Task<> SyncService::refreshDroppedBackup()
{
    const auto scan = [](SyncService &service) { return logScanFailure(service.refreshDroppedBackupOnce()); };
    const RunQueue scans{&SyncService::m_backupScan, &SyncService::m_backupScanSerial};
    std::shared_ptr<SharedCompletion> done = queueRun(this, scans, scan, QStringLiteral("dropped backup scan"));
    co_await SharedCompletion::waitQuietly(done);
}

QCoro::Task<> SyncService::refreshDroppedBackupOnce()
{
    QPointer<SyncService> self(this);
    if (m_reconciling || m_wiping)
        co_return;
    const int count = m_reconcileCount;
    const QString folder = droppedBackupDirectory();
    const QDateTime now = m_options.clock->now();
    const std::optional<DroppedBackupInfo> info = scanDroppedBackup(folder, now);
    if (m_reconciling || m_wiping || m_reconcileCount != count)
        co_return;
    if (info && now >= info->expiresAt()) {
        deleteDroppedBackupDir(folder);
        clearBackupMarks();
        if (!m_wiping) {
            QFuture<void> written = persist();
            co_await written;
            if (!self)
                co_return;
        }
    }
    notify();
}

void SyncService::clearBackupMarks()
{
    m_reconcileBackedUp = 0;
    m_reconcileBackupFile.reset();
}

// ---------------------------------------------------------------------------------------------
// Sign-in and account

// ---------------------------------------------------------------------------------------------
// Sign-in and account, kept by the session

QCoro::Task<> SyncService::login(QString email, QString password) { return m_session->login(email, password); }

QCoro::Task<> SyncService::registerAccount(QString email, QString code, QString password)
{
    return m_session->registerAccount(email, code, password);
}

QCoro::Task<> SyncService::resetPassword(QString email, QString code, QString newPassword)
{
    return m_session->resetPassword(email, code, newPassword);
}

QCoro::Task<> SyncService::sendCode(QString email, bool isReset) { return m_session->sendCode(email, isReset); }

QCoro::Task<> SyncService::signInWithGoogle(GoogleSession session)
{
    return m_session->signInWithGoogle(std::move(session));
}

QCoro::Task<> SyncService::enterGuest() { return m_session->enterGuest(); }

QCoro::Task<> SyncService::signOut() { return m_session->signOut(); }

QCoro::Task<> SyncService::deleteAccount(QString password) { return m_session->deleteAccount(password); }

QCoro::Task<> SyncService::refreshAccount() { return m_session->refreshAccount(); }

bool SyncService::recentlySignedIn() const { return m_session->recentlySignedIn(); }

QCoro::Task<> SyncService::sendFeedback(QString message) { return m_session->sendFeedback(message); }

QCoro::Task<QList<FeedbackItem>> SyncService::myFeedback() { return m_session->myFeedback(); }

QCoro::Task<> SyncService::markFeedbackSeen() { return m_session->markFeedbackSeen(); }


bool SyncService::librarySyncReady() const
{
    if (!token() || !info() || m_status != Status::idle || m_libraryStores.isEmpty() || !m_librarySync)
        return false;
    return m_librarySync->syncedEmail() == email();
}

bool SyncService::libraryItemsSynced(LibraryStore *library, const QStringList &ids) const
{
    return librarySyncReady() && m_librarySync->hasSyncedItems(*email(), library, ids);
}

// ---------------------------------------------------------------------------------------------
// The local wipe

QCoro::Task<std::optional<QString>> SyncService::beginLocalWipe()
{
    QPointer<SyncService> self(this);
    m_wiping = true;
    if (m_debounce)
        m_debounce->stop();
    stopRetry();
    m_again = false;
    if (m_running)
        co_await SharedCompletion::waitQuietly(m_running);
    if (self)
        co_await m_session->refreshSettled();
    if (!self)
        co_return std::nullopt;
    co_return std::optional<QString>(token());
}

void SyncService::forgetLocalSession()
{
    m_session->clearLogin();
    m_stateFile->forget();  // the wipe deletes the file and the token
    m_again = false;
    if (LibrarySyncHook *library = librarySync())
        library->forgetLocal();
}

void SyncService::endLocalWipe()
{
    m_wiping = false;
    notify();
}

QCoro::Task<> SyncService::revokeSession(QString token)
{
    if (!m_api)
        co_return;
    try {
        co_await m_api->logout(token);
    } catch (const std::exception &) {
        // The device forgot the session already.
    }
}

bool SyncService::libraryHasCloudCopy(LibraryStore *library, const QStringList &ids) const
{
    if (!token() || !email() || m_libraryStores.isEmpty() || !m_librarySync)
        return false;
    return m_librarySync->syncedEmail() == email() && m_librarySync->hasSyncedItems(*email(), library, ids);
}
