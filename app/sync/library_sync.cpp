/*
 * Runs one account's library sync as a fixed sequence: load the state, check the stores, drop what
 * the service deleted, pull, upload files, push record changes in slices, download files. The
 * steps share m_account, which the transfers also work on, and each exchange saves it once the
 * stores are written. LibraryMerge decides what the lists become; the code here reads the stores,
 * talks to the service and writes the results back. Steps that go on using members after a wait
 * first check that the object still exists.
 */
#include "sync/library_sync.h"

#include "data/library_records.h"
#include "data/library_store.h"
#include "foundation/logging.h"
#include "foundation/phrase_storage.h"
#include "l10n/lang.h"
#include "sync/library_state_file.h"
#include "sync/library_transfer.h"
#include "sync/sync_api.h"

namespace {

AppError stateFailure(const QString &text) { return AppError(AppError::Reason::libraryChanged, text); }

// The object left behind by a run whose owner went meanwhile.
class LibrarySyncGone : public AppError {
public:
    LibrarySyncGone() : AppError(Kind::state, QStringLiteral("library sync ended")) {}
};

QString rescueName() { return ::tr(QStringLiteral("找回的内容"), QStringLiteral("Recovered items")); }

}  // namespace

LibrarySync::LibrarySync(SyncApi *api, QList<LibraryStore *> stores, std::shared_ptr<PhraseStorage> storage,
                         Options options, QObject *parent)
    : QObject(parent), m_api(api), m_options(std::move(options)),
      m_stateFile(new LibraryStateFile(std::move(storage), this)), m_transfer(new LibraryTransfer(api, this))
{
    // Held as QPointers: a store destroyed elsewhere reads as null, and the loops over the stores
    // skip it.
    for (LibraryStore *store : stores)
        m_stores.append(store);
    if (!m_options.clock)
        m_options.clock = Clock::system();
}

LibrarySync::~LibrarySync() = default;

QString LibrarySync::prefix(const LibraryStore *store) { return LibraryMerge::prefixOf(store->kind()); }

bool LibrarySync::isDefault(const LibraryGroup &group) { return LibraryMerge::isDefault(group); }

const QMap<QString, QString> &LibrarySync::skippedItems() const { return m_transfer->skipped(); }

// Touches no member and works on the caller's own QPointer, so it can run after the object is
// gone. The throw also unwinds the coroutines that await the caller.
void LibrarySync::stillHere(const QPointer<LibrarySync> &self)
{
    if (!self)
        throw LibrarySyncGone();
}

// ---------------------------------------------------------------------------------------------
// State

QCoro::Task<> LibrarySync::save()
{
    // Needs a run: the e-mail comes from m_run, which sync() sets before the first exchange and
    // before the transfers get this as their callback.
    QCoro::Task<> saving = m_stateFile->save(m_run->email, m_account);
    co_await saving;
}

void LibrarySync::forgetLocal()
{
    m_stateFile->forget();
    m_syncedEmail.reset();
    m_run.reset();
    m_account = LibraryAccountState();
    m_transfer->reset();
}

bool LibrarySync::hasSyncedItems(const QString &email, LibraryStore *store, const QStringList &ids) const
{
    if (!m_stateFile->loaded() || !store)
        return false;
    QStringList keys;
    for (const QString &id : ids)
        keys.append(LibraryMerge::itemKey(prefix(store), id));
    // For the account of the latest run m_account is asked, since it can be ahead of the state
    // file: mergeReply() adds files to it before the exchange saves.
    if (m_run && m_run->email == email)
        return std::any_of(keys.cbegin(), keys.cend(),
                           [this](const QString &key) { return m_account.files.contains(key); });
    return m_stateFile->recordsFile(email, keys);
}

// ---------------------------------------------------------------------------------------------
// Snapshot

LibraryLists LibrarySync::listsOf(const LibraryStore *store)
{
    return LibraryLists{prefix(store), store->groups(), store->items()};
}

QList<LibraryLists> LibrarySync::libraries() const
{
    QList<LibraryLists> out;
    for (const QPointer<LibraryStore> &store : m_stores) {
        if (store)
            out.append(listsOf(store));
    }
    return out;
}

SyncSnapshot LibrarySync::snapshot() const { return LibraryMerge::snapshotOf(libraries(), m_account); }

QList<RemoteChange> LibrarySync::pendingChanges(qint64 time) const
{
    // The lists are needed beside their snapshot: an item still uploading is missing from the
    // snapshot but present in the lists, which keeps it from going out as a deletion.
    const QList<LibraryLists> lists = libraries();
    return LibraryMerge::pendingChanges(lists, LibraryMerge::snapshotOf(lists, m_account), m_account, time);
}

// ---------------------------------------------------------------------------------------------
// The run

QCoro::Task<bool> LibrarySync::sync(QString email, QString token, std::function<bool()> isCurrent)
{
    QPointer<LibrarySync> self(this);
    QCoro::Task<> loading = m_stateFile->load();
    co_await loading;
    stillHere(self);
    m_run = Run{email, token, std::move(isCurrent)};
    m_account = m_stateFile->account(email);
    m_transfer->reset();
    // What the transfers may use of this run: it outlives them, as this object outlives its transfer.
    const LibraryTransfer::Run transfers{token, m_run->isCurrent, &m_account, [this] { return save(); }};

    QCoro::Task<> guarding = guard();
    co_await guarding;
    stillHere(self);
    // Keys recorded as deleted leave the stores before the pull, so its merge starts from lists
    // without them.
    QCoro::Task<> forgetting = forgetDeleted();
    co_await forgetting;
    stillHere(self);
    QCoro::Task<> pulling = exchange({});
    co_await pulling;
    stillHere(self);
    // Uploads come before the changes are computed because a snapshot holds only items whose
    // upload is complete; a file finished here has its record pushed in the same run.
    QCoro::Task<> uploading = m_transfer->uploadAll(m_stores, transfers);
    co_await uploading;
    stillHere(self);

    const QList<RemoteChange> changes = pendingChanges(m_options.clock->nowMs());
    // Without changes the loop sends nothing, which matters because an exchange with an empty list
    // is a pull. The last slice may be shorter, as mid() stops at the end.
    for (qsizetype from = 0; from < changes.size(); from += kSliceSize) {
        QCoro::Task<> pushing = exchange(changes.mid(from, kSliceSize));
        co_await pushing;
        stillHere(self);
    }

    // Downloads come last because the replies to the pushes can bring new items too, not just the
    // first pull.
    QCoro::Task<> downloading = m_transfer->downloadAll(m_stores, transfers);
    co_await downloading;
    stillHere(self);

    m_syncedEmail = email;
    // Changes made meanwhile, and files added or gone meanwhile (their notifications started no
    // run); not the ones this run already had to leave.
    const bool more = !pendingChanges(0).isEmpty() || m_transfer->workLeft(m_stores, m_account);
    if (m_transfer->failed() > 0) {
        // Everything else went through; the engine reports the run as failed and tries again later.
        throw AppError(AppError::Reason::transfersLeft, kTransfersLeft);
    }
    co_return more;
}

QCoro::Task<> LibrarySync::guard()
{
    QPointer<LibrarySync> self(this);
    for (const QPointer<LibraryStore> &store : std::as_const(m_stores)) {
        if (!store)
            continue;
        // Base entries absent from a store count as deletions to push, so a store that reports a
        // failed load stops the run before any lists are compared.
        if (store->syncLoadFailed())
            throw stateFailure(kNeedsRecovery);
        if (store->syncNeedsRestore()) {
            // The needed restore stops the run only if the base has entries of this store. For
            // "image" the start is "image_", which matches "image_item:7" but not "file_item:7".
            const QString start = prefix(store) + QLatin1Char('_');
            for (const SyncSnapshot::Entry &e : m_account.base) {
                if (e.key.startsWith(start))
                    throw stateFailure(kNeedsRecovery);
            }
        }
    }
    // A second loop, so that no store is marked unless all of them passed the checks above.
    for (const QPointer<LibraryStore> &store : std::as_const(m_stores)) {
        if (!store)
            continue;
        QCoro::Task<> marking = store->markSyncInitialized();
        co_await marking;
        stillHere(self);
    }
}

QCoro::Task<> LibrarySync::forgetDeleted()
{
    QPointer<LibrarySync> self(this);
    // The loop runs over its own copy of the list, which stays valid while it is suspended even if
    // this object goes.
    const QList<QPointer<LibraryStore>> stores = m_stores;
    for (const QPointer<LibraryStore> &store : stores) {
        if (!store)
            continue;
        std::optional<LibraryLists> left = LibraryMerge::withoutDeleted(listsOf(store), m_account.deleted);
        if (left) {
            // The removed items do not come back through keepDeviceOnly() in apply(), as their
            // keys are in the deleted set.
            QCoro::Task<> applying = apply(store, std::move(*left));
            co_await applying;
            stillHere(self);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Exchange and apply

QCoro::Task<> LibrarySync::exchange(QList<RemoteChange> changes)
{
    QPointer<LibrarySync> self(this);
    if (!m_run->isCurrent())
        throw stateFailure(kChangedBeforeSync);
    // Read before the list is moved into the request.
    const bool pull = changes.isEmpty();
    // The state the merge compares the device with. On a push it is taken before the request, so
    // an edit made during the wait still shows: a name sent as "B" and changed to "C" meanwhile
    // differs from sent and counts as this device's change.
    const SyncSnapshot sent = pull ? m_account.base : snapshot();
    const bool firstPull = pull && m_account.cursor == 0 && m_account.base.isEmpty();
    QCoro::Task<SyncResponse> asking = m_api->syncLibrary(m_run->token, m_account.cursor, std::move(changes));
    const SyncResponse reply = co_await asking;
    stillHere(self);
    // The run may have stopped being current during the wait. The reply is then dropped before it
    // reaches the stores, and the cursor stays where it was.
    if (!m_run->isCurrent())
        throw stateFailure(kChangedDuringSync);

    // The libraries are read again here, after the wait, so the merge includes what was edited
    // during the request.
    const LibraryReplyMerge result =
        LibraryMerge::mergeReply(libraries(), m_account, sent, reply.changes, firstPull, rescueName());
    for (const QString &key : result.withoutCloudKey)
        qCWarning(lcSync, "Library sync: %s came without a cloud key", qPrintable(key));
    for (const QString &key : result.refused)
        qCWarning(lcSync, "Library sync: %s cannot be kept on this device; it stays in the cloud as it is",
                  qPrintable(key));
    for (const QString &key : result.rescued)
        qCInfo(lcSync, "Library sync: %s kept in the rescue group", qPrintable(key));

    const QList<QPointer<LibraryStore>> stores = m_stores;
    for (const QPointer<LibraryStore> &store : stores) {
        if (!store)
            continue;
        const QString p = prefix(store);
        LibraryListsOf lists = LibraryMerge::listsOf(result.merged, p);
        for (const QString &key : std::as_const(lists.malformed))
            qCWarning(lcSync, "Library sync: left out the malformed record %s", qPrintable(key));
        // A store whose part the merge left alone is not rewritten.
        if (!LibraryMerge::samePart(result.merged, result.now, p)) {
            QCoro::Task<> applying = apply(store, std::move(lists.lists));
            co_await applying;
            stillHere(self);
        }
        // The store may have gone while apply() was writing. Default groups are checked even when
        // the merge changed nothing, since the device's own lists can hold several.
        if (store) {
            QCoro::Task<> merging = mergeDefaultGroups(store);
            co_await merging;
            stillHere(self);
        }
    }

    // The base and the cursor move only after the stores are written. If a write throws, the next
    // run asks from the same cursor and merges against the same base.
    LibraryMerge::advanceBase(m_account.base, reply.changes);
    m_account.cursor = reply.cursor;
    QCoro::Task<> saving = save();
    co_await saving;
}

QCoro::Task<> LibrarySync::apply(LibraryStore *store, LibraryLists given)
{
    // Lists built from a snapshot lack items whose upload is incomplete, and replaceAll() with
    // them alone would drop those. With a uploaded and b still uploading, given holds a, and the
    // result holds both. The store is read at this point to catch items added during earlier
    // waits.
    LibraryLists lists = LibraryMerge::keepDeviceOnly(listsOf(store), std::move(given), m_account, rescueName());
    QCoro::Task<> writing = store->replaceAll(std::move(lists.groups), std::move(lists.items));
    co_await writing;
}

QCoro::Task<> LibrarySync::mergeDefaultGroups(LibraryStore *store)
{
    // New aliases go straight into m_account, and the save at the end of the exchange writes them.
    // The lists start from the store's full content, so keepDeviceOnly() is not needed here.
    std::optional<LibraryLists> lists = LibraryMerge::mergeDefaultGroups(listsOf(store), m_account.defaultAliases);
    if (!lists)
        co_return;
    QCoro::Task<> writing = store->replaceAll(std::move(lists->groups), std::move(lists->items));
    co_await writing;
}
