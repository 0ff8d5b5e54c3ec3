#pragma once

#include "foundation/timing.h"
#include "sync/sync_drop_backup.h"
#include "sync/sync_merge.h"
#include "sync/sync_snapshot.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class PhraseStore;
class SyncApi;
class SyncScheduler;

// The name of the group that takes phrases whose group is gone, in the user's language.
QString rescueGroupName();

// An account's first sync on a device that already holds entries, and the dropped-items backup
// that keeps what this device lost to the cloud's copy (there, and when a later cloud change wins
// over edits whose send got no answer).
//
// A reconciliation fetches everything the service holds, plans the merge (SyncMerge), writes the
// backup of the dropped entries, and only then writes the store; when the store changed meanwhile
// it writes nothing and answers retry. The backup marks (how many items, which file) are kept
// here and saved with the state file; the folder is rescanned one scan at a time, and deleted
// once its newest backup is 30 days old.
class FirstSyncReconciler : public QObject {
    Q_OBJECT
public:
    enum class Outcome { skipped, retry, done };

    // What a reconciliation that went through gives the phrase pass.
    struct Adopted {
        SyncSnapshot base;
        qint64 cursor = 0;
        QStringList phantoms;
    };

    struct Deps {
        PhraseStore *store = nullptr;
        SyncApi *api = nullptr;
        SyncScheduler *scheduler = nullptr;  // brackets the store writes
        std::shared_ptr<Clock> clock;
        QString dataDirectory;  // default: the support folder
        std::function<std::optional<QString>()> email;
        std::function<void()> stopIfStale;  // throws to stop the work (a wipe, another sign-in)
        std::function<bool()> wiping;
        std::function<SyncSnapshot()> snapshotOfStore;
        std::function<QFuture<void>()> persist;
        std::function<void()> notify;
    };

    explicit FirstSyncReconciler(Deps deps, QObject *parent = nullptr);
    ~FirstSyncReconciler() override;

    // Reconciles the store's snapshot with what the account holds. On done, `adopt` has taken the
    // new base, cursor and withheld samples before the state file is saved.
    QCoro::Task<Outcome> reconcile(QString token, SyncSnapshot snapshot, std::function<void(Adopted)> adopt);
    // Keeps this device's edits that a later cloud change replaced after a send without answer.
    QCoro::Task<> backUpLostEdits(QList<DroppedItem> lost, SyncSnapshot local, qint64 cursor);
    // Re-scans the backup folder and deletes it once 30 days old; never fails.
    QCoro::Task<> refreshDroppedBackup();

    // The folder of the dropped-items backup (not created here).
    QString droppedBackupDirectory() const;
    int backedUp() const { return m_backedUp; }
    const std::optional<QString> &backupFile() const { return m_backupFile; }
    void restore(int backedUp, std::optional<QString> backupFile);
    void clearMarks();

    // The withheld samples the cloud does not hold, in the snapshot's order, of those `keptIn`
    // holds when given: what stays on this device only.
    static QStringList samplesKeptBack(const SyncSnapshot &snapshot, const QSet<QString> &withheld,
                                       const QList<RemoteChange> &records, const SyncSnapshot *keptIn = nullptr);
    // The base after a reconciliation: the cloud's entries, where this device repaired an entry's
    // placement the entry as applied (so that the repair goes out with the next pass).
    static SyncSnapshot baseAfter(const FirstSyncPlan &plan, const SyncSnapshot &applied);

private:
    QCoro::Task<Outcome> reconcileOnce(QString token, SyncSnapshot snapshot, std::function<void(Adopted)> adopt);
    // Writes the backup of plan.dropped (off the UI thread); its path.
    QCoro::Task<QString> writeBackup(FirstSyncPlan plan, SyncSnapshot local, qint64 cursor, qint64 now, DroppedBy by);
    QCoro::Task<> scanOnce();

    Deps m_deps;
    int m_backedUp = 0;
    std::optional<QString> m_backupFile;
    bool m_reconciling = false;
    int m_reconcileCount = 0;  // reconciliations started and ended: a scan meanwhile drops its result
    std::optional<QFuture<void>> m_scanTail;
    quint64 m_scanSerial = 0;
};
