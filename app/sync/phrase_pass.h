#pragma once

#include "foundation/timing.h"
#include "sync/picture_transfer.h"
#include "sync/sync_merge.h"
#include "sync/sync_snapshot.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class FirstSyncReconciler;
class PhraseStore;
class SyncApi;
class SyncScheduler;
struct SyncResponse;

// The phrase library's pass of a sync run, and the state it keeps between runs: the last
// synchronised base, the service's cursor, the untouched samples kept on this device
// ("phantoms"), and what a send without answer may have left in the cloud.
//
// A pass: snapshot the store, reconcile an account's first sync (FirstSyncReconciler), keep
// untouched samples back, diff against the base; when there is something to send, first fetch
// what the service got since (so this device's changes are merged into the newest state, field by
// field, before they go out); upload missing pictures; send; merge the reply three-way into what
// the store holds by then; write the store; keep the new base and cursor; download missing
// pictures. Every store write is bracketed by the scheduler, so that it starts no run.
class PhrasePass : public QObject {
    Q_OBJECT
public:
    struct Deps {
        PhraseStore *store = nullptr;
        SyncApi *api = nullptr;
        SyncScheduler *scheduler = nullptr;
        PictureTransfer *pictures = nullptr;
        FirstSyncReconciler *reconciler = nullptr;
        std::shared_ptr<Clock> clock;
        std::function<void()> stopIfStale;  // throws to stop the pass (a wipe, another sign-in)
        std::function<QFuture<void>()> persist;
    };

    explicit PhrasePass(Deps deps, QObject *parent = nullptr);
    ~PhrasePass() override;

    // One pass for the signed-in account; fails with the first failure, leaving the store, base
    // and cursor as they were where nothing was merged yet.
    QCoro::Task<> run(QString token);
    // Before an account's first exchange: a store holding only the group the program made itself
    // is emptied, so that the cloud's groups take its place.
    QCoro::Task<> dropPristineDefaultGroup();

    qint64 cursor() const { return m_cursor; }
    const SyncSnapshot &base() const { return m_base; }
    const QStringList &phantoms() const { return m_phantoms; }
    // The base and cursor that match "phrases.json", which the state file keeps: while a merged
    // result could not be written, those from before it.
    qint64 savedCursor() const { return m_durable ? m_durable->cursor : m_cursor; }
    const SyncSnapshot &savedBase() const { return m_durable ? m_durable->base : m_base; }

    void restore(qint64 cursor, SyncSnapshot base, QStringList phantoms);
    // Another account, or none: nothing is known of the cloud.
    void forget();
    // The store saved its whole collection.
    void storeSaved();
    // The store is about to be read back from its file: the base follows the file.
    void followStoreFile();
    // Whether the store holds an edit the base does not (untouched samples aside).
    bool hasUnsentEdits() const;
    // The store's snapshot, made again only when its lists changed.
    SyncSnapshot currentSnapshot() const;

private:
    struct Durable {
        SyncSnapshot base;
        qint64 cursor = 0;
    };

    QCoro::Task<> pullBeforePush(QString token);
    // Sends the changes; a failure after the service took them in marks them unconfirmed.
    QCoro::Task<SyncResponse> sendChanges(QString token, QList<RemoteChange> changes);
    // Takes a merged result in: its pictures, the store, the base and cursor, and the state file
    // when the store was written. A base and cursor that moved while the store stayed as it was
    // (the reply echoed this device's own changes) are written with the rest of the state at the
    // end of the run: should the program end before, the next run fetches those changes again and
    // finds them here already.
    QCoro::Task<> takeMerged(QString token, SyncSnapshot current, SyncSnapshot merged, SyncSnapshot newBase,
                             qint64 newCursor);
    // True when it wrote the store.
    QCoro::Task<bool> applyMerged(SyncSnapshot current, SyncSnapshot merged, SyncSnapshot newBase, qint64 newCursor);
    PictureTransfer::Check stopCheck() const;
    // SyncMerge::rescueOrphanPhrases over m_base; a snapshot it found whole earlier in the pass
    // (the very same entries) is not read again.
    SyncSnapshot rescueOrphans(const SyncSnapshot &now, const SyncSnapshot &merged, bool *rescued = nullptr);

    Deps m_deps;
    qint64 m_cursor = 0;
    SyncSnapshot m_base;
    QStringList m_phantoms;
    quint64 m_storeSaves = 0;  // successful saves of the phrase store seen
    // The changes of an exchange that failed without an answer (the service may hold them).
    std::optional<UnconfirmedChanges> m_unconfirmed;
    // The base and cursor that match "phrases.json" while the store's lists hold a merged result
    // that could not be written (the state file keeps these until a save succeeds).
    std::optional<Durable> m_durable;

    // The phrase store's snapshot as last made, with the lists it was made of.
    struct SnapshotOfStore {
        QList<PhraseGroup> groups;
        QList<Phrase> phrases;
        std::optional<SyncSnapshot> snapshot;
    };
    mutable SnapshotOfStore m_storeSnapshot;
    // During a pass: the last snapshot in which the rescue found no phrase without its group.
    std::optional<SyncSnapshot> m_noOrphans;
};
