#include "sync/phrase_pass.h"

#include "data/phrase_store.h"
#include "foundation/logging.h"
#include "l10n/lang.h"
#include "sync/first_sync_reconciler.h"
#include "sync/local_data_wiper.h"
#include "sync/sample_merge.h"
#include "sync/sync_api.h"
#include "sync/sync_scheduler.h"

#include <QPointer>
#include <QSet>

#include <qcoro/qcorofuture.h>

using Json = nlohmann::ordered_json;

PhrasePass::PhrasePass(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {}

PhrasePass::~PhrasePass() = default;

void PhrasePass::restore(qint64 cursor, SyncSnapshot base, QStringList phantoms)
{
    m_cursor = cursor;
    m_base = std::move(base);
    m_phantoms = std::move(phantoms);
}

void PhrasePass::forget()
{
    m_storeSnapshot = SnapshotOfStore();
    m_cursor = 0;
    m_base = SyncSnapshot();
    m_phantoms.clear();
    m_unconfirmed.reset();
    m_durable.reset();
}

void PhrasePass::storeSaved()
{
    // Every notification of the store follows a successful save of the whole collection.
    ++m_storeSaves;
    m_durable.reset();
}

void PhrasePass::followStoreFile()
{
    if (!m_durable)
        return;
    m_base = m_durable->base;
    m_cursor = m_durable->cursor;
    m_durable.reset();
}

bool PhrasePass::hasUnsentEdits() const
{
    if (!m_deps.store)
        return false;
    const SyncSnapshot snapshot = currentSnapshot();
    const QSet<QString> phantoms(m_phantoms.begin(), m_phantoms.end());
    for (const RemoteChange &c : SyncMerge::diffChanges(snapshot, m_base, 0)) {
        if (!phantoms.contains(c.key()))
            return true;
    }
    return false;
}

SyncSnapshot PhrasePass::currentSnapshot() const
{
    if (!m_deps.store)
        return {};
    // The store hands out its lists shared: while this copy holds them, a change of the store makes
    // new ones, so the same lists mean the same entries and the snapshot made of them serves again.
    QList<PhraseGroup> groups = m_deps.store->groups();
    const QList<Phrase> &phrases = m_deps.store->phrases();
    SnapshotOfStore &made = m_storeSnapshot;
    if (!made.snapshot || groups.size() != made.groups.size() || groups.constData() != made.groups.constData()
        || phrases.size() != made.phrases.size() || phrases.constData() != made.phrases.constData()) {
        // Phrases that are the very records they were keep their values.
        std::optional<SyncSnapshot> before = std::exchange(made.snapshot, std::nullopt);
        made.snapshot = before ? SyncMerge::snapshotOf(groups, phrases, made.phrases, std::move(*before))
                               : SyncMerge::snapshotOf(groups, phrases);
        made.groups = std::move(groups);
        made.phrases = phrases;
    }
    return *made.snapshot;
}

PictureTransfer::Check PhrasePass::stopCheck() const
{
    return [this] { m_deps.stopIfStale(); };
}

SyncSnapshot PhrasePass::rescueOrphans(const SyncSnapshot &now, const SyncSnapshot &merged, bool *rescued)
{
    if (m_noOrphans && m_noOrphans->isSharedWith(merged)) {
        if (rescued)
            *rescued = false;
        return merged;
    }
    bool found = false;
    SyncSnapshot out = SyncMerge::rescueOrphanPhrases(m_base, now, merged, rescueGroupName(), &found);
    if (rescued)
        *rescued = found;
    if (found)
        m_noOrphans.reset();
    else
        m_noOrphans = merged;
    return out;
}

QCoro::Task<> PhrasePass::run(QString token)
{
    QPointer<PhrasePass> self(this);
    if (!m_deps.api)
        co_return;
    // What the pass learnt of its snapshots is let go at its end, so that it holds none of them
    // shared (the store's snapshot then changes in place).
    struct ForgetNoOrphans {
        QPointer<PhrasePass> pass;
        ~ForgetNoOrphans()
        {
            if (pass)
                pass->m_noOrphans.reset();
        }
    } forgetNoOrphans{self};
    SyncSnapshot snapshot = currentSnapshot();
    bool fetched = false;  // the service's news since the cursor are in the store already
    // The last turn's outgoing changes, with the snapshot and base they were found between.
    struct Diffed {
        SyncSnapshot snapshot;
        SyncSnapshot base;
        QList<RemoteChange> changes;
    };
    std::optional<Diffed> diffed;

    // 2. An account's first sync on a device that holds entries.
    if (m_cursor == 0 && m_base.isEmpty() && !snapshot.isEmpty()) {
        auto adopt = [this](FirstSyncReconciler::Adopted adopted) {
            m_base = std::move(adopted.base);
            m_cursor = adopted.cursor;
            m_phantoms = std::move(adopted.phantoms);
            m_unconfirmed.reset();
        };
        QCoro::Task<FirstSyncReconciler::Outcome> reconciling = m_deps.reconciler->reconcile(token, snapshot, adopt);
        const FirstSyncReconciler::Outcome outcome = co_await reconciling;
        if (!self)
            co_return;
        if (outcome == FirstSyncReconciler::Outcome::retry) {
            m_deps.scheduler->requestAgain();
            co_return;
        }
        if (outcome == FirstSyncReconciler::Outcome::done) {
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
            m_deps.stopIfStale();
            QCoro::Task<SyncResponse> fetching = m_deps.api->sync(token, 0, {});
            const SyncResponse reply = co_await fetching;
            if (!self)
                co_return;
            m_deps.stopIfStale();
            withheld = SampleMerge::withheldSampleKeys(snapshot, reply.changes);
            next = FirstSyncReconciler::samplesKeptBack(snapshot, withheld, reply.changes);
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
        const qint64 now = m_deps.clock->nowMs();
        QList<RemoteChange> found;
        if (diffed && diffed->snapshot.isSharedWith(snapshot) && diffed->base.isSharedWith(m_base)) {
            // A fetch that brought nothing: the same changes, of this moment.
            found.reserve(diffed->changes.size());
            for (const RemoteChange &c : std::as_const(diffed->changes))
                found.append(RemoteChange(c.kind(), c.id(), c.sharedData(), now, c.deleted()));
            diffed.reset();
        } else {
            found = SyncMerge::diffChanges(snapshot, m_base, now);
            diffed = Diffed{snapshot, m_base, found};
        }
        QList<RemoteChange> changes;
        for (const RemoteChange &c : std::as_const(found)) {
            const QString key = c.key();
            if (withheld.contains(key) || (c.deleted() && vanished.contains(key)))
                continue;
            changes.append(c);
        }
        // An idle rescue group (empty, as the rescue made it) is not uploaded; once the service
        // has it, or the user renamed or filled it, it is a group like any other.
        bool droppedRecovered = false;
        if (!m_base.contains(SyncMerge::kRescueGroupKey))
            changes = SyncMerge::dropIdleRecoveredGroup(changes, snapshot, rescueGroupName(), &droppedRecovered);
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
            QCoro::Task<> pulling = pullBeforePush(token);
            co_await pulling;
            if (!self)
                co_return;
            fetched = true;
            snapshot = currentSnapshot();
            continue;
        }

        diffed.reset();

        // 8. Pictures the service does not have yet.
        auto uploading = m_deps.pictures->upload(token, withheld, stopCheck());
        co_await uploading;
        if (!self)
            co_return;

        // 9. The exchange.
        m_deps.stopIfStale();
        QCoro::Task<SyncResponse> sending = sendChanges(token, changes);
        const SyncResponse reply = co_await sending;
        if (!self)
            co_return;
        m_deps.stopIfStale();

        // 10.-15. The reply merged into what the store holds now.
        m_phantoms = next;
        const SyncSnapshot current = currentSnapshot();
        MergeResult result = SyncMerge::mergeRemote(current, reply.changes, snapshot);
        for (const RemoteChange &c : reply.changes)
            m_phantoms.removeAll(c.key());
        bool rescued = false;
        SyncSnapshot merged = rescueOrphans(current, result.merged, &rescued);
        if (rescued)
            m_deps.scheduler->requestAgain();
        if (droppedRecovered)
            SyncMerge::settleIdleRescueGroup(merged, result.base, reply.changes, rescueGroupName());

        // 16.-18.
        QCoro::Task<> taking = takeMerged(token, current, std::move(merged), std::move(result.base), reply.cursor);
        co_await taking;
        if (!self)
            co_return;

        // 19.
        auto downloading = m_deps.pictures->downloadMissing(token, stopCheck());
        co_await downloading;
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

QCoro::Task<SyncResponse> PhrasePass::sendChanges(QString token, QList<RemoteChange> changes)
{
    QPointer<PhrasePass> self(this);
    std::optional<SyncResponse> reply;
    std::exception_ptr failure;
    try {
        QCoro::Task<SyncResponse> sending = m_deps.api->sync(token, m_cursor, changes);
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

QCoro::Task<> PhrasePass::pullBeforePush(QString token)
{
    QPointer<PhrasePass> self(this);
    m_deps.stopIfStale();
    QCoro::Task<SyncResponse> fetching = m_deps.api->sync(token, m_cursor, {});
    const SyncResponse reply = co_await fetching;
    if (!self)
        co_return;
    m_deps.stopIfStale();
    const SyncSnapshot current = currentSnapshot();
    const UnconfirmedChanges *unconfirmed = m_unconfirmed ? &*m_unconfirmed : nullptr;
    // Nothing new in the cloud (the common case): the merge would give the store's own entries
    // over the same base.
    MergeResult result = reply.changes.isEmpty() && !unconfirmed
        ? MergeResult{current, m_base}
        : SyncMerge::mergeRemote(current, reply.changes, m_base, unconfirmed);
    if (unconfirmed) {
        // Edits of a send that got no answer and that a later change in the cloud replaced.
        QList<DroppedItem> lost = SyncMerge::lostUnconfirmed(current, result.merged, reply.changes, *unconfirmed);
        if (!lost.isEmpty()) {
            auto keeping = m_deps.reconciler->backUpLostEdits(std::move(lost), current, reply.cursor);
            co_await keeping;
            if (!self)
                co_return;
            m_deps.stopIfStale();
        }
    }
    for (const RemoteChange &c : reply.changes)
        m_phantoms.removeAll(c.key());
    SyncSnapshot merged = rescueOrphans(current, result.merged);
    QCoro::Task<> taking = takeMerged(token, current, std::move(merged), std::move(result.base), reply.cursor);
    co_await taking;
}

QCoro::Task<> PhrasePass::takeMerged(QString token, SyncSnapshot current, SyncSnapshot merged, SyncSnapshot newBase,
                                     qint64 newCursor)
{
    QPointer<PhrasePass> self(this);
    // Pictures of incoming phrases first, so they show with them; then the store, the base and
    // the cursor.
    if (!SyncMerge::sameSnapshot(merged, current)) {
        auto picturesFetched = m_deps.pictures->fetchFor(token, merged, current, stopCheck());
        co_await picturesFetched;
        if (!self)
            co_return;
    }
    QCoro::Task<bool> applying = applyMerged(current, std::move(merged), std::move(newBase), newCursor);
    const bool storeWritten = co_await applying;
    if (!self || !storeWritten)
        co_return;
    QFuture<void> written = m_deps.persist();
    co_await written;
}

QCoro::Task<bool> PhrasePass::applyMerged(SyncSnapshot current, SyncSnapshot merged, SyncSnapshot newBase,
                                          qint64 newCursor)
{
    QPointer<PhrasePass> self(this);
    bool storeWritten = false;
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
            SyncScheduler::Applying applying(*m_deps.scheduler);
            try {
                auto replacing = m_deps.store->replaceAll(lists.groups, lists.phrases);
                co_await replacing;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (!self)
            co_return false;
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
        storeWritten = true;
    }
    m_base = std::move(newBase);
    m_cursor = newCursor;
    m_unconfirmed.reset();
    // 17. A library left without any group gets the default one, sent by the next pass.
    if (m_deps.store && m_deps.store->groups().isEmpty()) {
        {
            SyncScheduler::Applying applying(*m_deps.scheduler);
            auto adding = m_deps.store->addGroup(::tr(QStringLiteral("默认"), QStringLiteral("Default")));
            co_await adding;
        }
        if (!self)
            co_return false;
        m_deps.scheduler->requestAgain();
        storeWritten = true;
    }
    co_return storeWritten;
}

QCoro::Task<> PhrasePass::dropPristineDefaultGroup()
{
    if (!m_deps.store || m_cursor != 0 || !m_base.isEmpty())
        co_return;
    const QList<PhraseGroup> groups = m_deps.store->groups();
    if (groups.size() != 1 || !m_deps.store->phrases().isEmpty())
        co_return;
    // Only a group the program named itself: an empty group the user made and named stays.
    if (!LocalDataWiper::isPlaceholderGroupName(groups.first().name()))
        co_return;
    SyncScheduler::Applying applying(*m_deps.scheduler);
    auto replacing = m_deps.store->replaceAll({}, {});
    co_await replacing;
}

