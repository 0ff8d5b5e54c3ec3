#pragma once

#include "account/account_session.h"
#include "foundation/timing.h"
#include "models/phrase.h"
#include "sync/local_data_wiper.h"
#include "sync/first_sync_reconciler.h"
#include "sync/phrase_pass.h"
#include "sync/picture_transfer.h"
#include "sync/sync_drop_backup.h"
#include "sync/sync_merge.h"
#include "sync/sync_scheduler.h"
#include "sync/sync_snapshot.h"
#include "sync/sync_state_file.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AppLifecycle;
class CredentialStore;
class LibraryStore;
class PhraseStorage;
class PhraseStore;
class SampleSeedGate;
class SyncApi;

// What the engine needs of the library sync, which runs after the phrase pass of every round.
class LibrarySyncHook {
public:
    virtual ~LibrarySyncHook() = default;
    // One library round for the account; true when more work remains (the run then goes round
    // again). isCurrent() turns false once the run must stop (a wipe began, the sign-in changed).
    virtual QCoro::Task<bool> sync(QString email, QString token, std::function<bool()> isCurrent) = 0;
    // Forgets the per-account state (local wipe).
    virtual void forgetLocal() = 0;
    // The account whose library sync last completed a run, or none.
    virtual std::optional<QString> syncedEmail() const = 0;
    // Whether the account's library state records a cloud copy of any of the store's items.
    virtual bool hasSyncedItems(const QString &email, LibraryStore *store, const QStringList &ids) const = 0;
};

// The sync engine, and what screens observe of the cloud sign-in: the account session
// (AccountSession: e-mail, token, account record, the account operations), the phrase library's
// synchronisation, and the state in "sync_state.json" (SyncStateFile).
//
// Triggers: a run starts at start-up when signed in, 3 s after the last local change, when the
// user returns to the program (after the stores were re-read), after a sign-in, when a screen asks
// ("Sync now", a missing cloud file), and, after a failed run, by itself after 30 s, doubling up
// to 10 minutes. The SyncScheduler keeps one run active, lets a request during a run join it with
// one more pass, and brackets the engine's own store writes. Sign-in generations and the wipe
// flag make late results of older work harmless.
//
// A run: the account record, then passes until nothing is left to do (at most ten): the phrase
// pass (PhrasePass, which hands an account's first sync to the FirstSyncReconciler), then the
// library round. Every store write the engine makes is bracketed so that it starts no new run.
class SyncService : public QObject, public LocalWipeHooks, private AccountSessionHost {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(bool guest READ guest NOTIFY guestChanged)
    Q_PROPERTY(bool gateOpen READ gateOpen NOTIFY gateOpenChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString email READ emailText NOTIFY emailChanged)
    Q_PROPERTY(QDateTime lastSync READ lastSyncTime NOTIFY lastSyncChanged)
    Q_PROPERTY(int feedbackUnread READ feedbackUnread NOTIFY feedbackUnreadChanged)
public:
    enum class Status { signedOut, idle, syncing, error };
    Q_ENUM(Status)

    using ReseedCallback = std::function<QCoro::Task<>()>;

    struct Options {
        std::shared_ptr<PhraseStorage> stateStorage;   // default: "sync_state.json" in the support folder
        // The time of the last sync when only that changed; default: "sync_time.json" in the
        // data folder.
        std::shared_ptr<PhraseStorage> timeStorage;
        std::shared_ptr<CredentialStore> credentials;  // default: none (the token then lasts this session only)
        std::shared_ptr<Clock> clock;                  // default: the system clock
        std::shared_ptr<TimerFactory> timers;          // default: QTimer
        AppLifecycle *lifecycle = nullptr;             // resumption is followed when given
        QString dataDirectory;                         // default: the support folder (for the backup folder)
        // Makes the library sync at its first use; none: the libraries are not synchronised.
        std::function<std::unique_ptr<LibrarySyncHook>()> makeLibrarySync;
    };

    static inline const QString kCredentialKey = SyncStateFile::kCredentialKey;
    static constexpr int kDebounceMs = SyncScheduler::kDebounceMs;
    static constexpr int kRetryFirstMs = SyncScheduler::kRetryFirstMs;
    static constexpr int kRetryMaxMs = SyncScheduler::kRetryMaxMs;
    static constexpr int kMaxPassesPerRun = 10;
    static constexpr qint64 kRecentSignInMs = AccountSession::kRecentSignInMs;

    SyncService(PhraseStore *phraseStore, SyncApi *api, QList<LibraryStore *> libraryStores, SampleSeedGate *seedGate,
                ReseedCallback reseedSamples, Options options, QObject *parent = nullptr);
    SyncService(PhraseStore *phraseStore, SyncApi *api, QList<LibraryStore *> libraryStores, SampleSeedGate *seedGate,
                ReseedCallback reseedSamples);
    ~SyncService() override;

    // Loads the saved state, starts listening, and starts a run when signed in.
    QCoro::Task<> start();
    // The run started or joined; completes when it ends and never fails. At once when signed out
    // or wiping.
    QCoro::Task<> syncNow();

    // ---- what screens read ----
    // The sign-in and the account operations; the methods below forward to it.
    AccountSession *session() const { return m_session.get(); }
    const std::optional<QString> &token() const { return m_session->token(); }
    bool signedIn() const { return token().has_value(); }
    bool guest() const { return guestMode() && !signedIn(); }
    bool guestMode() const { return m_session->guestMode(); }
    // The main shell shows its tabs (rather than the sign-in screen).
    bool gateOpen() const { return signedIn() || guestMode(); }
    Status status() const { return m_status; }
    // Why the last run failed, for the screens to word (widgets/error_text): the disk was full,
    // or anything else, which is retried by itself. none while nothing failed or the failure
    // was the service's (serviceFailure).
    enum class Failure { none, diskFull, retrying };
    Q_ENUM(Failure)
    Failure failure() const { return m_failure; }
    // The service's failure that ended the last run or the session (a refusal, an expired
    // sign-in, the service out of reach), or nothing. messageChanged tells when either changes.
    const std::optional<SyncApiException> &serviceFailure() const { return m_serviceFailure; }
    const std::optional<QString> &email() const { return m_session->email(); }
    QString emailText() const { return email().value_or(QString()); }
    const std::optional<AccountInfo> &info() const { return m_session->info(); }
    int feedbackUnread() const { return info() ? int(info()->feedbackUnread()) : 0; }
    const std::optional<QDateTime> &lastSync() const { return m_lastSync; }
    QDateTime lastSyncTime() const { return m_lastSync.value_or(QDateTime()); }
    SyncApi *api() const { return m_api; }
    const QList<LibraryStore *> &libraryStores() const { return m_libraryStores; }
    qint64 cursor() const { return m_pass->cursor(); }
    const SyncSnapshot &base() const { return m_pass->base(); }
    const QStringList &phantoms() const { return m_pass->phantoms(); }
    int reconcileBackedUp() const { return m_reconciler->backedUp(); }
    const std::optional<QString> &reconcileBackupFile() const { return m_reconciler->backupFile(); }
    // The folder of the dropped-items backup (not created here).
    QString droppedBackupDirectory() const;

    // ---- sign-in and account (service failures reach the caller as SyncApiException) ----
    QCoro::Task<> login(QString email, QString password);
    QCoro::Task<> registerAccount(QString email, QString code, QString password);
    QCoro::Task<> resetPassword(QString email, QString code, QString newPassword);
    QCoro::Task<> sendCode(QString email, bool isReset);
    QCoro::Task<> signInWithGoogle(GoogleSession session);
    // Guest mode on (seeding the samples first when the gate allows and the store has no group).
    QCoro::Task<> enterGuest();
    // Signed out here at once; the service hears of it last, and its failure is ignored.
    QCoro::Task<> signOut();
    QCoro::Task<> deleteAccount(QString password);
    // Fetches the account record; concurrent calls under one sign-in share one request.
    QCoro::Task<> refreshAccount();
    // Signed in on this device at most 300 s ago (a clock set back counts as recent).
    bool recentlySignedIn() const;
    QCoro::Task<> sendFeedback(QString message);
    QCoro::Task<QList<FeedbackItem>> myFeedback();
    QCoro::Task<> markFeedbackSeen();
    bool librarySyncReady() const;
    bool libraryItemsSynced(LibraryStore *library, const QStringList &ids) const;

    // ---- the local wipe ----
    QCoro::Task<std::optional<QString>> beginLocalWipe() override;
    void forgetLocalSession() override;
    void endLocalWipe() override;
    QCoro::Task<> revokeSession(QString token) override;
    QList<LibraryStore *> wipeLibraryStores() const override { return m_libraryStores; }

    // Re-reads the stores and synchronises, as on a return to the program.
    QCoro::Task<> onResumed();
    // Re-scans the dropped-items backup and deletes it once 30 days old; never fails.
    QCoro::Task<> refreshDroppedBackup();

    // Whether the library sync of the signed-in account records a cloud copy of any of the items,
    // whatever the engine does now (also after a failed run, when files may be missing here).
    // The library cards' marks; the deletion warning asks libraryItemsSynced.
    bool libraryHasCloudCopy(LibraryStore *library, const QStringList &ids) const;

Q_SIGNALS:
    // After a change of the status, the sign-in state or the account record.
    void changed();
    void signedInChanged();
    void guestChanged();
    void gateOpenChanged();
    void statusChanged();
    void messageChanged();
    void emailChanged();
    void lastSyncChanged();
    void feedbackUnreadChanged();

private:
    // ---- state ----
    QCoro::Task<> load();
    QFuture<void> persist();
    SyncState stateToSave() const;
    void notify();
    void onRepoChanged();
    // Throws LocalWipeInProgress once a wipe began or the sign-in changed under the run.
    void stopIfWiping() const;

    // ---- what the account session asks of the engine ----
    bool wiping() const override { return m_wiping; }
    QFuture<void> persistSession() override { return persist(); }
    void notifySession() override { notify(); }
    void sessionStarted(bool sameAccount) override;
    void syncForSession() override;
    void sessionForgotten() override;
    void sessionEndedWith(SyncApiException failure) override;
    QCoro::Task<> sessionEnteredGuest() override;

    // ---- the run ----
    QCoro::Task<> run(int generation);
    QCoro::Task<> releaseSampleGate(bool reseed);
    LibrarySyncHook *librarySync();

    PhraseStore *m_phraseStore;
    SyncApi *m_api;
    QList<LibraryStore *> m_libraryStores;
    SampleSeedGate *m_seedGate;
    ReseedCallback m_reseedSamples;
    Options m_options;

    std::unique_ptr<AccountSession> m_session;
    std::unique_ptr<SyncStateFile> m_stateFile;
    std::unique_ptr<PictureTransfer> m_pictures;
    std::unique_ptr<SyncScheduler> m_scheduler;
    std::unique_ptr<FirstSyncReconciler> m_reconciler;
    std::unique_ptr<PhrasePass> m_pass;

    // Sync state.
    std::optional<QDateTime> m_lastSync;
    Status m_status = Status::signedOut;
    std::optional<SyncApiException> m_serviceFailure;
    Failure m_failure = Failure::none;

    // Control state.
    bool m_wiping = false;
    std::unique_ptr<LibrarySyncHook> m_librarySync;
    bool m_started = false;
    // What was last announced, to tell which properties changed.
    struct Observed {
        bool signedIn = false;
        bool guest = false;
        bool gateOpen = false;
        Status status = Status::signedOut;
        QString serviceFailure;  // its text for logs, which tells one failure from another
        QString email;
        QDateTime lastSync;
        int feedbackUnread = 0;
        Failure failure = Failure::none;
    } m_observed;
    Observed observed() const;
};

using SyncStatus = SyncService::Status;

// A failure of the file system because the device is full.
bool isOutOfSpace(const std::exception &e);
