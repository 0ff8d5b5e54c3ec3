#include "sync/library_sync.h"

#include "data/library_records.h"
#include "data/library_store.h"
#include "foundation/file_names.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "foundation/phrase_storage.h"
#include "l10n/lang.h"
#include "sync/library_merge.h"
#include "sync/sync_api.h"

#include <QFileInfo>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text) { return jsonreading::utf8(text); }

QString itemKey(const QString &prefix, const QString &id) { return LibraryMerge::itemKey(prefix, id); }

AppError stateFailure(const QString &text)
{
    return AppError(AppError::Reason::libraryChanged, text);
}

// The object left behind by a run whose owner went meanwhile.
class LibrarySyncGone : public AppError {
public:
    LibrarySyncGone() : AppError(Kind::state, QStringLiteral("library sync ended")) {}
};

// A failure that concerns one item's transfer alone: the run leaves that item for later and goes on.
// Refusals that concern the session (401, 403), an unreachable service and anything local end the run.
bool itemFailure(const std::exception_ptr &failure, QString *why)
{
    try {
        std::rethrow_exception(failure);
    } catch (const StorageTransferException &e) {
        *why = e.reason();
        return true;
    } catch (const SyncApiException &e) {
        *why = QStringLiteral("service answered %1 %2").arg(e.status()).arg(e.detail());
        return e.status() >= 400 && e.status() < 500 && e.status() != 401 && e.status() != 403;
    } catch (const AppError &e) {
        *why = e.detail();
        return e.reason() == AppError::Reason::itemWithoutAddress || e.reason() == AppError::Reason::itemIncomplete;
    } catch (...) {
        return false;
    }
}

QString rescueName() { return ::tr(QStringLiteral("找回的内容"), QStringLiteral("Recovered items")); }

}  // namespace

LibrarySync::LibrarySync(SyncApi *api, QList<LibraryStore *> stores, std::shared_ptr<PhraseStorage> storage,
                         Options options)
    : m_api(api), m_storage(std::move(storage)), m_options(std::move(options))
{
    for (LibraryStore *store : stores)
        m_stores.append(store);
    if (!m_options.clock)
        m_options.clock = Clock::system();
}

LibrarySync::~LibrarySync() = default;

QString LibrarySync::prefix(const LibraryStore *store)
{
    return store->kind() == LibraryKind::image ? QStringLiteral("image") : QStringLiteral("file");
}

bool LibrarySync::isDefault(const LibraryGroup &group) { return LibraryMerge::isDefault(group); }

void LibrarySync::stillHere(const std::weak_ptr<int> &alive) const
{
    if (alive.expired())
        throw LibrarySyncGone();
}

// ---------------------------------------------------------------------------------------------
// State

QCoro::Task<> LibrarySync::loadState()
{
    std::weak_ptr<int> alive = m_alive;
    const std::optional<QString> text = co_await m_storage->read();
    stillHere(alive);
    Json state = Json::object();
    m_savedText = text ? text->toStdString() : std::string();
    if (text) {
        try {
            state = jsonreading::parse(text->toUtf8());
        } catch (const std::exception &e) {
            qCWarning(lcSync, "Library sync: the state file is not JSON (%s); starting from an empty state", e.what());
            state = Json::object();
        }
        if (!state.is_object()) {
            qCWarning(lcSync, "Library sync: the state file holds no object; starting from an empty state");
            state = Json::object();
        }
    }
    m_state = std::move(state);
}

LibraryAccountState LibrarySync::decodeAccount(const QString &email) const
{
    LibraryAccountState account;
    const auto found = m_state->find(utf8(email));
    if (found == m_state->end() || !found->is_object())
        return account;
    const Json &object = *found;
    auto member = [&object](const char *name) -> const Json * {
        const auto it = object.find(name);
        return it == object.end() ? nullptr : &*it;
    };
    if (const Json *cursor = member("cursor"); cursor && cursor->is_number_integer())
        account.cursor = cursor->get<qint64>();
    if (const Json *base = member("base"); base && base->is_object()) {
        account.base.reserve(qsizetype(base->size()));
        for (auto it = base->begin(); it != base->end(); ++it)
            account.base.insert(QString::fromStdString(it.key()), it.value());
    }
    if (const Json *files = member("files"); files && files->is_object()) {
        for (auto it = files->begin(); it != files->end(); ++it) {
            if (it->is_string())
                account.files.insert(QString::fromStdString(it.key()), jsonreading::text(*it));
        }
    }
    for (const auto &[name, set] :
         {std::pair{"confirmed", &account.confirmed}, std::pair{"deleted", &account.deleted}}) {
        const Json *list = member(name);
        if (!list || !list->is_array())
            continue;
        for (const Json &key : *list) {
            if (key.is_string())
                set->insert(jsonreading::text(key));
        }
    }
    if (const Json *aliases = member("defaultAliases"); aliases && aliases->is_object()) {
        for (auto it = aliases->begin(); it != aliases->end(); ++it) {
            if (it->is_object() && it->contains("id") && (*it)["id"].is_string())
                account.defaultAliases[it.key()] = *it;
        }
    }
    return account;
}

QCoro::Task<> LibrarySync::save()
{
    const QString email = m_run->email;
    Json &object = (*m_state)[utf8(email)];
    if (!object.is_object())
        object = Json::object();
    object["cursor"] = m_account.cursor;
    object["base"] = snapshotJson(m_account.base);
    // The keys differ already: each member goes in without a search.
    Json files = Json::object();
    auto &fileMembers = files.get_ref<Json::object_t &>();
    fileMembers.reserve(size_t(m_account.files.size()));
    for (auto it = m_account.files.cbegin(); it != m_account.files.cend(); ++it)
        fileMembers.emplace_back(utf8(it.key()), utf8(it.value()));
    object["files"] = std::move(files);
    for (const auto &[name, set] :
         {std::pair{"confirmed", &m_account.confirmed}, std::pair{"deleted", &m_account.deleted}}) {
        QStringList keys(set->begin(), set->end());
        keys.sort();
        Json list = Json::array();
        for (const QString &key : std::as_const(keys))
            list.push_back(utf8(key));
        object[name] = std::move(list);
    }
    object["defaultAliases"] = m_account.defaultAliases;
    std::string text = m_state->dump();
    if (text == m_savedText)
        co_return;
    // Set before the write starts: writes to the file run in the order they were asked for.
    m_savedText = text;
    std::weak_ptr<int> alive = m_alive;
    try {
        QCoro::Task<> writing = m_storage->write(QString::fromStdString(text));
        co_await writing;
    } catch (...) {
        if (!alive.expired())
            m_savedText.clear();  // what the file holds now is not known
        throw;
    }
}

void LibrarySync::forgetLocal()
{
    m_state.reset();
    m_savedText.clear();
    m_syncedEmail.reset();
    m_run.reset();
    m_account = LibraryAccountState();
    m_skipped.clear();
}

bool LibrarySync::hasSyncedItems(const QString &email, LibraryStore *store, const QStringList &ids) const
{
    if (!m_state || !store)
        return false;
    const QString p = prefix(store);
    if (m_run && m_run->email == email) {
        for (const QString &id : ids) {
            if (m_account.files.contains(itemKey(p, id)))
                return true;
        }
        return false;
    }
    const auto account = m_state->find(utf8(email));
    if (account == m_state->end() || !account->is_object())
        return false;
    const auto files = account->find("files");
    if (files == account->end() || !files->is_object())
        return false;
    for (const QString &id : ids) {
        if (files->contains(utf8(itemKey(p, id))))
            return true;
    }
    return false;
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
    const QList<LibraryLists> lists = libraries();
    return LibraryMerge::pendingChanges(lists, LibraryMerge::snapshotOf(lists, m_account), m_account, time);
}

bool LibrarySync::needsUpload(const LibraryStore *store, const QString &id, const QString &key) const
{
    return !m_account.confirmed.contains(key) && (!store->isLocalOnly(id) || m_account.files.contains(key));
}

bool LibrarySync::workLeft() const
{
    if (!pendingChanges(0).isEmpty())
        return true;
    // Files added or gone meanwhile (their notifications started no run); not the ones this run
    // already had to leave.
    for (const QPointer<LibraryStore> &store : m_stores) {
        if (!store)
            continue;
        const QString p = prefix(store);
        for (const LibraryItem &item : store->items()) {
            const QString key = itemKey(p, item.id());
            if (m_skipped.contains(key))
                continue;
            if (needsUpload(store, item.id(), key))
                return true;
            if (m_account.pushable(key) && isStoredFileName(item.file()) && !QFileInfo::exists(store->fileOf(item)))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The run

QCoro::Task<bool> LibrarySync::sync(QString email, QString token, std::function<bool()> isCurrent)
{
    std::weak_ptr<int> alive = m_alive;
    if (!m_state) {
        co_await loadState();
        stillHere(alive);
    }
    m_run = Run{email, token, std::move(isCurrent)};
    m_account = decodeAccount(email);
    m_skipped.clear();
    m_failedTransfers = 0;

    co_await guard();
    stillHere(alive);
    co_await forgetDeleted();
    stillHere(alive);
    co_await exchange({});
    stillHere(alive);
    co_await uploadFiles();
    stillHere(alive);

    const QList<RemoteChange> changes = pendingChanges(m_options.clock->nowMs());
    for (qsizetype from = 0; from < changes.size(); from += kSliceSize) {
        co_await exchange(changes.mid(from, kSliceSize));
        stillHere(alive);
    }

    co_await downloadFiles();
    stillHere(alive);

    m_syncedEmail = email;
    const bool more = workLeft();
    if (m_failedTransfers > 0) {
        // Everything else went through; the engine reports the run as failed and tries again later.
        throw AppError(AppError::Reason::transfersLeft, kTransfersLeft);
    }
    co_return more;
}

QCoro::Task<> LibrarySync::guard()
{
    std::weak_ptr<int> alive = m_alive;
    for (const QPointer<LibraryStore> &store : std::as_const(m_stores)) {
        if (!store)
            continue;
        if (store->syncLoadFailed())
            throw stateFailure(kNeedsRecovery);
        if (store->syncNeedsRestore()) {
            const QString start = prefix(store) + QLatin1Char('_');
            for (const SyncSnapshot::Entry &e : m_account.base) {
                if (e.key.startsWith(start))
                    throw stateFailure(kNeedsRecovery);
            }
        }
    }
    for (const QPointer<LibraryStore> &store : std::as_const(m_stores)) {
        if (!store)
            continue;
        co_await store->markSyncInitialized();
        stillHere(alive);
    }
}

QCoro::Task<> LibrarySync::forgetDeleted()
{
    std::weak_ptr<int> alive = m_alive;
    const QList<QPointer<LibraryStore>> stores = m_stores;
    for (const QPointer<LibraryStore> &store : stores) {
        if (!store)
            continue;
        std::optional<LibraryLists> left = LibraryMerge::withoutDeleted(listsOf(store), m_account.deleted);
        if (left) {
            co_await apply(store, std::move(*left));
            stillHere(alive);
        }
    }
}

QCoro::Task<> LibrarySync::uploadFiles()
{
    std::weak_ptr<int> alive = m_alive;
    const QList<QPointer<LibraryStore>> stores = m_stores;
    for (const QPointer<LibraryStore> &store : stores) {
        if (!store)
            continue;
        const QString p = prefix(store);
        const QList<LibraryItem> items = store->items();
        for (const LibraryItem &item : items) {
            const QString key = itemKey(p, item.id());
            if (!needsUpload(store, item.id(), key))
                continue;
            if (!m_run->isCurrent())
                throw stateFailure(kChangedDuringUpload);
            if (!store)
                co_return;
            co_await uploadItem(store, item);
            stillHere(alive);
        }
    }
}

QCoro::Task<> LibrarySync::uploadItem(LibraryStore *store, LibraryItem item)
{
    std::weak_ptr<int> alive = m_alive;
    const QString p = prefix(store);
    const QString key = itemKey(p, item.id());
    std::exception_ptr failure;
    try {
        const QString path = store->fileOf(item);
        const QFileInfo info(path);
        if (!info.isFile()) {
            // Nothing to send until the file is back; the item stays on this device meanwhile.
            qCWarning(lcSync, "Library sync: %s for %s; left for a later run", qPrintable(kMissingFile),
                      qPrintable(key));
            m_skipped.insert(key, kMissingFile);
            co_return;
        }
        const LibraryUploadTicket ticket = co_await m_api->libraryUploadUrl(m_run->token, p, item.id(), info.size());
        stillHere(alive);
        m_account.files.insert(key, ticket.key);
        co_await save();
        stillHere(alive);
        if (!ticket.confirmed) {
            if (!ticket.url)
                throw AppError(AppError::Reason::itemWithoutAddress, QStringLiteral("upload address missing"));
            co_await m_api->uploadLibraryFile(*ticket.url, path);
            stillHere(alive);
            co_await m_api->confirmLibraryUpload(m_run->token, ticket.key);
            stillHere(alive);
        }
        m_account.confirmed.insert(key);
        co_await save();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    QString why;
    if (!itemFailure(failure, &why))
        std::rethrow_exception(failure);
    stillHere(alive);
    qCWarning(lcSync, "Library sync: upload of %s failed (%s); left for a later run", qPrintable(key), qPrintable(why));
    m_skipped.insert(key, why);
    ++m_failedTransfers;
}

QCoro::Task<> LibrarySync::downloadFiles()
{
    std::weak_ptr<int> alive = m_alive;
    const QList<QPointer<LibraryStore>> stores = m_stores;
    for (const QPointer<LibraryStore> &store : stores) {
        if (!store)
            continue;
        const QString p = prefix(store);
        const QList<LibraryItem> items = store->items();
        for (const LibraryItem &item : items) {
            const QString key = itemKey(p, item.id());
            if (!m_account.pushable(key) || !store)
                continue;
            if (!isStoredFileName(item.file()) || QFileInfo::exists(store->fileOf(item)))
                continue;
            if (!m_run->isCurrent())
                throw stateFailure(kChangedBeforeDownload);
            co_await downloadItem(store, item);
            stillHere(alive);
        }
    }
}

QCoro::Task<> LibrarySync::downloadItem(LibraryStore *store, LibraryItem item)
{
    std::weak_ptr<int> alive = m_alive;
    QPointer<LibraryStore> guardStore(store);
    const QString key = itemKey(prefix(store), item.id());
    std::exception_ptr failure;
    try {
        const QString url = co_await m_api->libraryDownloadUrl(m_run->token, m_account.files.value(key));
        stillHere(alive);
        // More bytes than the record says are refused as they arrive.
        const qint64 limit = std::min(std::max<qint64>(item.size(), 0), SyncApi::kMaxLibraryDownloadBytes);
        const QByteArray bytes = co_await m_api->downloadLibraryBytes(url, limit);
        stillHere(alive);
        if (!m_run->isCurrent())
            throw stateFailure(kChangedDuringDownload);
        if (bytes.size() != item.size())
            throw AppError(AppError::Reason::itemIncomplete, kIncompleteDownload);
        if (!guardStore)
            co_return;
        co_await guardStore->saveSyncedFile(item, bytes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    QString why;
    if (!itemFailure(failure, &why))
        std::rethrow_exception(failure);
    stillHere(alive);
    qCWarning(lcSync, "Library sync: download of %s failed (%s); left for a later run", qPrintable(key),
              qPrintable(why));
    m_skipped.insert(key, why);
    ++m_failedTransfers;
}

// ---------------------------------------------------------------------------------------------
// Exchange and apply

QCoro::Task<> LibrarySync::exchange(QList<RemoteChange> changes)
{
    std::weak_ptr<int> alive = m_alive;
    if (!m_run->isCurrent())
        throw stateFailure(kChangedBeforeSync);
    const bool pull = changes.isEmpty();
    const SyncSnapshot sent = pull ? m_account.base : snapshot();
    const bool firstPull = pull && m_account.cursor == 0 && m_account.base.isEmpty();
    const SyncResponse reply = co_await m_api->syncLibrary(m_run->token, m_account.cursor, std::move(changes));
    stillHere(alive);
    if (!m_run->isCurrent())
        throw stateFailure(kChangedDuringSync);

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
        if (!LibraryMerge::samePart(result.merged, result.now, p)) {
            co_await apply(store, std::move(lists.lists));
            stillHere(alive);
        }
        if (store) {
            co_await mergeDefaultGroups(store);
            stillHere(alive);
        }
    }

    LibraryMerge::advanceBase(m_account.base, reply.changes);
    m_account.cursor = reply.cursor;
    co_await save();
}

QCoro::Task<> LibrarySync::apply(LibraryStore *store, LibraryLists given)
{
    LibraryLists lists = LibraryMerge::keepDeviceOnly(listsOf(store), std::move(given), m_account, rescueName());
    co_await store->replaceAll(std::move(lists.groups), std::move(lists.items));
}

QCoro::Task<> LibrarySync::mergeDefaultGroups(LibraryStore *store)
{
    std::optional<LibraryLists> lists = LibraryMerge::mergeDefaultGroups(listsOf(store), m_account.defaultAliases);
    if (!lists)
        co_return;
    co_await store->replaceAll(std::move(lists->groups), std::move(lists->items));
}
