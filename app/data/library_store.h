#pragma once

#include "foundation/phrase_storage.h"
#include "foundation/timing.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// The two file collections beside the phrase library.
enum class LibraryKind { image, doc };

// "image" / "doc".
QString libraryKindName(LibraryKind kind);
// "image_library" / "doc_library": the index file is this + ".json", the folder carries this name.
QString libraryBaseName(LibraryKind kind);
// Largest file addFileFromPath accepts: 10 MiB for pictures, 50 MiB for documents.
qint64 libraryFileCap(LibraryKind kind);

// Raised for an argument the store refuses (a file over the cap, a stored name that is not a
// plain file name).
class LibraryArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class LibraryGroup {
public:
    LibraryGroup() = default;
    LibraryGroup(QString id, QString name) : m_id(std::move(id)), m_name(std::move(name)) {}

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }

    // {"id", "name"} as compact JSON text of one object.
    std::string toJsonText() const;
    bool operator==(const LibraryGroup &) const = default;

private:
    QString m_id;
    QString m_name;
};

class LibraryItem {
public:
    LibraryItem() = default;
    LibraryItem(QString id, QString groupId, QString name, QString file, qint64 size, qint64 addedAt)
        : m_id(std::move(id)), m_groupId(std::move(groupId)), m_name(std::move(name)), m_file(std::move(file)),
          m_size(size), m_addedAt(addedAt)
    {
    }

    const QString &id() const { return m_id; }
    const QString &groupId() const { return m_groupId; }
    // Display name, normally with an extension.
    const QString &name() const { return m_name; }
    // Stored file name inside the library folder; never changes.
    const QString &file() const { return m_file; }
    qint64 size() const { return m_size; }
    // Milliseconds since the epoch.
    qint64 addedAt() const { return m_addedAt; }

    // The display name's extension, lower case, without the dot; empty when there is none.
    QString ext() const;

    LibraryItem copyWith(std::optional<QString> groupId = std::nullopt,
                         std::optional<QString> name = std::nullopt) const;
    bool operator==(const LibraryItem &) const = default;

private:
    QString m_id;
    QString m_groupId;
    QString m_name;
    QString m_file;
    qint64 m_size = 0;
    qint64 m_addedAt = 0;
};

// Called with the full path of a deleted stored file, to drop the copies staged from it for
// copy, share and drag. Never expected to fail; a failure is ignored.
using ForgetCopies = std::function<QCoro::Task<>(QString)>;

// One library: an index file written whole on every change and a folder with one stored file per
// item. Groups are flat. Every operation mutates the lists in memory, writes the whole index and
// then emits changed(). A failing index write reaches the caller; the in-memory change stays and
// nothing is notified for it.
//
// Every stored file name is a plain file name (data/file_names.h): a record that names anything
// else ("../x", "/etc/x") is dropped when it is read or handed in, and never becomes a path.
//
// An index that cannot be read or decoded never stops the store from opening: it opens with what
// could be read and with syncLoadFailed set. The file on disk is left untouched until the first
// change, and before that change overwrites it a copy is kept as "<index>.corrupt-<time>".
class LibraryStore : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::shared_ptr<Clock> clock;  // default: the system clock
        ForgetCopies forgetCopies;     // default: nothing to forget (the start-up hands in the staging's)
    };

    // Loads the index and, unless it was unreadable, writes it back normalised.
    static QCoro::Task<std::unique_ptr<LibraryStore>> open(LibraryKind kind, std::shared_ptr<PhraseStorage> storage,
                                                           QString folder, Options options = {});
    ~LibraryStore() override;

    LibraryKind kind() const { return m_kind; }
    const QString &directory() const { return m_directory; }
    const QList<LibraryGroup> &groups() const { return m_groups; }
    const QList<LibraryItem> &items() const { return m_items; }
    const QStringList &localOnlyIds() const { return m_localOnlyIds; }
    bool syncLoadFailed() const { return m_syncLoadFailed; }
    bool syncNeedsRestore() const { return m_syncNeedsRestore; }
    PhraseStorage &storage() const { return *m_storage; }

    // Re-reads the index into this object; an unreadable index only sets syncLoadFailed.
    QCoro::Task<> reload();

    QCoro::Task<LibraryGroup> addGroup(QString name);
    QCoro::Task<> renameGroup(QString groupId, QString name);
    QCoro::Task<> reorderGroups(int from, int to);
    // Removes the group and its items, saves (always), then deletes those items' files.
    QCoro::Task<> deleteGroup(QString groupId);

    QCoro::Task<LibraryItem> addFile(QString groupId, QString displayName, QByteArray bytes);
    // Copies the file in chunks; over the kind's cap fails with LibraryArgumentError
    // ("Library file exceeds <cap> bytes") before or during the copy and leaves nothing behind.
    QCoro::Task<LibraryItem> addFileFromPath(QString groupId, QString displayName, QString sourcePath);
    QCoro::Task<> moveItem(QString itemId, QString groupId);
    QCoro::Task<> deleteItem(QString itemId);
    QCoro::Task<> renameItem(QString itemId, QString newName);
    QCoro::Task<> reorderItems(QString groupId, int from, int to);

    QList<LibraryItem> itemsIn(const QString &groupId) const;
    QList<LibraryItem> search(const std::optional<QString> &groupId, const QString &query) const;
    std::optional<LibraryItem> item(const QString &itemId) const;
    // Full path of the item's stored file. Throws LibraryArgumentError for a non-plain stored name.
    QString fileOf(const LibraryItem &item) const;

    // Local wipe: empties the library, deletes its folder, and records that it needs a restore.
    QCoro::Task<> discardLocalData();

    // Hooks of the library sync.
    QCoro::Task<> markSyncInitialized();
    // Stores downloaded bytes for an item through a ".download" sibling; dropped when the item is
    // gone meanwhile. Only notifies; the index is not written.
    QCoro::Task<> saveSyncedFile(LibraryItem item, QByteArray bytes);
    // Replaces both lists (items with a non-plain stored name are left out), saves, notifies once,
    // then deletes the files no new item names.
    QCoro::Task<> replaceAll(QList<LibraryGroup> groups, QList<LibraryItem> items);
    bool isLocalOnly(const QString &itemId) const { return m_localOnlyIds.contains(itemId); }

    // The index text for the current state (compact JSON).
    QString encodeIndex() const;

Q_SIGNALS:
    void changed();

private:
    LibraryStore(LibraryKind kind, std::shared_ptr<PhraseStorage> storage, QString folder, Options options);

    struct Decoded;
    QString newId();
    QString storedNameFor(const QString &id, const QString &displayName) const;
    QCoro::Task<> save();
    void preserveUnreadableIndex();
    QCoro::Task<> deleteFile(LibraryItem item);
    QCoro::Task<LibraryItem> appendNewItem(QString id, QString groupId, QString displayName, QString storedName,
                                           qint64 size);

    LibraryKind m_kind;
    std::shared_ptr<PhraseStorage> m_storage;
    QString m_directory;
    std::shared_ptr<Clock> m_clock;
    ForgetCopies m_forgetCopies;
    QList<LibraryGroup> m_groups;
    QList<LibraryItem> m_items;
    qint64 m_counter = 0;
    QStringList m_localOnlyIds;
    bool m_syncLoadFailed = false;
    bool m_syncNeedsRestore = false;
    // The index on disk could not be read or decoded and has not been copied aside yet.
    bool m_preserveIndexBeforeSave = false;
};

// Opens the library of a kind on "<base>.json" and the folder "<base>" in the
// application-support folder. Unless told otherwise, a deleted file's staged copies are dropped
// through the process-wide FileActions.
QCoro::Task<std::unique_ptr<LibraryStore>> createLibraryStore(LibraryKind kind, LibraryStore::Options options = {});
