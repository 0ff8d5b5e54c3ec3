#pragma once

#include "data/grouped_store.h"
#include "data/library_index.h"
#include "data/library_records.h"
#include "foundation/phrase_storage.h"
#include "foundation/timing.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// Called with the full path of a deleted stored file, to drop the copies staged from it for
// copy, share and drag. Never expected to fail; a failure is ignored.
using ForgetCopies = std::function<QCoro::Task<>(QString)>;

// One library: an index file written whole on every change and a folder with one stored file per
// item. Groups are flat. Every operation mutates the lists in memory, writes the whole index, then
// says what changed (the signals below, in their order) and emits changed(), then deletes the files
// no item names any more. A failing index write reaches the caller; the in-memory change stays and
// nothing is notified for it.
//
// Every stored file name follows the stored-name rule (isStoredFileName: a file directly inside the
// library folder): a record that names anything else ("../x", "/etc/x") never becomes a path; read
// from the index it counts as unreadable, handed in by the sync it is left out.
//
// An index that cannot be read or decoded never stops the store from opening: it opens with what
// could be read and with syncLoadFailed set. At once a copy of the file is kept as
// "<index>.corrupt-<time>" (keptIndexCopy(), for the notice that tells the user); the index itself
// is left untouched until the first change.
class LibraryStore : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::shared_ptr<Clock> clock;  // default: the system clock
        ForgetCopies forgetCopies;     // default: nothing to forget (the start-up hands in the staging's)
    };

    // Loads the index and, unless it was unreadable, writes it back normalised. Reading never
    // fails the open; a StorageError from it means that an index that reads fine could not be
    // written back (a full disk, a folder that is not writable).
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
    // "image_library.json" / "doc_library.json".
    QString indexFileName() const { return libraryBaseName(m_kind) + QStringLiteral(".json"); }
    // Set when open() found the index unreadable: the path of the copy it kept of it, or empty
    // when no copy could be made (the next change tries again before it writes).
    bool openedUnreadable() const { return m_openedUnreadable; }
    const QString &keptIndexCopy() const { return m_keptIndexCopy; }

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

    // Adding in two steps, for many files at once: each is stored on its own (on the pool, any
    // number at a time), then they are listed together (one index write, one announcement).
    // A stored file that is never listed is the caller's to delete (deleteStoredFile).
    struct StoredFile {
        QString id;
        QString displayName;
        QString file;  // its name in the library folder
        qint64 size = 0;
    };
    // Writes a new file into the library folder, never over another one; the index is untouched.
    QCoro::Task<StoredFile> storeFile(QString displayName, QByteArray bytes);
    // The same from a file, copied in chunks, with addFileFromPath's cap.
    QCoro::Task<StoredFile> storeFileFromPath(QString displayName, QString sourcePath);
    // Lists stored files as new items of the group, at the end, in the order given.
    QCoro::Task<QList<LibraryItem>> addStoredFiles(QString groupId, QList<StoredFile> files);
    // Deletes a stored file that was never listed. Best effort.
    void deleteStoredFile(const StoredFile &file) const;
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
    bool isLocalOnly(const QString &itemId) const { return m_localOnlySet.contains(itemId); }

    // The index text for the current state (compact JSON).
    QString encodeIndex() const;

Q_SIGNALS:
    // The group list changed: groups added, renamed, removed or moved.
    void groupsChanged();
    // Items gone (deleted, or with their group).
    void itemsRemoved(const QStringList &ids);
    // New items, at the end of the list.
    void itemsInserted(const QStringList &ids);
    // Items whose name or group changed (an item moved to another group goes to the end of the
    // list), or whose file was replaced by a download.
    void itemsUpdated(const QStringList &ids);
    // The order of a group's items changed.
    void itemsMoved(const QString &groupId);
    // Everything may have changed (a reload, a whole new set, a wipe).
    void replaced();
    // After any of the above, and after a save that changed neither list.
    void changed();

private:
    // What one change did, announced once it is saved.
    using Change = StoreChange;
    void announce(const Change &change);

    LibraryStore(LibraryKind kind, std::shared_ptr<PhraseStorage> storage, QString folder, Options options);

    QString newId();
    QString storedNameFor(const QString &id, const QString &displayName) const;
    LibraryIndex snapshot() const;
    void setLocalOnlyIds(QStringList ids);
    // Writes the current lists, then announces the change.
    QCoro::Task<> save(Change change);
    QCoro::Task<> save();
    // Keeps a copy of the unreadable index before anything overwrites it; throws StorageError
    // when the copy cannot be made.
    QCoro::Task<> preserveUnreadableIndex();
    QCoro::Task<> deleteFile(LibraryItem item);
    // Lists the file `storing` stores as a new item of the group.
    QCoro::Task<LibraryItem> addOne(QString groupId, QCoro::Task<StoredFile> storing);

    LibraryKind m_kind;
    std::shared_ptr<PhraseStorage> m_storage;
    QString m_directory;
    std::shared_ptr<Clock> m_clock;
    ForgetCopies m_forgetCopies;
    QList<LibraryGroup> m_groups;
    QList<LibraryItem> m_items;
    qint64 m_counter = 0;
    QStringList m_localOnlyIds;
    QSet<QString> m_localOnlySet;
    bool m_syncLoadFailed = false;
    bool m_syncNeedsRestore = false;
    // The index on disk could not be read or decoded and has not been copied aside yet.
    bool m_preserveIndexBeforeSave = false;
    bool m_openedUnreadable = false;
    QString m_keptIndexCopy;
};

// Opens the library of a kind on "<base>.json" and the folder "<base>" in the
// application-support folder. A deleted file's staged copies are dropped through the options'
// forgetCopies (the start-up hands in its file staging's).
QCoro::Task<std::unique_ptr<LibraryStore>> createLibraryStore(LibraryKind kind, LibraryStore::Options options = {});
