/*
 * Holds a library's groups and items in memory, writes them through a storage object as one index
 * text, and manages the items' files in a folder. A change edits the lists first; save then copies
 * an unreadable index aside if one is pending, writes a snapshot and announces the change by
 * signals. Files are written before an item names them, and deleteItem, deleteGroup and replaceAll
 * delete them only after the new index is saved, so an interruption leaves a spare file rather
 * than an entry without one. The store can be destroyed while a coroutine waits, which is what the
 * QPointer checks are for.
 */
#include "data/library_store.h"
#include "foundation/logging.h"

#include "data/library_files.h"
#include "data/grouped_store.h"
#include "foundation/app_paths.h"
#include "foundation/file_names.h"
#include "foundation/file_storage.h"
#include "foundation/file_system.h"
#include "foundation/worker_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

QString capMessage(qint64 cap) { return QStringLiteral("Library file exceeds %1 bytes").arg(cap); }

[[noreturn]] void throwClosed()
{
    throw AppError(AppError::Kind::state, QStringLiteral("the library store was closed"));
}

// Copies the index to "<index>.corrupt-<time>" (never over an earlier copy); the copy's path, or
// the failure.
struct KeptCopy {
    QString path;
    std::exception_ptr error;
};
KeptCopy copyIndexAside(const QString &path, const QString &stamp)
{
    if (!QFileInfo::exists(path))
        return {};
    QString copy = path + QStringLiteral(".corrupt-") + stamp;
    // exists() follows links and so misses a dangling one, hence the extra link check. When the
    // plain stamp is taken, "-2", "-3" and so on are added.
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    QFile source(path);
    if (!source.copy(copy))
        return {{},
                std::make_exception_ptr(
                    StorageError(source, 0, QStringLiteral("cannot keep a copy of the unreadable index ") + path))};
    return {copy, {}};
}

}  // namespace

// --- opening -----------------------------------------------------------------------------------

LibraryStore::LibraryStore(LibraryKind kind, std::shared_ptr<PhraseStorage> storage, QString folder, Options options)
    : m_kind(kind), m_storage(std::move(storage)), m_directory(std::move(folder)),
      m_clock(options.clock ? std::move(options.clock) : Clock::system()),
      m_forgetCopies(std::move(options.forgetCopies))
{
}

LibraryStore::~LibraryStore() = default;

void LibraryStore::setLocalOnlyIds(QStringList ids)
{
    // The set mirrors the list, so the ids must be replaced through here; a direct write to the
    // list would leave the set stale.
    m_localOnlyIds = std::move(ids);
    m_localOnlySet = QSet<QString>(m_localOnlyIds.cbegin(), m_localOnlyIds.cend());
}

// Gives a store even when the index cannot be read or decoded; such a store carries the failure
// flags and whatever entries could be decoded. A failure of the normalising save, by contrast,
// reaches the caller.
QCoro::Task<std::unique_ptr<LibraryStore>> LibraryStore::open(LibraryKind kind, std::shared_ptr<PhraseStorage> storage,
                                                              QString folder, Options options)
{
    std::unique_ptr<LibraryStore> store(new LibraryStore(kind, storage, std::move(folder), std::move(options)));
    std::optional<QByteArray> text;
    bool unreadable = false;
    bool alreadyNormalised = false;
    try {
        text = co_await storage->readUtf8();
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "%s library: cannot read its index: %s", qPrintable(libraryKindName(kind)), e.what());
        unreadable = true;
    }
    if (!unreadable && !text) {
        // No index text exists: the lists stay empty, and the flag stays set until
        // markSyncInitialized clears it or a reload brings another value.
        store->m_syncNeedsRestore = true;
    } else if (!unreadable) {
        const QByteArray bytes = std::move(*text);
        // Decoded on the pool, which also tells whether the file already holds the normalised
        // text (then opening writes nothing).
        QFuture<std::pair<DecodedLibraryIndex, bool>> decoding = QtConcurrent::run([bytes]() {
            DecodedLibraryIndex d = decodeLibraryIndex(std::string_view(bytes.constData(), size_t(bytes.size())));
            const bool normalised = !d.failed && encodeLibraryIndex(d.index) == bytes;
            return std::pair{std::move(d), normalised};
        });
        std::pair<DecodedLibraryIndex, bool> decoded = co_await decoding;
        DecodedLibraryIndex &d = decoded.first;
        alreadyNormalised = decoded.second;
        store->m_groups = std::move(d.index.groups);
        store->m_items = std::move(d.index.items);
        store->setLocalOnlyIds(std::move(d.index.localOnlyIds));
        store->m_syncNeedsRestore = d.index.syncNeedsRestore;
        store->m_syncLoadFailed = d.index.syncLoadFailed;
        if (d.failed) {
            qCWarning(lcStorage, "%s library: its index could not be decoded completely",
                      qPrintable(libraryKindName(kind)));
            // The entries that did decode are already in the lists, but the text still counts as
            // unreadable, so the file with the lost entries is copied before a save overwrites it.
            unreadable = true;
        }
    }
    if (unreadable) {
        store->m_syncLoadFailed = true;
        store->m_openedUnreadable = true;
        // Must be set before the call below, which returns at once while this flag is clear.
        store->m_preserveIndexBeforeSave = true;
        // Kept at once, so that the user can be told where it is; a failure leaves the copy to
        // the first change, which then writes nothing without it.
        try {
            co_await store->preserveUnreadableIndex();
        } catch (const std::exception &e) {
            qCWarning(lcStorage, "%s library: %s", qPrintable(libraryKindName(kind)), e.what());
        }
    } else if (!store->m_syncLoadFailed && !alreadyNormalised) {
        // Rewrites a text that decoded fully but differs from its encoded form, for example in
        // spacing. An index that carries syncLoadFailed is left untouched.
        co_await store->save();
    }
    co_return store;
}

// Reads the index again into a living store. Unlike open it takes all or nothing: a text that
// decodes only partly leaves the groups and items in memory as they are.
QCoro::Task<> LibraryStore::reload()
{
    QPointer<LibraryStore> self(this);
    std::optional<QByteArray> text;
    bool unreadable = false;
    try {
        text = co_await m_storage->readUtf8();
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "%s library: cannot re-read its index: %s", qPrintable(libraryKindName(m_kind)), e.what());
        unreadable = true;
    }
    if (!self || (!unreadable && !text))
        co_return;
    DecodedLibraryIndex d;
    if (!unreadable)
        d = decodeLibraryIndex(std::string_view(text->constData(), size_t(text->size())));
    if (unreadable || d.failed) {
        m_syncLoadFailed = true;
        // The next save would replace the unreadable file with the lists in memory, so it has to
        // copy the file aside first.
        m_preserveIndexBeforeSave = true;
        co_return;
    }
    m_preserveIndexBeforeSave = false;
    setLocalOnlyIds(std::move(d.index.localOnlyIds));
    m_syncLoadFailed = d.index.syncLoadFailed;
    m_syncNeedsRestore = d.index.syncNeedsRestore;
    m_groups = std::move(d.index.groups);
    m_items = std::move(d.index.items);
    Change whole;
    whole.replaced = true;
    announce(whole);
}

QCoro::Task<std::unique_ptr<LibraryStore>> createLibraryStore(LibraryKind kind, LibraryStore::Options options)
{
    const QString base = libraryBaseName(kind);
    const QString support = appSupportDir();
    auto storage = std::make_shared<FileStorage>(base + QStringLiteral(".json"), support);
    co_return co_await LibraryStore::open(kind, std::move(storage), support + QLatin1Char('/') + base,
                                          std::move(options));
}

// --- saving ------------------------------------------------------------------------------------

LibraryIndex LibraryStore::snapshot() const
{
    // Filled by position, so the order must follow the fields of LibraryIndex; the two flags at
    // the end would swap without a compile error. The lists are implicitly shared, which makes
    // this cheap.
    return LibraryIndex{m_groups, m_items, m_localOnlyIds, m_syncLoadFailed, m_syncNeedsRestore};
}

QString LibraryStore::encodeIndex() const { return QString::fromUtf8(encodeLibraryIndex(snapshot())); }

QCoro::Task<> LibraryStore::preserveUnreadableIndex()
{
    if (!m_preserveIndexBeforeSave)
        co_return;
    QPointer<LibraryStore> self(this);
    // Only a file has a path to copy; with any other storage the flag is just cleared.
    if (auto *file = dynamic_cast<FileStorage *>(m_storage.get())) {
        const QString path = file->filePath();
        const QString stamp = m_clock->now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QFuture<KeptCopy> copying = QtConcurrent::run(copyIndexAside, path, stamp);
        const KeptCopy kept = co_await copying;
        // Leaves the flag set, so the save that asked for the copy stops before it writes, and the
        // next one tries again.
        if (kept.error)
            std::rethrow_exception(kept.error);
        if (!self)
            co_return;
        if (!kept.path.isEmpty()) {
            m_keptIndexCopy = kept.path;
            qCWarning(lcStorage, "%s library: kept the unreadable index as %s", qPrintable(libraryKindName(m_kind)),
                      qPrintable(kept.path));
        }
    }
    m_preserveIndexBeforeSave = false;
}

void LibraryStore::announce(const Change &change)
{
    announceChange(*this, change, &LibraryStore::itemsRemoved, &LibraryStore::itemsInserted,
                   &LibraryStore::itemsUpdated, &LibraryStore::itemsMoved);
}

QCoro::Task<> LibraryStore::save() { return save(Change{}); }

// Callers change the lists first and then come here with a description of that change. It is
// announced only after the write succeeds; when the write throws, the lists keep the change and no
// signal goes out.
QCoro::Task<> LibraryStore::save(Change change)
{
    QPointer<LibraryStore> self(this);
    // Must come before the write: once the index is replaced, the unreadable text is gone.
    co_await preserveUnreadableIndex();
    if (!self)
        throwClosed();
    // Encoded on the storage's worker from a snapshot (the lists are shared, not copied). A named
    // local: GCC 12 destroys a lambda built inside a co_await expression twice.
    std::function<QByteArray()> produce = [state = snapshot()]() { return encodeLibraryIndex(state); };
    // The snapshot was taken after the wait above, so it also holds changes other calls made
    // meanwhile.
    co_await m_storage->writeUtf8(std::move(produce));
    if (self)
        announce(change);
}

// --- ids and names -----------------------------------------------------------------------------

QString LibraryStore::newId()
{
    // The counter separates ids made within one microsecond, as in "1000_0" and "1000_1".
    return QString::number(m_clock->nowMicros()) + QLatin1Char('_') + QString::number(m_counter++);
}

// The stored name is the id plus the display name's extension in lower case: id "1000_0" and
// "Photo.JPG" give "1000_0.jpg". The rest of the display name does not become part of it.
QString LibraryStore::storedNameFor(const QString &id, const QString &displayName) const
{
    const QString trimmed = displayName.trimmed();
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    // The dot and up to 11 characters after it count as an extension. A longer one, a trailing dot
    // or a name isStoredFileName refuses leaves the bare id.
    if (dot >= 0 && dot < trimmed.size() - 1 && trimmed.size() - dot <= 12) {
        const QString name = id + trimmed.mid(dot).toLower();
        if (isStoredFileName(name))
            return name;
    }
    return id;
}

QString LibraryStore::fileOf(const LibraryItem &item) const
{
    if (!isStoredFileName(item.file()))
        throw LibraryArgumentError(("not a file of the library: " + item.file()).toStdString());
    return m_directory + QLatin1Char('/') + item.file();
}

std::optional<LibraryItem> LibraryStore::item(const QString &itemId) const
{
    for (const LibraryItem &i : m_items) {
        if (i.id() == itemId)
            return i;
    }
    return std::nullopt;
}

// --- groups ------------------------------------------------------------------------------------

QCoro::Task<LibraryGroup> LibraryStore::addGroup(QString name)
{
    const LibraryGroup group(newId(), name.trimmed());
    m_groups.append(group);
    Change done;
    done.groups = true;
    co_await save(std::move(done));
    co_return group;
}

QCoro::Task<> LibraryStore::renameGroup(QString groupId, QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return;
    for (LibraryGroup &g : m_groups) {
        if (g.id() == groupId) {
            g = LibraryGroup(groupId, trimmed);
            Change done;
            done.groups = true;
            co_await save(std::move(done));
            // The loop must end here: other calls may have changed m_groups during the wait, which
            // would invalidate its iterators.
            co_return;
        }
    }
}

QCoro::Task<> LibraryStore::reorderGroups(int from, int to)
{
    if (from < 0 || from >= m_groups.size())
        co_return;
    const LibraryGroup moved = m_groups.takeAt(from);
    // The target counts positions after the removal: with A, B, C, moving from 0 to 2 takes out A
    // and inserts it at 2, giving B, C, A. A target out of range goes to the nearest end.
    m_groups.insert(std::clamp(to, 0, static_cast<int>(m_groups.size())), moved);
    Change done;
    done.groups = true;
    co_await save(std::move(done));
}

QCoro::Task<> LibraryStore::deleteGroup(QString groupId)
{
    QPointer<LibraryStore> self(this);
    m_groups.removeIf([&](const LibraryGroup &g) { return g.id() == groupId; });
    QList<LibraryItem> removed;
    Change change{.groups = true};
    // Collected before the removal, since both the signal and the file deletion need the items
    // after they left the list.
    for (const LibraryItem &i : std::as_const(m_items)) {
        if (i.groupId() == groupId) {
            removed.append(i);
            change.removed.append(i.id());
        }
    }
    m_items.removeIf([&](const LibraryItem &i) { return i.groupId() == groupId; });
    co_await save(change);
    for (const LibraryItem &i : removed) {
        if (!self)
            co_return;
        co_await deleteFile(i);
    }
}

// --- items -------------------------------------------------------------------------------------

namespace {

// The name a new file is listed under: its display name, or "file".
QString listedName(const QString &displayName)
{
    const QString name = displayName.trimmed();
    return name.isEmpty() ? QStringLiteral("file") : name;
}

}  // namespace

// Writes a file without listing it. The caller must pass the result to addStoredFiles, or to
// deleteStoredFile when it is not wanted; otherwise the file stays in the folder unlisted.
QCoro::Task<LibraryStore::StoredFile> LibraryStore::storeFile(QString displayName, QByteArray bytes)
{
    QPointer<LibraryStore> self(this);
    const QString name = listedName(displayName);
    FileStorage::ensureFolder(m_directory);
    // A stored file is never replaced: should a new name be taken already (a clock set back),
    // the next id is tried.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString id = newId();
        const QString stored = storedNameFor(id, name);
        const QString path = m_directory + QLatin1Char('/') + stored;
        auto future = QtConcurrent::run([path, bytes] { return libraryfiles::writeNew(path, bytes); });
        const libraryfiles::Outcome out = co_await future;
        if (!self)
            throwClosed();
        if (out.status == libraryfiles::Outcome::exists)
            continue;
        if (out.status != libraryfiles::Outcome::ok)
            out.raise();
        const qint64 size = bytes.size();
        releaseOnPool(std::move(bytes));
        co_return StoredFile{id, name, stored, size};
    }
    throw StorageError(AppError::Reason::ioError, QStringLiteral("no free name for a new library file"));
}

QCoro::Task<LibraryStore::StoredFile> LibraryStore::storeFileFromPath(QString displayName, QString sourcePath)
{
    QPointer<LibraryStore> self(this);
    const qint64 cap = libraryFileCap(m_kind);
    const QFileInfo source(sourcePath);
    if (!source.exists())
        throw StorageError(ENOENT, QStringLiteral("cannot read ") + sourcePath);
    // Refuses a large file before any copying; a file of exactly the cap passes.
    if (source.size() > cap)
        throw LibraryArgumentError(capMessage(cap).toStdString());
    const QString name = listedName(displayName);
    FileStorage::ensureFolder(m_directory);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString id = newId();
        const QString stored = storedNameFor(id, name);
        const QString target = m_directory + QLatin1Char('/') + stored;
        // The cap goes along because the source can grow after the check above.
        auto future =
            QtConcurrent::run([sourcePath, target, cap] { return libraryfiles::copyCapped(sourcePath, target, cap); });
        const libraryfiles::Outcome out = co_await future;
        if (!self)
            throwClosed();
        switch (out.status) {
        case libraryfiles::Outcome::exists:
            // Goes on with the for loop, not the switch, and so tries the next id.
            continue;
        case libraryfiles::Outcome::tooBig:
            throw LibraryArgumentError(capMessage(cap).toStdString());
        case libraryfiles::Outcome::failed:
            out.raise();
        case libraryfiles::Outcome::ok:
            break;
        }
        // The size comes from the copy itself, as the source may have changed since it was looked
        // at.
        co_return StoredFile{id, name, stored, out.bytes};
    }
    throw StorageError(AppError::Reason::ioError, QStringLiteral("no free name for a new library file"));
}

// Lists any number of stored files with one index write and one shared time, in the order given.
// The group id is taken as it is, without a look at m_groups.
QCoro::Task<QList<LibraryItem>> LibraryStore::addStoredFiles(QString groupId, QList<StoredFile> files)
{
    QList<LibraryItem> added;
    Change done;
    const qint64 now = m_clock->nowMs();
    for (const StoredFile &f : files) {
        added.append(LibraryItem(f.id, groupId, f.displayName, f.file, f.size, now));
        done.inserted.append(f.id);
    }
    if (added.isEmpty())
        co_return added;
    m_items.append(added);
    co_await save(std::move(done));
    co_return added;
}

QCoro::Task<LibraryItem> LibraryStore::addOne(QString groupId, QCoro::Task<StoredFile> storing)
{
    QPointer<LibraryStore> self(this);
    const StoredFile stored = co_await std::move(storing);
    if (!self)
        throwClosed();
    QList<StoredFile> one{stored};
    // A named task: GCC 12 mishandles temporaries built inside a co_await expression.
    QCoro::Task<QList<LibraryItem>> listing = addStoredFiles(std::move(groupId), std::move(one));
    const QList<LibraryItem> added = co_await std::move(listing);
    co_return added.constFirst();
}

QCoro::Task<LibraryItem> LibraryStore::addFile(QString groupId, QString displayName, QByteArray bytes)
{
    QCoro::Task<StoredFile> storing = storeFile(std::move(displayName), std::move(bytes));
    QCoro::Task<LibraryItem> adding = addOne(std::move(groupId), std::move(storing));
    co_return co_await std::move(adding);
}

QCoro::Task<LibraryItem> LibraryStore::addFileFromPath(QString groupId, QString displayName, QString sourcePath)
{
    QCoro::Task<StoredFile> storing = storeFileFromPath(std::move(displayName), std::move(sourcePath));
    QCoro::Task<LibraryItem> adding = addOne(std::move(groupId), std::move(storing));
    co_return co_await std::move(adding);
}

QCoro::Task<> LibraryStore::moveItem(QString itemId, QString groupId)
{
    const auto hasGroup =
        std::any_of(m_groups.cbegin(), m_groups.cend(), [&](const LibraryGroup &g) { return g.id() == groupId; });
    if (!hasGroup)
        co_return;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id() == itemId) {
            // Appended at the end of the whole list, which makes it the last item of its new
            // group. Moving an item to the group it is in puts it last there too. Only the group
            // id changes; the file on disk stays where it is.
            const LibraryItem moved = m_items.takeAt(i).copyWith(groupId);
            m_items.append(moved);
            Change done;
            done.updated = QStringList{itemId};
            co_await save(std::move(done));
            co_return;
        }
    }
}

QCoro::Task<> LibraryStore::deleteItem(QString itemId)
{
    QPointer<LibraryStore> self(this);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id() == itemId) {
            const LibraryItem removed = m_items.takeAt(i);
            Change done;
            done.removed = QStringList{itemId};
            // The entry leaves the index before the file is deleted; if this throws, the file is
            // still there.
            co_await save(std::move(done));
            if (self)
                co_await deleteFile(removed);
            co_return;
        }
    }
}

QCoro::Task<> LibraryStore::renameItem(QString itemId, QString newName)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id() == itemId) {
            index = i;
            break;
        }
    }
    QString n = newName.trimmed();
    if (index < 0 || n.isEmpty())
        co_return;
    // The old extension survives a rename. With "Photo.JPG", "Beach" and "Beach.JPG" both become
    // "Beach.jpg", "Beach.png" becomes "Beach.png.jpg", and ".jpg" alone leaves nothing and
    // changes nothing. An item without an extension takes the trimmed new name as typed.
    const QString ext = m_items[index].ext();
    if (!ext.isEmpty()) {
        const QString suffix = QLatin1Char('.') + ext;
        if (n.toLower().endsWith(suffix)) {
            n = n.left(n.size() - suffix.size()).trimmed();
            if (n.isEmpty())
                co_return;
        }
        n += suffix;
    }
    m_items[index] = m_items[index].copyWith(std::nullopt, n);
    Change done;
    done.updated = QStringList{itemId};
    co_await save(std::move(done));
}

QCoro::Task<> LibraryStore::reorderItems(QString groupId, int from, int to)
{
    QList<qsizetype> positions;
    QList<LibraryItem> group;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].groupId() == groupId) {
            positions.append(i);
            group.append(m_items[i]);
        }
    }
    if (from < 0 || from >= group.size())
        co_return;
    const LibraryItem moved = group.takeAt(from);
    group.insert(std::clamp<qsizetype>(to, 0, group.size()), moved);
    // The group's items go back into the places the group held, so other groups keep theirs. With
    // a1, b1, a2, a3, moving from 0 to 2 in group a fills places 0, 2 and 3 with a2, a3, a1 and
    // gives a2, b1, a3, a1.
    for (qsizetype k = 0; k < positions.size(); ++k)
        m_items[positions[k]] = group[k];
    Change done;
    done.movedIn = groupId;
    co_await save(std::move(done));
}

QList<LibraryItem> LibraryStore::itemsIn(const QString &groupId) const
{
    QList<LibraryItem> out;
    for (const LibraryItem &i : m_items) {
        if (i.groupId() == groupId)
            out.append(i);
    }
    return out;
}

QList<LibraryItem> LibraryStore::search(const std::optional<QString> &groupId, const QString &query) const
{
    // Without a group the whole library is searched. A blank query returns all candidates;
    // otherwise " PDF " finds "Report.pdf", since case and outer spaces do not count.
    const QList<LibraryItem> candidates = groupId ? itemsIn(*groupId) : m_items;
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return candidates;
    QList<LibraryItem> out;
    for (const LibraryItem &i : candidates) {
        if (i.name().toLower().contains(q))
            out.append(i);
    }
    return out;
}

// Undoes storeFile for a file that was never listed. A file some item names is kept, and a failed
// deletion is not reported.
void LibraryStore::deleteStoredFile(const StoredFile &file) const
{
    if (!isStoredFileName(file.file))
        return;
    for (const LibraryItem &other : m_items) {
        if (other.file() == file.file)
            return;
    }
    const UniqueFd dir = openDirectory(m_directory, Ownership::user);
    if (dir.valid())
        ::unlinkat(dir.get(), QFile::encodeName(file.file).constData(), 0);
}

// Call this only after the item has left m_items: its own entry would otherwise count as another
// user of the file and keep it.
QCoro::Task<> LibraryStore::deleteFile(LibraryItem item)
{
    // A file that another item still names stays.
    for (const LibraryItem &other : std::as_const(m_items)) {
        if (other.file() == item.file())
            co_return;
    }
    QString path;
    try {
        path = fileOf(item);
    } catch (const std::exception &) {
        co_return;
    }
    // Relative to the folder opened without following a link: a library folder that is a link
    // never leads a deletion outside the data folder.
    const UniqueFd dir = openDirectory(m_directory, Ownership::user);
    // A missing folder means the file is gone already, so the staged copies are still forgotten.
    // On other errors the file may still exist, and the copies stay with it.
    if (!dir.valid() && errno != ENOENT)
        co_return;
    if (dir.valid() && ::unlinkat(dir.get(), QFile::encodeName(item.file()).constData(), 0) != 0 && errno != ENOENT)
        co_return;
    if (!m_forgetCopies)
        co_return;
    try {
        co_await m_forgetCopies(path);
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "cannot forget the staged copies of %s: %s", qPrintable(path), e.what());
    }
}

// --- wipe and sync hooks -----------------------------------------------------------------------

QCoro::Task<> LibraryStore::discardLocalData()
{
    m_groups.clear();
    m_items.clear();
    setLocalOnlyIds({});
    m_syncLoadFailed = false;
    m_syncNeedsRestore = true;
    // The user asked for everything to go; an unreadable index goes with it.
    m_preserveIndexBeforeSave = false;
    // A folder that cannot be removed completely is only logged; the empty index is still written.
    if (!removeTreeNoFollow(m_directory))
        qCWarning(lcStorage, "%s library: could not delete all of %s", qPrintable(libraryKindName(m_kind)),
                  qPrintable(m_directory));
    Change done;
    done.replaced = true;
    co_await save(std::move(done));
}

QCoro::Task<> LibraryStore::markSyncInitialized()
{
    // Already clear: no index write is needed.
    if (!m_syncNeedsRestore)
        co_return;
    m_syncNeedsRestore = false;
    co_await save();
}

QCoro::Task<> LibraryStore::saveSyncedFile(LibraryItem item, QByteArray bytes)
{
    QPointer<LibraryStore> self(this);
    const QString target = fileOf(item);  // refuses a non-plain stored name before anything is written
    FileStorage::ensureFolder(m_directory);
    // Written beside the target, for example as "1000_0.jpg.download", and then renamed over it: a
    // rename within one folder is atomic, so a reader that opens the target never gets half a
    // file.
    const QString temp = target + QStringLiteral(".download");
    auto future = QtConcurrent::run([temp, bytes] { return libraryfiles::writeReplacing(temp, bytes); });
    const libraryfiles::Outcome out = co_await future;
    if (out.status != libraryfiles::Outcome::ok)
        out.raise();
    // The item may have been deleted while the file was written; then the download is dropped
    // instead of bringing back a file no entry names.
    if (self && this->item(item.id())) {
        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
            // Saved first, because removing the temporary file can overwrite errno.
            const int err = errno;
            QFile::remove(temp);
            throw StorageError(err, QStringLiteral("cannot replace ") + target);
        }
        // Only the file's content changed, so the signal goes out without an index write.
        Change stored;
        stored.updated = QStringList{item.id()};
        announce(stored);
    } else if (!QFile::remove(temp)) {
        throw StorageError(AppError::Reason::ioError, QStringLiteral("cannot delete ") + temp);
    }
}

QCoro::Task<> LibraryStore::replaceAll(QList<LibraryGroup> groups, QList<LibraryItem> items)
{
    QPointer<LibraryStore> self(this);
    items.removeIf([](const LibraryItem &i) {
        if (isStoredFileName(i.file()))
            return false;
        qCWarning(lcStorage, "library: left out item %s with the unsafe file name \"%s\"", qPrintable(i.id()),
                  qPrintable(i.file()));
        return true;
    });
    // Compared by stored file, not by id: an item that comes back under a new id but with the same
    // file keeps that file.
    QSet<QString> kept;
    for (const LibraryItem &i : std::as_const(items))
        kept.insert(i.file());
    // Must be gathered before m_items is overwritten.
    QList<LibraryItem> gone;
    for (const LibraryItem &i : std::as_const(m_items)) {
        if (!kept.contains(i.file()))
            gone.append(i);
    }
    m_groups = std::move(groups);
    m_items = std::move(items);
    Change done;
    done.replaced = true;
    co_await save(std::move(done));
    for (const LibraryItem &i : gone) {
        if (!self)
            co_return;
        co_await deleteFile(i);
    }
}
