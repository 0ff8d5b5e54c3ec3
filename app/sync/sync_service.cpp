/*
 * Runs the sync of the phrase and library stores with the service and keeps the status shown for
 * it. start() restores the saved state and connects the stores; their changes, a resume or a
 * sign-in reach run() through the scheduler, and run() makes passes until nothing more is asked
 * for, then saves. m_wiping and the session's generation decide whether a run still owns the
 * state, and stopIfWiping() ends one that does not. A local wipe goes through beginLocalWipe(),
 * forgetLocalSession() and endLocalWipe() in that order.
 */
#include "sync/sync_service.h"

#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/sample_seed_gate.h"
#include "foundation/app_lifecycle.h"
#include "foundation/detached.h"
#include "foundation/file_storage.h"
#include "foundation/logging.h"
#include "l10n/lang.h"
#include "sync/sync_api.h"

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>

namespace {

// What a failed run comes to.
struct RunFailure {
    // stopped covers a wipe as well as a run overtaken by another sign-in, since stopIfWiping()
    // throws the same exception for both.
    enum Kind { stopped, service, disk, other } kind = other;
    // Filled for the service kind alone, so the kind must be tested before this is dereferenced.
    std::optional<SyncApiException> refusal;
};

// Rethrows the stored exception to sort it by type. The first matching handler wins, so the
// specific types must stay ahead of std::exception.
RunFailure classify(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LocalWipeInProgress &) {
        return {RunFailure::stopped};
    } catch (const SyncApiException &e) {
        return {RunFailure::service, e};
    } catch (const std::exception &e) {
        if (isOutOfSpace(e))
            return {RunFailure::disk};
        qCWarning(lcSync, "Sync: run failed: %s", e.what());
        return {RunFailure::other};
    } catch (...) {
        return {RunFailure::other};
    }
}

}  // namespace

// Goes by the AppError reason, not by the message text: an exception of another type gives false
// whatever it says.
bool isOutOfSpace(const std::exception &e)
{
    const auto *known = dynamic_cast<const AppError *>(&e);
    return known && known->reason() == AppError::Reason::diskFull;
}

// Fills in the missing options first, because the parts built below take the storages, the clock
// and the timers from them. The parts then follow in the order of their raw pointers: the
// scheduler before the reconciler, and both before the phrase pass.
SyncService::SyncService(PhraseStore *phraseStore, SyncApi *api, QList<LibraryStore *> libraryStores,
                         SampleSeedGate *seedGate, ReseedCallback reseedSamples, Options options, QObject *parent)
    : QObject(parent), m_phraseStore(phraseStore), m_api(api), m_libraryStores(std::move(libraryStores)),
      m_seedGate(seedGate), m_reseedSamples(std::move(reseedSamples)), m_options(std::move(options))
{
    if (!m_options.stateStorage)
        m_options.stateStorage = std::make_shared<FileStorage>(QStringLiteral("sync_state.json"));
    if (!m_options.timeStorage) {
        m_options.timeStorage = std::make_shared<FileStorage>(
            SyncStateFile::kTimeFileName,
            m_options.dataDirectory.isEmpty() ? std::nullopt : std::optional<QString>(m_options.dataDirectory));
    }
    if (!m_options.clock)
        m_options.clock = Clock::system();
    if (!m_options.timers)
        m_options.timers = TimerFactory::system();
    AccountSessionHost *host = this;
    m_session = std::make_unique<AccountSession>(m_api, m_options.clock, host);
    // Both callbacks read the state at the moment they are called. stateToSave() goes through the
    // pictures, the reconciler and the pass, so nothing may be saved before the constructor has
    // built them all.
    SyncStateFile::Capture capture{[this] { return token(); }, [this] { return stateToSave(); }};
    m_stateFile = std::make_unique<SyncStateFile>(m_options.stateStorage, m_options.credentials, std::move(capture),
                                                  m_options.timeStorage);
    m_pictures = std::make_unique<PictureTransfer>(m_api, m_phraseStore);
    // The scheduler asks this anew at each trigger, so signing out or starting a wipe blocks
    // further runs without any call to it.
    SyncScheduler::Hooks hooks{[this] { return token() && !m_wiping; }, [this] { return m_session->generation(); },
                               [this](int generation) { return run(generation); }};
    m_scheduler = std::make_unique<SyncScheduler>(std::move(hooks), m_options.timers);
    FirstSyncReconciler::Deps reconcilerDeps;
    reconcilerDeps.store = m_phraseStore;
    reconcilerDeps.api = m_api;
    reconcilerDeps.scheduler = m_scheduler.get();
    reconcilerDeps.clock = m_options.clock;
    reconcilerDeps.dataDirectory = m_options.dataDirectory;
    reconcilerDeps.email = [this] { return email(); };
    reconcilerDeps.stopIfStale = [this] { stopIfWiping(); };
    reconcilerDeps.wiping = [this] { return m_wiping; };
    // m_pass is created further down; the lambda looks it up when called, so the reconciler must
    // not ask for a snapshot during construction.
    reconcilerDeps.snapshotOfStore = [this] { return m_pass->currentSnapshot(); };
    reconcilerDeps.persist = [this] { return persist(); };
    reconcilerDeps.notify = [this] { notify(); };
    m_reconciler = std::make_unique<FirstSyncReconciler>(std::move(reconcilerDeps));
    PhrasePass::Deps passDeps;
    passDeps.store = m_phraseStore;
    passDeps.api = m_api;
    passDeps.scheduler = m_scheduler.get();
    passDeps.pictures = m_pictures.get();
    passDeps.reconciler = m_reconciler.get();
    passDeps.clock = m_options.clock;
    passDeps.stopIfStale = [this] { stopIfWiping(); };
    passDeps.persist = [this] { return persist(); };
    m_pass = std::make_unique<PhrasePass>(std::move(passDeps));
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
    // Tested after the wait, so that of two overlapping calls just one connects the signals; a
    // double connection would handle each change twice.
    if (!self || m_started)
        co_return;
    m_started = true;
    if (m_phraseStore) {
        connect(m_phraseStore, &PhraseRepository::changed, this, [this] {
            // The pass hears of the save even inside an Applying bracket, where onRepoChanged()
            // merely sets a flag.
            m_pass->storeSaved();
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
    // The session comes first, because token() is asked below to choose the status.
    m_session->restore(s.email, loaded.token, s.guest, s.info);
    m_pass->restore(s.cursor, s.base, s.phantoms);
    m_pictures->restore(s.uploaded);
    m_reconciler->restore(s.reconcileBackedUp, s.reconcileBackupFile);
    m_lastSync = s.lastSync;
    // A file read only in part leaves the status signed out.
    m_status = loaded.whole && token() ? Status::idle : Status::signedOut;
    // Makes the restored values the baseline, so the next notify() emits the single signals just
    // for what changed after the load.
    m_observed = observed();
    if (loaded.needsRewrite) {
        QFuture<void> written = persist();
        co_await written;
    }
}

QFuture<void> SyncService::persist() { return m_stateFile->save(); }

// Gathers the state from the parts that own it. The token is not among these fields; the state
// file gets it through the other Capture callback.
SyncState SyncService::stateToSave() const
{
    SyncState s;
    s.email = email();
    s.cursor = m_pass->savedCursor();
    s.base = m_pass->savedBase();
    s.uploaded = m_pictures->uploaded();
    s.phantoms = m_pass->phantoms();
    s.lastSync = m_lastSync;
    s.reconcileBackedUp = m_reconciler->backedUp();
    s.reconcileBackupFile = m_reconciler->backupFile();
    s.info = info();
    s.guest = guestMode();
    return s;
}

SyncService::Observed SyncService::observed() const
{
    const QString serviceFailure = m_serviceFailure ? QString::fromUtf8(m_serviceFailure->what()) : QString();
    return {signedIn(),     guest(),     gateOpen(),     m_status,
            serviceFailure, emailText(), lastSyncTime(), feedbackUnread(), m_failure};
}

// Compares the state with the last one reported and emits a signal for each difference. changed()
// follows even when nothing differs.
void SyncService::notify()
{
    const Observed now = observed();
    // The new state is stored before anything is emitted, so a slot that calls notify() again does
    // not report the same change twice.
    const Observed was = std::exchange(m_observed, now);
    if (was.signedIn != now.signedIn)
        emit signedInChanged();
    if (was.guest != now.guest)
        emit guestChanged();
    if (was.gateOpen != now.gateOpen)
        emit gateOpenChanged();
    if (was.status != now.status)
        emit statusChanged();
    if (was.serviceFailure != now.serviceFailure || was.failure != now.failure)
        emit messageChanged();
    if (was.email != now.email)
        emit emailChanged();
    if (was.lastSync != now.lastSync)
        emit lastSyncChanged();
    if (was.feedbackUnread != now.feedbackUnread)
        emit feedbackUnreadChanged();
    emit changed();
}

void SyncService::onRepoChanged() { m_scheduler->storeChanged(); }

// Throws when the work in progress no longer owns the state. A run started under generation 4
// stops here once the session is at 5. With no run active there is no run generation, and only the
// wipe counts.
void SyncService::stopIfWiping() const
{
    const std::optional<int> runGeneration = m_scheduler->runGeneration();
    if (m_wiping || (runGeneration && *runGeneration != m_session->generation()))
        throw LocalWipeInProgress();
}

// Drops what belonged to the account: marks, cursor and base, uploaded pictures, messages and
// timers. It neither saves nor notifies; that is left to the caller.
void SyncService::sessionForgotten()
{
    m_scheduler->stopDebounce();
    m_lastSync.reset();
    m_serviceFailure.reset();
    m_failure = Failure::none;
    m_reconciler->clearMarks();
    m_pass->forget();
    m_pictures->forget();
    m_status = Status::signedOut;
    m_scheduler->resetRetry();
    m_scheduler->stopRetry();
}

void SyncService::sessionStarted(bool sameAccount)
{
    // The same account signing in again keeps its cursor and base, so the next pass can go on from
    // them. For another account they would describe the wrong data.
    if (!sameAccount) {
        m_pass->forget();
        m_pictures->forget();
        m_reconciler->clearMarks();
    }
    m_pictures->forgetMissing();
    m_serviceFailure.reset();
    m_failure = Failure::none;
    m_status = Status::idle;
    m_scheduler->resetRetry();
}

// If a run of the previous sign-in is still active this joins it, and the scheduler then starts
// one for the new generation.
void SyncService::syncForSession() { launchDetached(syncNow(), QStringLiteral("sync after sign-in")); }

void SyncService::sessionEndedWith(SyncApiException failure)
{
    // m_serviceFailure and m_failure exclude each other: wherever one is set, the other is
    // cleared, so a single message stands at a time.
    m_serviceFailure = std::move(failure);
    m_failure = Failure::none;
}

QCoro::Task<> SyncService::sessionEnteredGuest()
{
    co_await releaseSampleGate(true);
}

QString SyncService::droppedBackupDirectory() const { return m_reconciler->droppedBackupDirectory(); }

QCoro::Task<> SyncService::refreshDroppedBackup() { return m_reconciler->refreshDroppedBackup(); }

// Creates the hook on first use and may return null when there is no factory. The const queries
// below read m_librarySync directly and answer false until it exists.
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
    // An active run is left to finish with the file state it began with; syncNow() below joins it.
    if (!m_scheduler->running())
        m_pass->followStoreFile();
    {
        // Keeps the reloads from starting the debounce timer; the syncNow() at the end covers what
        // they bring in.
        SyncScheduler::Applying applying(*m_scheduler);
        // The tasks begin when created, so all reloads are under way before the first is awaited,
        // and no member is needed during the waits.
        std::vector<QCoro::Task<>> reloads;
        if (m_phraseStore)
            reloads.push_back(m_phraseStore->reload());
        for (LibraryStore *library : std::as_const(m_libraryStores)) {
            if (library)
                reloads.push_back(library->reload());
        }
        for (QCoro::Task<> &reload : reloads) {
            // Caught per store, so one that cannot be read does not keep the others or the sync
            // itself from going on.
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

QCoro::Task<> SyncService::syncNow() { return m_scheduler->syncNow(); }

// Refreshes the account, makes the passes, then records success or sorts out the failure. The
// service may be deleted during any wait, so self is checked after a co_await before members are
// used, and stopIfWiping() then tells whether the run still owns them.
QCoro::Task<> SyncService::run(int generation)
{
    QPointer<SyncService> self(this);
    m_status = Status::syncing;
    m_serviceFailure.reset();
    m_failure = Failure::none;
    // This run takes the place of a pending retry; if it fails, it schedules its own.
    m_scheduler->stopRetry();
    notify();
    std::exception_ptr failure;
    try {
        co_await refreshAccount();
        if (!self)
            co_return;
        stopIfWiping();
        QCoro::Task<> dropping = m_pass->dropPristineDefaultGroup();
        co_await dropping;
        if (!self)
            co_return;
        for (int pass = 1;; ++pass) {
            // Cleared before the work, not after it: a request that arrives during pass 1 stays
            // set until the test at the end of the loop and so brings pass 2.
            m_scheduler->beginPass();
            if (const std::optional<QString> signedInWith = token()) {
                QCoro::Task<> passing = m_pass->run(*signedInWith);
                co_await passing;
            }
            if (!self)
                co_return;
            stopIfWiping();
            LibrarySyncHook *library = m_libraryStores.isEmpty() ? nullptr : librarySync();
            if (library) {
                // Captures the QPointer, so the library sync may still ask after the service is
                // gone and gets false.
                std::function<bool()> isCurrent = [self, generation] {
                    return self && !self->m_wiping && self->m_session->generation() == generation;
                };
                // The library sync's own writes start no run; an edit made meanwhile is in what
                // it reports as left to do.
                std::optional<SyncScheduler::Applying> applying(*m_scheduler);
                const bool more =
                    co_await library->sync(email().value_or(QString()), token().value_or(QString()), isCurrent);
                if (!self)
                    co_return;
                applying.reset();
                if (more)
                    m_scheduler->requestAgain();
            }
            if (!(m_scheduler->again() && !m_wiping && m_session->generation() == generation))
                break;
            // Leaving the loop here still counts as success: the status becomes idle and the last
            // sync time is set.
            if (pass >= kMaxPassesPerRun) {
                // A service that never settles must not keep the engine sending in a loop.
                qCWarning(lcSync, "Sync: still not settled after %d passes; the next trigger goes on", pass);
                break;
            }
        }
        // Passing false opens the gate without adding samples, since the stores now hold what the
        // sync brought.
        if (token() && !m_wiping)
            co_await releaseSampleGate(false);
        if (!self)
            co_return;
        // The last check before the success is recorded; without it a run overtaken by a wipe or a
        // new sign-in would write idle over the newer state.
        stopIfWiping();
        m_lastSync = m_options.clock->now();
        m_status = Status::idle;
        m_scheduler->resetRetry();
        QFuture<void> written = persist();
        co_await written;
        if (!self)
            co_return;
        // The flag also gets set by the engine's own writes, so hasUnsentEdits() has to confirm a
        // real edit. The bracket is closed by now, so onRepoChanged() starts the 3 s debounce.
        if (m_scheduler->takeChangedWhileApplying()) {
            // An edit saved while the engine was writing was not noticed then.
            if (token() && !m_wiping && m_pass->hasUnsentEdits())
                onRepoChanged();
        }
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the exception is kept and dealt with
        // below, where saving can be awaited.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const RunFailure f = classify(failure);
        const bool current = !m_wiping && m_session->generation() == generation;
        if (f.kind == RunFailure::stopped || !current) {
            // The wipe or the new sign-in owns the state.
        } else if (f.kind == RunFailure::service && f.refusal->status() == 401) {
            // A 401 means the service no longer accepts the token, so the login is dropped and no
            // retry is scheduled.
            m_session->clearLogin();
            // Exactly one step means that clearLogin() alone moved the generation. From 4 it goes
            // to 5 and the refusal is shown; at 6 another session change has come in between, and
            // its state is left alone.
            if (m_session->generation() == generation + 1) {
                m_serviceFailure = f.refusal;
                m_failure = Failure::none;
                QFuture<void> written = persist();
                co_await written;
                if (!self)
                    co_return;
            }
        } else if (f.kind == RunFailure::service && f.refusal->status() == 403) {
            // A 403 keeps the login and reads the account again, so that its info can show why. A
            // failure of that is ignored, and the run ends idle with no message and no retry.
            try {
                co_await refreshAccount();
            } catch (const std::exception &) {
            }
            if (!self)
                co_return;
            // Tested again because the refresh waited, and a wipe or another sign-in may have
            // begun meanwhile.
            if (!m_wiping && m_session->generation() == generation) {
                m_status = Status::idle;
                QFuture<void> written = persist();
                co_await written;
                if (!self)
                    co_return;
            }
        } else {
            if (f.kind == RunFailure::service) {
                m_serviceFailure = f.refusal;
                m_failure = Failure::none;
            } else {
                m_serviceFailure.reset();
                m_failure = f.kind == RunFailure::disk ? Failure::diskFull : Failure::retrying;
            }
            m_status = Status::error;
            // The first failure waits 30 s and the next in a row 60 s; a successful run or a
            // session change sets this back.
            m_scheduler->scheduleRetry();
            // What the passes reached before the failure (a base and cursor the store's file
            // needed no write for) is kept.
            QFuture<void> written = persist();
            co_await written;
            if (!self)
                co_return;
        }
    }
    // Reached by all outcomes, so a stopped run also reports whatever the wipe or the new sign-in
    // has set by then.
    notify();
}

// Opens the sample gate if it is blocked. With reseed it first adds the samples, but only to a
// phrase store without groups, so existing content is never mixed with them.
QCoro::Task<> SyncService::releaseSampleGate(bool reseed)
{
    QPointer<SyncService> self(this);
    if (m_wiping || !m_seedGate)
        co_return;
    const bool blocked = co_await m_seedGate->blocked();
    if (!self || !blocked)
        co_return;
    if (reseed && m_phraseStore && m_phraseStore->groups().isEmpty() && m_reseedSamples) {
        // The samples are the engine's own writes and must not start a run.
        SyncScheduler::Applying applying(*m_scheduler);
        co_await m_reseedSamples();
        if (!self)
            co_return;
    }
    // Comes last: if the reseeding throws, the gate stays blocked and a later call can try again.
    co_await m_seedGate->clear();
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


// True only while idle, so it turns false during a run and after a failed one. The email
// comparison keeps sync records of a previous account from counting for this one.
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
    // Set before the waits: no new run can start, and the active one ends at its next
    // stopIfWiping().
    m_wiping = true;
    m_scheduler->stopAll();
    co_await m_scheduler->waitForRun();
    // A session refresh can run outside a sync run, so it is waited for separately before the data
    // is wiped.
    if (self)
        co_await m_session->refreshSettled();
    if (!self)
        co_return std::nullopt;
    // The caller needs the token now, for revokeSession(), because forgetLocalSession() drops it.
    // It is empty when nobody was signed in.
    co_return std::optional<QString>(token());
}

void SyncService::forgetLocalSession()
{
    m_session->clearLogin();
    m_stateFile->forget();  // the wipe deletes the file and the token
    m_scheduler->stopAll();
    // librarySync() creates the hook if no run has needed it yet, so what it keeps locally is
    // forgotten in that case too.
    if (LibrarySyncHook *library = librarySync())
        library->forgetLocal();
}

// Must follow each beginLocalWipe(): until then runs, resume handling and the sample gate all
// return at once.
void SyncService::endLocalWipe()
{
    m_wiping = false;
    notify();
}

// Takes the token as an argument because the session no longer holds it by then. A failed logout
// is ignored, so the wipe does not depend on the network.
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

// Unlike libraryItemsSynced() this asks for neither the idle status nor the account info, so it
// can also answer true during a run or after a failed one.
bool SyncService::libraryHasCloudCopy(LibraryStore *library, const QStringList &ids) const
{
    if (!token() || !email() || m_libraryStores.isEmpty() || !m_librarySync)
        return false;
    return m_librarySync->syncedEmail() == email() && m_librarySync->hasSyncedItems(*email(), library, ids);
}
