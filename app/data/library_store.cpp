#include "data/library_store.h"

#include "data/library_files.h"
#include "foundation/app_paths.h"
#include "foundation/file_names.h"
#include "foundation/file_storage.h"
#include "foundation/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

using Json = nlohmann::ordered_json;

namespace {

QString fromStd(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string toStd(const QString &s) { return s.toStdString(); }

// "size" and "addedAt": any number, truncated toward zero; absent, null or anything else is 0.
qint64 readInteger(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                                  : static_cast<qint64>(v);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (!std::isfinite(d))
            return 0;
        constexpr double limit = 9007199254740992.0;  // 2^53
        return static_cast<qint64>(std::trunc(std::clamp(d, -limit, limit)));
    }
    return 0;
}

bool stringField(const Json &object, const char *key, QString *out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return false;
    *out = fromStd(it->get<std::string>());
    return true;
}

Json groupToJson(const LibraryGroup &g) { return Json{{"id", toStd(g.id())}, {"name", toStd(g.name())}}; }

Json itemToJson(const LibraryItem &i)
{
    return Json{{"id", toStd(i.id())},     {"groupId", toStd(i.groupId())},
                {"name", toStd(i.name())}, {"file", toStd(i.file())},
                {"size", i.size()},        {"addedAt", i.addedAt()}};
}

std::optional<LibraryGroup> groupFromJson(const Json &j)
{
    if (!j.is_object())
        return std::nullopt;
    QString id, name;
    if (!stringField(j, "id", &id) || !stringField(j, "name", &name))
        return std::nullopt;
    return LibraryGroup(id, name);
}

std::optional<LibraryItem> itemFromJson(const Json &j)
{
    if (!j.is_object())
        return std::nullopt;
    QString id, groupId, name, file;
    if (!stringField(j, "id", &id) || !stringField(j, "groupId", &groupId) || !stringField(j, "name", &name)
        || !stringField(j, "file", &file))
        return std::nullopt;
    return LibraryItem(id, groupId, name, file, readInteger(j, "size"), readInteger(j, "addedAt"));
}

QString capMessage(qint64 cap) { return QStringLiteral("Library file exceeds %1 bytes").arg(cap); }

[[noreturn]] void throwClosed() { throw std::runtime_error("the library store was closed"); }

}  // namespace

// --- kinds and records -------------------------------------------------------------------------

QString libraryKindName(LibraryKind kind)
{
    return kind == LibraryKind::image ? QStringLiteral("image") : QStringLiteral("doc");
}

QString libraryBaseName(LibraryKind kind)
{
    return kind == LibraryKind::image ? QStringLiteral("image_library") : QStringLiteral("doc_library");
}

qint64 libraryFileCap(LibraryKind kind) { return kind == LibraryKind::image ? 10'485'760 : 52'428'800; }

std::string LibraryGroup::toJsonText() const { return groupToJson(*this).dump(); }

QString LibraryItem::ext() const
{
    const qsizetype dot = m_name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == m_name.size() - 1)
        return {};
    return m_name.mid(dot + 1).toLower();
}

LibraryItem LibraryItem::copyWith(std::optional<QString> groupId, std::optional<QString> name) const
{
    LibraryItem copy = *this;
    if (groupId)
        copy.m_groupId = std::move(*groupId);
    if (name)
        copy.m_name = std::move(*name);
    return copy;
}

// --- decoding ----------------------------------------------------------------------------------

struct LibraryStore::Decoded {
    QList<LibraryGroup> groups;
    QList<LibraryItem> items;
    QStringList localOnlyIds;
    bool syncLoadFailed = false;
    bool syncNeedsRestore = false;
    // Something in the text could not be decoded; what could be read is kept above.
    bool failed = false;

    // Reads what it can: a bad entry is skipped and marks the decode as failed, so that no valid
    // entry is lost because of another one. An item whose stored name is not a plain file name is
    // dropped outright: it can never name a file of the library.
    static Decoded from(const QString &text)
    {
        Decoded d;
        const Json root = Json::parse(toStd(text), nullptr, /*allow_exceptions=*/false);
        if (!root.is_object()) {
            d.failed = true;
            return d;
        }
        d.syncLoadFailed = root.value("syncLoadFailed", Json()) == Json(true);
        d.syncNeedsRestore = root.value("syncNeedsRestore", Json()) == Json(true);

        const auto groups = root.find("groups");
        if (groups == root.end() || !groups->is_array()) {
            d.failed = true;
        } else {
            for (const Json &g : *groups) {
                if (auto group = groupFromJson(g))
                    d.groups.append(*group);
                else
                    d.failed = true;
            }
        }
        const auto items = root.find("items");
        if (items == root.end() || !items->is_array()) {
            d.failed = true;
        } else {
            for (const Json &i : *items) {
                auto item = itemFromJson(i);
                if (!item) {
                    d.failed = true;
                } else if (!isPlainFileName(item->file())) {
                    qWarning("library index: dropped item %s with the unsafe file name \"%s\"", qPrintable(item->id()),
                             qPrintable(item->file()));
                } else {
                    d.items.append(*item);
                }
            }
        }
        if (root.value("syncBoundarySet", Json()) == Json(true)) {
            const auto ids = root.find("localOnlyIds");
            if (ids != root.end() && !ids->is_null()) {
                if (!ids->is_array()) {
                    d.failed = true;
                } else {
                    for (const Json &id : *ids) {
                        if (!id.is_string()) {
                            d.failed = true;
                            continue;
                        }
                        const QString s = fromStd(id.get<std::string>());
                        if (!d.localOnlyIds.contains(s))
                            d.localOnlyIds.append(s);
                    }
                }
            }
        } else {
            // Written before the library sync existed: nothing in it has been synchronised.
            for (const LibraryItem &item : std::as_const(d.items)) {
                if (!d.localOnlyIds.contains(item.id()))
                    d.localOnlyIds.append(item.id());
            }
        }
        return d;
    }
};

// --- opening -----------------------------------------------------------------------------------

LibraryStore::LibraryStore(LibraryKind kind, std::shared_ptr<PhraseStorage> storage, QString folder, Options options)
    : m_kind(kind), m_storage(std::move(storage)), m_directory(std::move(folder)),
      m_clock(options.clock ? std::move(options.clock) : Clock::system()),
      m_forgetCopies(std::move(options.forgetCopies))
{
}

LibraryStore::~LibraryStore() = default;

QCoro::Task<std::unique_ptr<LibraryStore>> LibraryStore::open(LibraryKind kind, std::shared_ptr<PhraseStorage> storage,
                                                              QString folder, Options options)
{
    std::unique_ptr<LibraryStore> store(new LibraryStore(kind, storage, std::move(folder), std::move(options)));
    std::optional<QString> text;
    bool unreadable = false;
    try {
        text = co_await storage->read();
    } catch (const std::exception &e) {
        qWarning("%s library: cannot read its index: %s", qPrintable(libraryKindName(kind)), e.what());
        unreadable = true;
    }
    if (unreadable) {
        store->m_syncLoadFailed = true;
        store->m_preserveIndexBeforeSave = true;
    } else if (!text) {
        store->m_syncNeedsRestore = true;
    } else {
        Decoded d = Decoded::from(*text);
        store->m_groups = std::move(d.groups);
        store->m_items = std::move(d.items);
        store->m_localOnlyIds = std::move(d.localOnlyIds);
        store->m_syncNeedsRestore = d.syncNeedsRestore;
        store->m_syncLoadFailed = d.syncLoadFailed || d.failed;
        if (d.failed) {
            qWarning("%s library: its index could not be decoded completely", qPrintable(libraryKindName(kind)));
            store->m_preserveIndexBeforeSave = true;
        }
    }
    if (!store->m_syncLoadFailed)
        co_await store->save();
    co_return store;
}

QCoro::Task<> LibraryStore::reload()
{
    QPointer<LibraryStore> self(this);
    std::optional<QString> text;
    bool unreadable = false;
    try {
        text = co_await m_storage->read();
    } catch (const std::exception &e) {
        qWarning("%s library: cannot re-read its index: %s", qPrintable(libraryKindName(m_kind)), e.what());
        unreadable = true;
    }
    if (!self || (!unreadable && !text))
        co_return;
    Decoded d;
    if (!unreadable)
        d = Decoded::from(*text);
    if (unreadable || d.failed) {
        m_syncLoadFailed = true;
        m_preserveIndexBeforeSave = true;
        co_return;
    }
    m_preserveIndexBeforeSave = false;
    m_localOnlyIds = std::move(d.localOnlyIds);
    m_syncLoadFailed = d.syncLoadFailed;
    m_syncNeedsRestore = d.syncNeedsRestore;
    m_groups = std::move(d.groups);
    m_items = std::move(d.items);
    Q_EMIT changed();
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

QString LibraryStore::encodeIndex() const
{
    Json groups = Json::array();
    for (const LibraryGroup &g : m_groups)
        groups.push_back(groupToJson(g));
    Json items = Json::array();
    for (const LibraryItem &i : m_items)
        items.push_back(itemToJson(i));
    Json ids = Json::array();
    for (const QString &id : m_localOnlyIds)
        ids.push_back(toStd(id));
    Json root = Json::object();
    root["groups"] = std::move(groups);
    root["items"] = std::move(items);
    root["syncBoundarySet"] = true;
    root["localOnlyIds"] = std::move(ids);
    if (m_syncLoadFailed)
        root["syncLoadFailed"] = true;
    if (m_syncNeedsRestore)
        root["syncNeedsRestore"] = true;
    return fromStd(root.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void LibraryStore::preserveUnreadableIndex()
{
    if (!m_preserveIndexBeforeSave)
        return;
    if (auto *file = dynamic_cast<FileStorage *>(m_storage.get())) {
        const QString path = file->filePath();
        if (QFileInfo::exists(path)) {
            const QString stamp = m_clock->now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            QString copy = path + QStringLiteral(".corrupt-") + stamp;
            for (int n = 2; QFileInfo::exists(copy); ++n)
                copy = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
            if (!QFile::copy(path, copy))
                throw StorageError(("cannot keep a copy of the unreadable index " + path).toStdString());
            qWarning("%s library: kept the unreadable index as %s", qPrintable(libraryKindName(m_kind)),
                     qPrintable(copy));
        }
    }
    m_preserveIndexBeforeSave = false;
}

QCoro::Task<> LibraryStore::save()
{
    QPointer<LibraryStore> self(this);
    preserveUnreadableIndex();
    const QString text = encodeIndex();
    co_await m_storage->write(text);
    if (self)
        Q_EMIT changed();
}

// --- ids and names -----------------------------------------------------------------------------

QString LibraryStore::newId()
{
    return QString::number(m_clock->nowMicros()) + QLatin1Char('_') + QString::number(m_counter++);
}

QString LibraryStore::storedNameFor(const QString &id, const QString &displayName) const
{
    const QString trimmed = displayName.trimmed();
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && dot < trimmed.size() - 1 && trimmed.size() - dot <= 12) {
        const QString name = id + trimmed.mid(dot).toLower();
        if (isPlainFileName(name))
            return name;
    }
    return id;
}

QString LibraryStore::fileOf(const LibraryItem &item) const
{
    if (!isPlainFileName(item.file()))
        throw LibraryArgumentError(("not a plain file name: " + item.file()).toStdString());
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
    co_await save();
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
            co_await save();
            co_return;
        }
    }
}

QCoro::Task<> LibraryStore::reorderGroups(int from, int to)
{
    if (from < 0 || from >= m_groups.size())
        co_return;
    const LibraryGroup moved = m_groups.takeAt(from);
    m_groups.insert(std::clamp(to, 0, static_cast<int>(m_groups.size())), moved);
    co_await save();
}

QCoro::Task<> LibraryStore::deleteGroup(QString groupId)
{
    QPointer<LibraryStore> self(this);
    m_groups.removeIf([&](const LibraryGroup &g) { return g.id() == groupId; });
    QList<LibraryItem> removed;
    for (const LibraryItem &i : std::as_const(m_items)) {
        if (i.groupId() == groupId)
            removed.append(i);
    }
    m_items.removeIf([&](const LibraryItem &i) { return i.groupId() == groupId; });
    co_await save();
    for (const LibraryItem &i : removed) {
        if (!self)
            co_return;
        co_await deleteFile(i);
    }
}

// --- items -------------------------------------------------------------------------------------

QCoro::Task<LibraryItem> LibraryStore::appendNewItem(QString id, QString groupId, QString displayName,
                                                     QString storedName, qint64 size)
{
    const LibraryItem item(id, groupId, displayName, storedName, size, m_clock->nowMs());
    m_items.append(item);
    co_await save();
    co_return item;
}

QCoro::Task<LibraryItem> LibraryStore::addFile(QString groupId, QString displayName, QByteArray bytes)
{
    QPointer<LibraryStore> self(this);
    QString name = displayName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("file");
    if (!QDir().mkpath(m_directory))
        throw StorageError(("cannot create folder " + m_directory).toStdString());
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
            throw StorageError(out.error.toStdString());
        co_return co_await appendNewItem(id, groupId, name, stored, bytes.size());
    }
    throw StorageError("no free name for a new library file");
}

QCoro::Task<LibraryItem> LibraryStore::addFileFromPath(QString groupId, QString displayName, QString sourcePath)
{
    QPointer<LibraryStore> self(this);
    const qint64 cap = libraryFileCap(m_kind);
    const QFileInfo source(sourcePath);
    if (!source.exists())
        throw StorageError(("no such file: " + sourcePath).toStdString());
    if (source.size() > cap)
        throw LibraryArgumentError(capMessage(cap).toStdString());
    QString name = displayName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("file");
    if (!QDir().mkpath(m_directory))
        throw StorageError(("cannot create folder " + m_directory).toStdString());
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString id = newId();
        const QString stored = storedNameFor(id, name);
        const QString target = m_directory + QLatin1Char('/') + stored;
        auto future =
            QtConcurrent::run([sourcePath, target, cap] { return libraryfiles::copyCapped(sourcePath, target, cap); });
        const libraryfiles::Outcome out = co_await future;
        if (!self)
            throwClosed();
        switch (out.status) {
        case libraryfiles::Outcome::exists:
            continue;
        case libraryfiles::Outcome::tooBig:
            throw LibraryArgumentError(capMessage(cap).toStdString());
        case libraryfiles::Outcome::failed:
            throw StorageError(out.error.toStdString());
        case libraryfiles::Outcome::ok:
            break;
        }
        co_return co_await appendNewItem(id, groupId, name, stored, out.bytes);
    }
    throw StorageError("no free name for a new library file");
}

QCoro::Task<> LibraryStore::moveItem(QString itemId, QString groupId)
{
    const auto hasGroup =
        std::any_of(m_groups.cbegin(), m_groups.cend(), [&](const LibraryGroup &g) { return g.id() == groupId; });
    if (!hasGroup)
        co_return;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id() == itemId) {
            const LibraryItem moved = m_items.takeAt(i).copyWith(groupId);
            m_items.append(moved);
            co_await save();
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
            co_await save();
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
    co_await save();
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
    for (qsizetype k = 0; k < positions.size(); ++k)
        m_items[positions[k]] = group[k];
    co_await save();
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
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
        if (!QFile::remove(path))
            co_return;
    }
    if (!m_forgetCopies)
        co_return;
    try {
        co_await m_forgetCopies(path);
    } catch (const std::exception &e) {
        qWarning("cannot forget the staged copies of %s: %s", qPrintable(path), e.what());
    }
}

// --- wipe and sync hooks -----------------------------------------------------------------------

QCoro::Task<> LibraryStore::discardLocalData()
{
    m_groups.clear();
    m_items.clear();
    m_localOnlyIds.clear();
    m_syncLoadFailed = false;
    m_syncNeedsRestore = true;
    // The user asked for everything to go; an unreadable index goes with it.
    m_preserveIndexBeforeSave = false;
    if (!removeTreeNoFollow(m_directory))
        qWarning("%s library: could not delete all of %s", qPrintable(libraryKindName(m_kind)),
                 qPrintable(m_directory));
    co_await save();
}

QCoro::Task<> LibraryStore::markSyncInitialized()
{
    if (!m_syncNeedsRestore)
        co_return;
    m_syncNeedsRestore = false;
    co_await save();
}

QCoro::Task<> LibraryStore::saveSyncedFile(LibraryItem item, QByteArray bytes)
{
    QPointer<LibraryStore> self(this);
    const QString target = fileOf(item);  // refuses a non-plain stored name before anything is written
    if (!QDir().mkpath(m_directory))
        throw StorageError(("cannot create folder " + m_directory).toStdString());
    const QString temp = target + QStringLiteral(".download");
    auto future = QtConcurrent::run([temp, bytes] { return libraryfiles::writeReplacing(temp, bytes); });
    const libraryfiles::Outcome out = co_await future;
    if (out.status != libraryfiles::Outcome::ok)
        throw StorageError(out.error.toStdString());
    if (self && this->item(item.id())) {
        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
            const int err = errno;
            QFile::remove(temp);
            throw StorageError(
                ("cannot replace " + target + ": " + QString::fromLocal8Bit(std::strerror(err))).toStdString());
        }
        Q_EMIT changed();
    } else if (!QFile::remove(temp)) {
        throw StorageError(("cannot delete " + temp).toStdString());
    }
}

QCoro::Task<> LibraryStore::replaceAll(QList<LibraryGroup> groups, QList<LibraryItem> items)
{
    QPointer<LibraryStore> self(this);
    items.removeIf([](const LibraryItem &i) {
        if (isPlainFileName(i.file()))
            return false;
        qWarning("library: left out item %s with the unsafe file name \"%s\"", qPrintable(i.id()),
                 qPrintable(i.file()));
        return true;
    });
    QSet<QString> kept;
    for (const LibraryItem &i : std::as_const(items))
        kept.insert(i.file());
    QList<LibraryItem> gone;
    for (const LibraryItem &i : std::as_const(m_items)) {
        if (!kept.contains(i.file()))
            gone.append(i);
    }
    m_groups = std::move(groups);
    m_items = std::move(items);
    co_await save();
    for (const LibraryItem &i : gone) {
        if (!self)
            co_return;
        co_await deleteFile(i);
    }
}
