#include "sync/library_sync.h"

#include "data/library_records.h"
#include "data/library_store.h"
#include "foundation/file_names.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "foundation/phrase_storage.h"
#include "l10n/lang.h"
#include "sync/sync_api.h"
#include "sync/sync_merge.h"

#include <QFileInfo>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text) { return jsonreading::utf8(text); }

QString textOf(const Json &value) { return value.is_string() ? jsonreading::text(value) : QString(); }

QString groupKey(const QString &prefix, const QString &id) { return prefix + QStringLiteral("_group:") + id; }
QString itemKey(const QString &prefix, const QString &id) { return prefix + QStringLiteral("_item:") + id; }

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

// The entries of one library in a snapshot are the same in both.
bool samePart(const SyncSnapshot &a, const SyncSnapshot &b, const QString &prefix)
{
    const QString start = prefix + QLatin1Char('_');
    qsizetype inA = 0;
    for (const SyncSnapshot::Entry &e : a) {
        if (!e.key.startsWith(start))
            continue;
        ++inA;
        const Json *other = b.value(e.key);
        if (!other || !SyncMerge::same(e.value.get(), other))
            return false;
    }
    qsizetype inB = 0;
    for (const SyncSnapshot::Entry &e : b)
        inB += e.key.startsWith(start) ? 1 : 0;
    return inA == inB;
}

qint64 posOrZero(const Json &value)
{
    const auto it = value.is_object() ? value.find("pos") : value.end();
    return it != value.end() && it->is_number() ? jsonreading::truncatedInt(*it) : 0;
}

QString rescueName() { return ::tr(QStringLiteral("找回的内容"), QStringLiteral("Recovered items")); }

// The item a record of the service describes, its id taken from its key; none when it does not read.
std::optional<LibraryItem> itemOfRecord(const QString &id, const Json &value)
{
    Json withId = value;
    withId["id"] = utf8(id);
    return LibraryItem::fromJson(withId);
}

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

bool LibrarySync::isDefault(const LibraryGroup &group)
{
    const QString name = group.name().trimmed();
    return name == QStringLiteral("默认") || name.toLower() == QStringLiteral("default");
}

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

LibrarySync::Account LibrarySync::decodeAccount(const QString &email) const
{
    Account account;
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
    m_account = Account();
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

bool LibrarySync::pushable(const QString &key) const
{
    return m_account.files.contains(key) && m_account.confirmed.contains(key);
}

SyncSnapshot LibrarySync::snapshot() const
{
    SyncSnapshot out;
    for (const QPointer<LibraryStore> &store : m_stores) {
        if (!store)
            continue;
        const QString p = prefix(store);
        const QList<LibraryGroup> &groups = store->groups();
        QStringList order;  // group ids: the store's groups, then missing groups items name
        QHash<QString, QList<qsizetype>> members;
        for (qsizetype j = 0; j < groups.size(); ++j) {
            const LibraryGroup &g = groups[j];
            Json value = Json::object();
            value["id"] = utf8(g.id());
            value["name"] = utf8(g.name());
            value["pos"] = qint64(j);
            out.insert(groupKey(p, g.id()), std::move(value));
            if (!members.contains(g.id())) {
                order.append(g.id());
                members.insert(g.id(), {});
            }
        }
        const QList<LibraryItem> &items = store->items();
        for (qsizetype i = 0; i < items.size(); ++i) {
            auto it = members.find(items[i].groupId());
            if (it == members.end()) {
                // An item whose group is gone stays in the snapshot: the exchange finds it a group.
                order.append(items[i].groupId());
                it = members.insert(items[i].groupId(), {});
            }
            it->append(i);
        }
        for (const QString &groupId : std::as_const(order)) {
            qint64 k = 0;
            for (const qsizetype i : members.value(groupId)) {
                const LibraryItem &item = items[i];
                const QString key = itemKey(p, item.id());
                if (!pushable(key))
                    continue;
                Json value = Json::object();
                value["id"] = utf8(item.id());
                value["groupId"] = utf8(item.groupId());
                value["name"] = utf8(item.name());
                value["file"] = utf8(item.file());
                value["size"] = item.size();
                value["addedAt"] = item.addedAt();
                value["pos"] = k++;
                value["cloudKey"] = utf8(m_account.files.value(key));
                out.insert(key, std::move(value));
            }
        }
    }
    return out;
}

bool LibrarySync::canHold(const QString &key, const Json &value) const
{
    if (!value.is_object())
        return false;
    for (const QPointer<LibraryStore> &store : m_stores) {
        if (!store)
            continue;
        const QString p = prefix(store);
        const QString groupStart = p + QStringLiteral("_group:");
        const QString itemStart = p + QStringLiteral("_item:");
        if (key.startsWith(groupStart)) {
            const auto name = value.find("name");
            return name != value.end() && name->is_string();
        }
        if (key.startsWith(itemStart)) {
            const std::optional<LibraryItem> item = itemOfRecord(key.mid(itemStart.size()), value);
            return item && isStoredFileName(item->file());
        }
    }
    return false;
}

QSet<QString> LibrarySync::storedItemKeys() const
{
    QSet<QString> keys;
    for (const QPointer<LibraryStore> &store : m_stores) {
        if (!store)
            continue;
        const QString p = prefix(store);
        for (const LibraryItem &item : store->items())
            keys.insert(itemKey(p, item.id()));
    }
    return keys;
}

QList<RemoteChange> LibrarySync::pendingChanges(const SyncSnapshot &current, qint64 time) const
{
    QList<RemoteChange> changes = SyncMerge::diffChanges(current, m_account.base, time);
    // An item still on this device is never deleted in the cloud: it is only waiting for its
    // upload. Nor is a record this device cannot hold: it was never here to be deleted.
    const QSet<QString> stored = storedItemKeys();
    const auto cloudOnly = [this](const QString &key) {
        const SyncSnapshot::Json *value = m_account.base.value(key);
        return value && !canHold(key, *value);
    };
    changes.removeIf([&](const RemoteChange &c) {
        return c.deleted() && (stored.contains(c.key()) || cloudOnly(c.key()));
    });
    QSet<QString> deletions;
    for (const RemoteChange &c : std::as_const(changes)) {
        if (c.deleted())
            deletions.insert(c.key());
    }
    // Files uploaded for items that went before their record was sent.
    for (auto it = m_account.files.cbegin(); it != m_account.files.cend(); ++it) {
        const QString &key = it.key();
        if (current.contains(key) || stored.contains(key) || deletions.contains(key) || cloudOnly(key))
            continue;
        changes.append(RemoteChange(snapshotKeyKind(key), snapshotKeyId(key), Json::object(), time, true));
    }
    return changes;
}

bool LibrarySync::needsUpload(const LibraryStore *store, const QString &id, const QString &key) const
{
    return !m_account.confirmed.contains(key) && (!store->isLocalOnly(id) || m_account.files.contains(key));
}

bool LibrarySync::workLeft() const
{
    if (!pendingChanges(snapshot(), 0).isEmpty())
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
            if (pushable(key) && isStoredFileName(item.file()) && !QFileInfo::exists(store->fileOf(item)))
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

    const QList<RemoteChange> changes = pendingChanges(snapshot(), m_options.clock->nowMs());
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
        const QString p = prefix(store);
        QList<LibraryGroup> groups = store->groups();
        QList<LibraryItem> items = store->items();
        const qsizetype removed = groups.removeIf([&](const LibraryGroup &g) {
            return m_account.deleted.contains(groupKey(p, g.id()));
        }) + items.removeIf([&](const LibraryItem &i) { return m_account.deleted.contains(itemKey(p, i.id())); });
        if (removed > 0) {
            co_await apply(store, std::move(groups), std::move(items));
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
            if (!pushable(key) || !store)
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

    SyncSnapshot now = snapshot();
    if (firstPull) {
        // A fresh device's empty default group gives way to the account's groups.
        for (const QPointer<LibraryStore> &store : std::as_const(m_stores)) {
            if (!store || store->groups().size() != 1 || !store->items().isEmpty() || !isDefault(store->groups()[0]))
                continue;
            const QString kind = prefix(store) + QStringLiteral("_group");
            const QString id = store->groups()[0].id();
            bool live = false;
            bool same = false;
            for (const RemoteChange &c : reply.changes) {
                if (c.kind() != kind || c.deleted())
                    continue;
                live = true;
                same = same || c.id() == id;
            }
            if (live && !same)
                now.remove(groupKey(prefix(store), id));
        }
    }

    MergeResult result = SyncMerge::mergeRemote(now, reply.changes, sent);
    SyncSnapshot merged = std::move(result.merged);
    for (const RemoteChange &c : reply.changes) {
        const QString key = c.key();
        if (c.deleted()) {
            m_account.deleted.insert(key);
            merged.remove(key);
            m_account.files.remove(key);
            m_account.confirmed.remove(key);
        } else if (c.kind().endsWith(QStringLiteral("_item"))) {
            m_account.deleted.remove(key);
            const auto cloudKey = c.data().find("cloudKey");
            if (cloudKey != c.data().end() && cloudKey->is_string()) {
                m_account.files.insert(key, jsonreading::text(*cloudKey));
                m_account.confirmed.insert(key);
            } else {
                // Sent without its file: taken as not uploaded (a device holding the file sends it).
                qCWarning(lcSync, "Library sync: %s came without a cloud key", qPrintable(key));
            }
        } else {
            m_account.deleted.remove(key);
        }
    }
    // Records no store here can hold stay out of the stores (and in the base, below).
    QSet<QString> cloudOnlyGroups;
    for (const RemoteChange &c : reply.changes) {
        if (c.deleted() || canHold(c.key(), c.data()))
            continue;
        qCWarning(lcSync, "Library sync: %s cannot be kept on this device; it stays in the cloud as it is",
                  qPrintable(c.key()));
        merged.remove(c.key());
    }
    for (const SyncSnapshot::Entry &e : m_account.base) {
        if (e.key.contains(QStringLiteral("_group:")) && !canHold(e.key, *e.value))
            cloudOnlyGroups.insert(e.key);
    }
    for (const RemoteChange &c : reply.changes) {
        if (!c.kind().endsWith(QStringLiteral("_group")))
            continue;
        if (!c.deleted() && !canHold(c.key(), c.data()))
            cloudOnlyGroups.insert(c.key());
        else
            cloudOnlyGroups.remove(c.key());
    }
    merged = rescueOrphans(merged, cloudOnlyGroups);

    const QList<QPointer<LibraryStore>> stores = m_stores;
    for (const QPointer<LibraryStore> &store : stores) {
        if (!store)
            continue;
        const QString p = prefix(store);
        const QString groupStart = p + QStringLiteral("_group:");
        const QString itemStart = p + QStringLiteral("_item:");
        std::vector<std::pair<qint64, LibraryGroup>> groups;
        std::vector<std::pair<qint64, LibraryItem>> items;
        for (const SyncSnapshot::Entry &e : merged) {
            if (e.key.startsWith(groupStart)) {
                const QString name = e.value->is_object() ? textOf(e.value->value("name", Json())) : QString();
                groups.emplace_back(posOrZero(*e.value), LibraryGroup(e.key.mid(groupStart.size()), name));
            } else if (e.key.startsWith(itemStart)) {
                if (!e.value->is_object())
                    continue;
                std::optional<LibraryItem> item = itemOfRecord(e.key.mid(itemStart.size()), *e.value);
                if (!item) {
                    qCWarning(lcSync, "Library sync: left out the malformed record %s", qPrintable(e.key));
                    continue;
                }
                items.emplace_back(posOrZero(*e.value), std::move(*item));
            }
        }
        auto byPos = [](const auto &a, const auto &b) { return a.first < b.first; };
        std::stable_sort(groups.begin(), groups.end(), byPos);
        std::stable_sort(items.begin(), items.end(), byPos);
        if (!samePart(merged, now, p)) {
            QList<LibraryGroup> groupList;
            for (auto &g : groups)
                groupList.append(std::move(g.second));
            QList<LibraryItem> itemList;
            for (auto &i : items)
                itemList.append(std::move(i.second));
            co_await apply(store, std::move(groupList), std::move(itemList));
            stillHere(alive);
        }
        if (store) {
            co_await mergeDefaultGroups(store);
            stillHere(alive);
        }
    }

    for (const RemoteChange &c : reply.changes) {
        if (c.deleted())
            m_account.base.remove(c.key());
        else
            m_account.base.insert(c.key(), c.sharedData());
    }
    m_account.cursor = reply.cursor;
    co_await save();
}

SyncSnapshot LibrarySync::rescueOrphans(const SyncSnapshot &merged, const QSet<QString> &cloudOnlyGroups) const
{
    std::optional<SyncSnapshot> copy;
    for (const QPointer<LibraryStore> &store : m_stores) {
        if (!store)
            continue;
        const QString p = prefix(store);
        const QString itemStart = p + QStringLiteral("_item:");
        const QString rescueKey = groupKey(p, kRescueGroupId);
        for (const SyncSnapshot::Entry &e : merged) {
            if (!e.key.startsWith(itemStart) || !e.value->is_object())
                continue;
            const QString groupId = textOf(e.value->value("groupId", Json()));
            const QString key = groupKey(p, groupId);
            if (merged.contains(key) || (copy && copy->contains(key)) || m_account.defaultAliases.contains(utf8(key))
                || cloudOnlyGroups.contains(key))
                continue;
            // The group went elsewhere while this item was added or kept: the item stays, in the
            // rescue group, instead of being deleted everywhere.
            if (!copy)
                copy = merged;
            if (!copy->contains(rescueKey)) {
                Json group = Json::object();
                group["id"] = utf8(kRescueGroupId);
                group["name"] = utf8(rescueName());
                group["pos"] = SyncMerge::kRescueGroupPos;
                copy->insert(rescueKey, std::move(group));
            }
            Json moved = *e.value;
            moved["groupId"] = utf8(kRescueGroupId);
            copy->insert(e.key, std::move(moved));
            qCInfo(lcSync, "Library sync: %s kept in the rescue group", qPrintable(e.key));
        }
    }
    return copy ? std::move(*copy) : merged;
}

QCoro::Task<> LibrarySync::apply(LibraryStore *store, QList<LibraryGroup> groups, QList<LibraryItem> items)
{
    const QString p = prefix(store);
    QSet<QString> givenItems;
    for (const LibraryItem &i : std::as_const(items))
        givenItems.insert(i.id());
    QSet<QString> givenGroups;
    for (const LibraryGroup &g : std::as_const(groups))
        givenGroups.insert(g.id());
    // What this device alone holds stays: items the service never had (device-only ones, and ones
    // whose upload has not completed), unless the service reported them deleted.
    QList<LibraryItem> kept;
    QSet<QString> keptGroups;
    for (const LibraryItem &i : store->items()) {
        const QString key = itemKey(p, i.id());
        if (givenItems.contains(i.id()) || m_account.deleted.contains(key) || pushable(key))
            continue;
        kept.append(i);
        keptGroups.insert(i.groupId());
    }
    QSet<QString> groupIds = givenGroups;
    for (const LibraryGroup &g : store->groups()) {
        if (keptGroups.contains(g.id()) && !givenGroups.contains(g.id())) {
            groups.append(g);
            groupIds.insert(g.id());
        }
    }
    for (LibraryItem &i : kept) {
        if (groupIds.contains(i.groupId()))
            continue;
        if (!groupIds.contains(kRescueGroupId)) {
            groups.append(LibraryGroup(kRescueGroupId, rescueName()));
            groupIds.insert(kRescueGroupId);
        }
        i = i.copyWith(kRescueGroupId);
    }
    co_await store->replaceAll(std::move(groups), items + kept);
}

QCoro::Task<> LibrarySync::mergeDefaultGroups(LibraryStore *store)
{
    const QString p = prefix(store);
    const QString start = p + QStringLiteral("_group:");
    Json &aliases = m_account.defaultAliases;
    QList<LibraryGroup> defaults;
    for (const LibraryGroup &g : store->groups()) {
        if (isDefault(g))
            defaults.append(g);
    }
    std::sort(defaults.begin(), defaults.end(),
              [](const LibraryGroup &a, const LibraryGroup &b) { return a.id() < b.id(); });
    QSet<QString> extras;
    for (qsizetype i = 1; i < defaults.size(); ++i)
        extras.insert(defaults[i].id());
    QList<LibraryGroup> kept;
    QHash<QString, bool> keptDefault;  // kept group id → default-named
    for (const LibraryGroup &g : store->groups()) {
        if (extras.contains(g.id()))
            continue;
        kept.append(g);
        keptDefault.insert(g.id(), isDefault(g));
    }
    if (!defaults.isEmpty()) {
        const LibraryGroup &target = defaults.first();
        Json to = Json::object();
        to["id"] = utf8(target.id());
        to["name"] = utf8(target.name());
        aliases.erase(utf8(groupKey(p, target.id())));
        for (auto it = aliases.begin(); it != aliases.end(); ++it) {
            if (!QString::fromStdString(it.key()).startsWith(start))
                continue;
            const QString id = textOf(it->value("id", Json()));
            if (!keptDefault.contains(id) || keptDefault.value(id))
                *it = to;
        }
        for (qsizetype i = 1; i < defaults.size(); ++i)
            aliases[utf8(groupKey(p, defaults[i].id()))] = to;
    }
    QList<LibraryItem> items = store->items();
    bool moved = false;
    for (LibraryItem &item : items) {
        const auto alias = aliases.find(utf8(groupKey(p, item.groupId())));
        if (alias == aliases.end())
            continue;
        if (keptDefault.contains(item.groupId()) && !keptDefault.value(item.groupId()))
            continue;
        const QString id = textOf(alias->value("id", Json()));
        if (id == item.groupId())
            continue;
        item = item.copyWith(id);
        moved = true;
        if (!keptDefault.contains(id)) {
            const LibraryGroup added(id, textOf(alias->value("name", Json())));
            kept.append(added);
            keptDefault.insert(id, isDefault(added));
        }
    }
    if (extras.isEmpty() && !moved)
        co_return;
    co_await store->replaceAll(std::move(kept), std::move(items));
}
