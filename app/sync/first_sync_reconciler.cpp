/*
 * Merges everything the account holds with this device's snapshot and replaces the store's
 * contents, after writing whatever loses out to a backup file. reconcile runs reconcileOnce
 * between a flag and a counter that scanOnce reads, so a folder scan does not act on marks that a
 * merge is changing. reconcileOnce and backUpLostEdits both go through writeBackup, which reads
 * the store first and then does the file work on a pool thread. Coroutines that use members after
 * a co_await test a QPointer first, because the object may have been destroyed while they were
 * suspended.
 */
#include "sync/first_sync_reconciler.h"

#include "data/phrase_store.h"
#include "foundation/app_paths.h"
#include "foundation/detached.h"
#include "foundation/logging.h"
#include "foundation/shared_completion.h"
#include "l10n/lang.h"
#include "sync/sample_merge.h"
#include "sync/sync_api.h"
#include "sync/sync_scheduler.h"

#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

QString rescueGroupName() { return ::tr(QStringLiteral("找回的内容"), QStringLiteral("Recovered items")); }

FirstSyncReconciler::FirstSyncReconciler(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {}

FirstSyncReconciler::~FirstSyncReconciler() = default;

QStringList FirstSyncReconciler::samplesKeptBack(const SyncSnapshot &snapshot, const QSet<QString> &withheld,
                                                 const QList<RemoteChange> &records, const SyncSnapshot *keptIn)
{
    QStringList kept;
    if (withheld.isEmpty())
        return kept;
    const QSet<QString> live = SampleMerge::liveKeys(records);
    for (const SyncSnapshot::Entry &e : snapshot) {
        // With a and b withheld and b live in the records, only a is returned; when keptIn is
        // given, a must also be in it.
        if (withheld.contains(e.key) && !live.contains(e.key) && (!keptIn || keptIn->contains(e.key)))
            kept.append(e.key);
    }
    return kept;
}

SyncSnapshot FirstSyncReconciler::baseAfter(const FirstSyncPlan &plan, const SyncSnapshot &applied)
{
    SyncSnapshot base = plan.remote;
    for (const QString &key : plan.touched) {
        // A touched key that applied does not hold gives a null value here and keeps the cloud's
        // entry.
        if (const SyncSnapshot::Value value = applied.shared(key))
            base.insert(key, value);
    }
    return base;
}

void FirstSyncReconciler::restore(int backedUp, std::optional<QString> backupFile)
{
    m_backedUp = backedUp;
    m_backupFile = std::move(backupFile);
}

void FirstSyncReconciler::clearMarks()
{
    m_backedUp = 0;
    m_backupFile.reset();
}

QString FirstSyncReconciler::droppedBackupDirectory() const
{
    QString folder = m_deps.dataDirectory;
    if (folder.isEmpty()) {
        folder = appSupportDir();
    }
    return folder + QStringLiteral("/sync_dropped_backup");
}

QCoro::Task<FirstSyncReconciler::Outcome> FirstSyncReconciler::reconcile(QString token, SyncSnapshot snapshot,
                                                                          std::function<void(Adopted)> adopt)
{
    QPointer<FirstSyncReconciler> self(this);
    m_reconciling = true;
    // The counter moves once here and once at the end, so a run takes it from 4 to 6, also when
    // the run throws. scanOnce compares it before and after its scan.
    ++m_reconcileCount;
    std::exception_ptr failure;
    Outcome outcome = Outcome::skipped;
    try {
        QCoro::Task<Outcome> reconciling = reconcileOnce(std::move(token), std::move(snapshot), std::move(adopt));
        outcome = co_await reconciling;
    } catch (...) {
        // The exception is held until the flag is cleared below. Escaping from here would leave
        // m_reconciling set, and each later scan would return early.
        failure = std::current_exception();
    }
    if (self) {
        m_reconciling = false;
        ++m_reconcileCount;
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome;
}

QCoro::Task<FirstSyncReconciler::Outcome> FirstSyncReconciler::reconcileOnce(QString token, SyncSnapshot snapshot,
                                                                              std::function<void(Adopted)> adopt)
{
    QPointer<FirstSyncReconciler> self(this);
    m_deps.stopIfStale();
    QCoro::Task<SyncResponse> fetching = m_deps.api->sync(token, 0, {});
    const SyncResponse reply = co_await fetching;
    if (!self)
        co_return Outcome::skipped;
    // The sign-in may have changed during the request. stopIfStale throws in that case, before
    // anything is written.
    m_deps.stopIfStale();
    // With nothing in the reply there is nothing to merge: adopt is not called, and the store and
    // the marks stay as they are.
    if (reply.changes.isEmpty())
        co_return Outcome::skipped;
    const qint64 now = m_deps.clock->nowMs();
    const QSet<QString> withheld = SampleMerge::withheldSampleKeys(snapshot, reply.changes);
    const FirstSyncPlan plan = SyncMerge::reconcileFirstSync(reply.changes, snapshot, rescueGroupName());
    const QStringList keptBack = samplesKeptBack(snapshot, withheld, reply.changes, &plan.merged);

    std::optional<QString> file;
    // The backup is finished before replaceAll, so the dropped entries are on disk before the
    // store loses them. If writing throws, the store has not been touched.
    if (!plan.dropped.isEmpty()) {
        QCoro::Task<QString> writing = writeBackup(plan, snapshot, reply.cursor, now, DroppedBy::firstSync);
        file = co_await writing;
        if (!self)
            co_return Outcome::skipped;
    }
    m_deps.stopIfStale();
    // The plan was made from the snapshot passed in. An edit made during the request or the backup
    // is not in it and would be overwritten, so the caller has to start again with a new snapshot.
    if (!SyncMerge::sameSnapshot(m_deps.snapshotOfStore(), snapshot))
        co_return Outcome::retry;

    const PhraseLists lists = SyncMerge::listsOf(plan.merged);
    // Rebuilt from the lists, this is the snapshot the store will have after the write. If it
    // equals the one passed in, the write is skipped.
    const SyncSnapshot applied = SyncMerge::snapshotOf(lists.groups, lists.phrases);
    if (!SyncMerge::sameSnapshot(applied, snapshot)) {
        // The guard lives to the end of this block, so it also covers the time the coroutine is
        // suspended in replaceAll.
        SyncScheduler::Applying applying(*m_deps.scheduler);
        QCoro::Task<> replacing = m_deps.store->replaceAll(lists.groups, lists.phrases);
        co_await replacing;
        if (!self)
            co_return Outcome::skipped;
    }
    adopt(Adopted{baseAfter(plan, applied), reply.cursor, keptBack});
    // Set before persist, so the marks are saved together with the new base. A merge that dropped
    // nothing leaves the marks of an earlier backup in place.
    if (file) {
        m_backedUp = int(plan.dropped.size());
        m_backupFile = file;
    }
    QFuture<void> persisted = m_deps.persist();
    co_await persisted;
    if (!self)
        co_return Outcome::done;
    if (file) {
        // The merge is already applied and saved here, so a failing scan is logged and the outcome
        // is still done.
        try {
            (void)scanDroppedBackup(droppedBackupDirectory(), m_deps.clock->now());
        } catch (const std::exception &e) {
            qCWarning(lcSync, "Sync: the dropped-items backup could not be scanned: %s", e.what());
        }
    }
    co_return Outcome::done;
}

QCoro::Task<QString> FirstSyncReconciler::writeBackup(FirstSyncPlan plan, SyncSnapshot local, qint64 cursor,
                                                      qint64 now, DroppedBy by)
{
    // The lookups run here; the copies and the document are made on a worker.
    QHash<QString, QList<PhraseAttachment>> attachments;
    for (const DroppedItem &d : plan.dropped) {
        if (snapshotKeyKind(d.key) != QStringLiteral("phrase"))
            continue;
        // A phrase the store no longer has is entered with an empty attachment list.
        const std::optional<Phrase> phrase = m_deps.store->phraseById(snapshotKeyId(d.key));
        attachments.insert(snapshotKeyId(d.key), phrase ? phrase->attachments() : QList<PhraseAttachment>());
    }
    std::shared_ptr<ImageStore> images = m_deps.store->imageStore();
    const QString folder = droppedBackupDirectory();
    const std::optional<QString> account = m_deps.email();
    struct Written {
        QString path;
        std::exception_ptr error;
    };
    // The captures are copies, and the shared pointer keeps the image store alive, so the job can
    // finish even if the reconciler is destroyed meanwhile. An exception travels back in
    // Written::error and is rethrown after the wait.
    QFuture<Written> job = QtConcurrent::run([=]() -> Written {
        try {
            auto attachmentsOf = [&](const QString &id) { return attachments.value(id); };
            auto imageFileOf = [&](const QString &name) { return images->file(name); };
            return {writeDroppedBackup(attachmentsOf, cursor, now, folder, account, imageFileOf, local, plan, by), {}};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    });
    const Written written = co_await job;
    if (written.error)
        std::rethrow_exception(written.error);
    co_return QString(written.path);
}

QCoro::Task<> FirstSyncReconciler::backUpLostEdits(QList<DroppedItem> lost, SyncSnapshot local, qint64 cursor)
{
    QPointer<FirstSyncReconciler> self(this);
    FirstSyncPlan plan;
    plan.dropped = std::move(lost);
    // Taken now because the plan is moved into writeBackup below.
    const qint64 count = plan.dropped.size();
    QCoro::Task<QString> writing =
        writeBackup(std::move(plan), std::move(local), cursor, m_deps.clock->nowMs(), DroppedBy::laterCloudChange);
    const QString file = co_await writing;
    if (!self)
        co_return;
    qCInfo(lcSync, "Sync: %lld edits that a later cloud change replaced were kept in the dropped-items backup",
           static_cast<long long>(count));
    m_backedUp = int(count);
    m_backupFile = file;
    // The settings page learns of it with the next rescan.
    launchDetached(refreshDroppedBackup(), QStringLiteral("dropped backup scan"));
}

QCoro::Task<> FirstSyncReconciler::refreshDroppedBackup()
{
    // Scans run one after the other: each waits for the one before it.
    auto done = std::make_shared<SharedCompletion>();
    const std::optional<QFuture<void>> previous = m_scanTail;
    const quint64 serial = ++m_scanSerial;
    // The new tail is set before the launch, since the launched coroutine may finish at once and
    // reset it. Three quick calls form a chain: the second waits for the first, the third for the
    // second.
    m_scanTail = done->future();
    launchDetached(
        [](QPointer<FirstSyncReconciler> self, std::optional<QFuture<void>> previous,
           std::shared_ptr<SharedCompletion> done, quint64 serial) -> QCoro::Task<> {
            if (previous) {
                QFuture<void> before = *previous;
                co_await before;
            }
            if (self) {
                // A failed scan must still reach done->finish(), or the scans queued behind it
                // would wait forever.
                try {
                    QCoro::Task<> scan = self->scanOnce();
                    co_await scan;
                } catch (const std::exception &e) {
                    qCWarning(lcSync, "Sync: the dropped-items backup scan failed: %s", e.what());
                }
            }
            done->finish();
            // Only the newest scan clears the tail. If scan 1 ends when the serial is already 2,
            // the tail belongs to scan 2 and stays.
            if (self && self->m_scanSerial == serial)
                self->m_scanTail.reset();
        }(this, previous, done, serial),
        QStringLiteral("dropped backup scan"));
    co_await SharedCompletion::waitQuietly(done);
}

QCoro::Task<> FirstSyncReconciler::scanOnce()
{
    QPointer<FirstSyncReconciler> self(this);
    if (m_reconciling || m_deps.wiping())
        co_return;
    const int count = m_reconcileCount;
    const QString folder = droppedBackupDirectory();
    const QDateTime now = m_deps.clock->now();
    const std::optional<DroppedBackupInfo> info = scanDroppedBackup(folder, now);
    if (m_reconciling || m_deps.wiping() || m_reconcileCount != count)
        co_return;
    // Expiry includes the exact moment of expiresAt. The marks are cleared along with the folder
    // and then saved, so that they do not name a deleted file after a restart; during a wipe
    // nothing is saved.
    if (info && now >= info->expiresAt()) {
        deleteDroppedBackupDir(folder);
        clearMarks();
        if (!m_deps.wiping()) {
            QFuture<void> written = m_deps.persist();
            co_await written;
            if (!self)
                co_return;
        }
    }
    m_deps.notify();
}
