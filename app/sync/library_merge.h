#pragma once

#include "data/library_records.h"
#include "sync/remote_change.h"
#include "sync/sync_snapshot.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// One library as the merge sees it: its key prefix ("image" or "file") and its lists, in the
// store's order.
struct LibraryLists {
    QString prefix;
    QList<LibraryGroup> groups;
    QList<LibraryItem> items;
};

// Where one account's library sync stands on this device.
struct LibraryAccountState {
    qint64 cursor = 0;
    SyncSnapshot base;             // the last agreed snapshot
    QMap<QString, QString> files;  // item key → the cloud key of its file
    QSet<QString> confirmed;       // item keys whose cloud file is complete
    QSet<QString> deleted;         // keys the service reported deleted
    // Group key → {"id", "name"} of the default-named group that took its place.
    nlohmann::ordered_json defaultAliases = nlohmann::ordered_json::object();

    // Whether the item's record may go to the service: its file's upload is complete.
    bool pushable(const QString &key) const { return files.contains(key) && confirmed.contains(key); }
};

// What merging the service's answer to one exchange gives.
struct LibraryReplyMerge {
    SyncSnapshot now;             // the libraries' snapshot the merge started from
    SyncSnapshot merged;          // what the libraries become
    QStringList refused;          // reply records this device cannot hold: kept out of the libraries
    QStringList withoutCloudKey;  // item records that came without their file (taken as not uploaded)
    QStringList rescued;          // items moved to the rescue group
};

// A library rebuilt from a merged snapshot.
struct LibraryListsOf {
    LibraryLists lists;
    QStringList malformed;  // item keys left out: LibraryItem::fromJson cannot read them
};

// The merging of the image and document libraries: pure functions over plain values, no I/O.
//
// Group and item records merge three-way like the phrase library's (SyncMerge::mergeRemote), with
// the rules of the libraries on top:
//   - a record this device cannot hold (canHold) never becomes a deletion: it stays in the base as
//     it came, out of the libraries here, and is never deleted in the cloud from here;
//   - an item whose upload has not completed, or that the service never saw, stays on this device
//     through every merge, with its group (keepDeviceOnly);
//   - an item whose group is gone is kept in the rescue group "Recovered items" rather than deleted
//     (mergeReply, keepDeviceOnly);
//   - default-named groups made on different devices collapse into the one with the smallest id,
//     and items that later arrive in a merged-away group follow it (mergeDefaultGroups);
//   - a fresh device's empty default group gives way to the account's groups on the first pull.
class LibraryMerge {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kRescueGroupId = QStringLiteral("recovered-items");

    // The key prefix of a library: "image" for the image library, "file" for the document library.
    static QString prefixOf(LibraryKind kind);
    static QString groupKey(const QString &prefix, const QString &id);
    static QString itemKey(const QString &prefix, const QString &id);

    // A default-named group: "默认", or "default" in any case, white space around ignored.
    static bool isDefault(const LibraryGroup &group);

    // For each library: its groups ("<prefix>_group:<id>": "id", "name", "pos" = index in the
    // list), then group by group its items whose upload is complete ("<prefix>_item:<id>": "id",
    // "groupId", "name", "file", "size", "addedAt", "pos" = index among the group's items,
    // "cloudKey"). Items of a missing group follow, group by group, in the order first named.
    static SyncSnapshot snapshotOf(const QList<LibraryLists> &libraries, const LibraryAccountState &state);

    // Whether one of the libraries (by prefix) can hold the record: a group with a name; an item
    // that LibraryItem::fromJson reads (its id taken from the key) and whose stored file name this
    // device accepts.
    static bool canHold(const QStringList &prefixes, const QString &key, const Json &value);

    // The changes that bring the service to current: the diff against the base, less deletions
    // of items still in the libraries (they wait for their upload) and of records this device
    // cannot hold, plus deletions of uploaded files whose item went before its record was sent.
    static QList<RemoteChange> pendingChanges(const QList<LibraryLists> &libraries, const SyncSnapshot &current,
                                              const LibraryAccountState &state, qint64 time);

    // Merges the service's answer into the libraries and takes the reply's records into the
    // state's files, confirmations and deletions (not yet into the base: advanceBase). sent is
    // what the service held from this device's point of view before the answer; firstPull, the
    // account's first pull on this device.
    static LibraryReplyMerge mergeReply(const QList<LibraryLists> &libraries, LibraryAccountState &state,
                                        const SyncSnapshot &sent, const QList<RemoteChange> &reply, bool firstPull,
                                        const QString &rescueName);
    // The base with the reply's records applied as they came (held or not).
    static void advanceBase(SyncSnapshot &base, const QList<RemoteChange> &reply);

    // One library's groups and items from a snapshot, each list sorted by "pos" (absent 0).
    static LibraryListsOf listsOf(const SyncSnapshot &snapshot, const QString &prefix);
    // The entries of one library are the same in both snapshots.
    static bool samePart(const SyncSnapshot &a, const SyncSnapshot &b, const QString &prefix);

    // What a library becomes when given the lists: the given ones, plus what this device alone
    // holds (items neither given, nor deleted by the service, nor uploaded) with their groups;
    // such an item whose group is gone goes to the rescue group.
    static LibraryLists keepDeviceOnly(const LibraryLists &library, LibraryLists given,
                                       const LibraryAccountState &state, const QString &rescueName);
    // The library without the groups and items the service reported deleted; none when none was.
    static std::optional<LibraryLists> withoutDeleted(const LibraryLists &library, const QSet<QString> &deleted);
    // Default-named groups collapse into the one with the smallest id, remembered in aliases;
    // items in an aliased group move to its target. None when nothing changes.
    static std::optional<LibraryLists> mergeDefaultGroups(const LibraryLists &library, Json &aliases);
};
