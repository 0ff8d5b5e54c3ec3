#pragma once

#include "models/phrase.h"
#include "sync/remote_change.h"
#include "sync/sync_snapshot.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

// What a merge of the service's changes gives: the snapshot to write into the store and the
// snapshot the service is now known to hold (the next common ancestor).
struct MergeResult {
    SyncSnapshot merged;
    SyncSnapshot base;
};

// A snapshot turned back into the store's records.
struct PhraseLists {
    QList<PhraseGroup> groups;
    QList<Phrase> phrases;
};

// A local entry that the first sync of an account replaced with the cloud's copy or removed.
struct DroppedItem {
    QString key;
    QString reason;  // "cloud-deleted" or "cloud-replaced"
    nlohmann::ordered_json local;
    std::optional<nlohmann::ordered_json> cloud;  // only for "cloud-replaced"
    qint64 cloudUpdatedAt = 0;
};

// What the first sync of an account does with a device that already holds entries.
struct FirstSyncPlan {
    SyncSnapshot merged;         // what the library becomes
    SyncSnapshot remote;         // the cloud's live entries
    QList<DroppedItem> dropped;  // local entries lost to the cloud's copy, in local order
    // Entries only this device holds that had to move (their group or parent is gone): key →
    // the new group id, or the new parent id (none: a top-level group). In the order found.
    QList<std::pair<QString, std::optional<QString>>> relocated;
    QSet<QString> touched;  // cloud entries whose placement was repaired on this device
};

// The changes this device sent in an exchange that failed without an answer: key → the value sent,
// or none for a deletion. The service may hold them, or something later. (A send the service
// refused is not among them: its changes are still this device's own edits.)
using UnconfirmedChanges = QHash<QString, std::optional<nlohmann::ordered_json>>;

// The merging of the phrase library: pure functions over snapshots, no I/O, no state.
//
// Entries are compared through their canonical text; a remote change is merged into the local
// entry field by field against the common ancestor, so two devices that changed different fields
// of one entry (one the text, the other the position) both keep their change. Where both changed
// the same field, or one deleted what the other edited, the change that reaches the service last
// wins: this device's own change, which it sends next. The rules in full:
//   - the local entry did not change since the ancestor: it takes the remote state (a deletion
//     included);
//   - the remote entry did not change: the local entry stays;
//   - both changed: a local deletion stays deleted; a local edit survives a remote deletion (a
//     new position alone is no edit: it comes from other entries arriving or leaving); two edits
//     merge field by field, a field changed on both sides keeping the local value.
class SyncMerge {
public:
    using Json = nlohmann::ordered_json;

    // Keys and positions of the rescue group that takes phrases whose group is gone.
    static inline const QString kRescueGroupId = QStringLiteral("recovered-items");
    static inline const QString kRescueGroupKey = QStringLiteral("group:recovered-items");
    static constexpr qint64 kRescueGroupPos = 2'000'000;
    static constexpr qint64 kDeviceOnlyOffset = 1'000'000;  // first sync: entries only this device holds
    static constexpr qint64 kWithheldOffset = 100'000;      // untouched samples kept on this device

    // Groups first (key "group:<id>": "name", "pos" = index in the list, "parent" when there is one),
    // then phrases ("phrase:<id>": "groupId", "content", "images", "pos" = index among the phrases
    // of its group).
    static SyncSnapshot snapshotOf(const QList<PhraseGroup> &groups, const QList<Phrase> &phrases);
    // The same, made after an earlier snapshot of the store (`before`, made of the same groups or
    // others and of beforePhrases): a phrase that is the very record it was then, at the same
    // index of the list and the same place in its group, shares its value with `before` instead
    // of having it built again. Where every key keeps its place, `before` itself is changed
    // where the values differ, and values equal to the ones before are the ones before.
    static SyncSnapshot snapshotOf(const QList<PhraseGroup> &groups, const QList<Phrase> &phrases,
                                   const QList<Phrase> &beforePhrases, SyncSnapshot before);

    // A value's canonical text: JSON with the keys of every object sorted and no white space.
    // Integers and fractions stay apart (1 is not 1.0). Two values are the same when their
    // canonical texts are equal.
    static QString canonicalText(const Json &value);
    // Equal canonical texts, computed without building them. Null pointers stand for absent values.
    static bool same(const Json *a, const Json *b);
    static bool same(const Json &a, const Json &b) { return same(&a, &b); }
    static bool sameSnapshot(const SyncSnapshot &a, const SyncSnapshot &b);
    // The same once "pos" is left out of both; an absent a equals nothing.
    static bool sameContentIgnoringPos(const Json *a, const Json &b);

    // The changes that turn base into current: upserts in current's order, then deletions in
    // base's order, all at the given time.
    static QList<RemoteChange> diffChanges(const SyncSnapshot &current, const SyncSnapshot &base, qint64 time);

    // One entry merged against its ancestor (see the class comment); none means deleted.
    static std::optional<Json> mergeEntry(const Json *ancestor, const Json *local, const Json *remote);
    // The same for an entry of UnconfirmedChanges: where the local entry still holds what was
    // sent, any change the service holds for it was made after the service had this device's, and
    // wins; what the user changed after sending stays.
    static std::optional<Json> mergeUnconfirmed(const Json *ancestor, const std::optional<Json> &sent,
                                                const Json *local, const Json *remote);

    // The entries of an unconfirmed send whose value on this device a merge replaced with the
    // service's (or removed): each with this device's value and the service's, for the
    // dropped-items backup ("cloud-replaced", "cloud-deleted"). A new position alone is no loss.
    static QList<DroppedItem> lostUnconfirmed(const SyncSnapshot &now, const SyncSnapshot &merged,
                                              const QList<RemoteChange> &changes,
                                              const UnconfirmedChanges &unconfirmed);

    // Merges the service's changes into the snapshot the store holds now. ancestor is what the
    // service held from this device's point of view before the changes: the snapshot sent with
    // them, or the last base when only changes were fetched. base = ancestor + changes; merged =
    // now with every changed key merged. unconfirmed (optional) names the entries of an exchange
    // that failed without an answer.
    static MergeResult mergeRemote(const SyncSnapshot &now, const QList<RemoteChange> &changes,
                                   const SyncSnapshot &ancestor, const UnconfirmedChanges *unconfirmed = nullptr);

    // Phrases of merged whose group is gone (and that are not untouched samples) move to the
    // nearest surviving ancestor of their group (parents looked up in now, then in the previous
    // base, at most 20 steps), or else to the rescue group, which is added when missing. Incoming
    // phrases are rescued like the device's own. Returns merged itself when nothing moved.
    static SyncSnapshot rescueOrphanPhrases(const SyncSnapshot &previousBase, const SyncSnapshot &now,
                                            const SyncSnapshot &merged, const QString &rescueName,
                                            bool *rescued = nullptr);

    // Whether the snapshot's rescue group is idle: nothing sits in it (no phrase names it as its
    // group, no group as its parent) and it is as the rescue made it (no parent, named "Recovered
    // items" in English, Chinese or as rescueName). A rescue group the user renamed or moved, or
    // that holds something, is a group like any other.
    static bool isIdleRescueGroup(const SyncSnapshot &snapshot, const QString &rescueName);
    // Leaves out the rescue group's upsert when the group is idle in the snapshot that was diffed:
    // an empty rescue group is never uploaded.
    static QList<RemoteChange> dropIdleRecoveredGroup(const QList<RemoteChange> &changes, const SyncSnapshot &snapshot,
                                                      const QString &rescueName, bool *dropped = nullptr);
    // After an exchange whose idle rescue group was left out: unless the service's reply brought
    // the group, it is not in the new base, and when still idle in merged it does not stay on this
    // device either (else this device would keep a group no other one has, for good).
    static void settleIdleRescueGroup(SyncSnapshot &merged, SyncSnapshot &base, const QList<RemoteChange> &reply,
                                      const QString &rescueName);

    // Groups sorted by "pos" then key; phrases of those groups, group by group, each sorted by
    // "pos" then key; a phrase naming no such group is left out. A value of the wrong type throws
    // AppError (format).
    static PhraseLists listsOf(const SyncSnapshot &snapshot);

    // The first sync of an account on a device that holds entries: the cloud's copy wins where
    // both hold an entry, entries only this device holds are kept behind the cloud's, and the
    // local entries the cloud replaces or removed are listed.
    static FirstSyncPlan reconcileFirstSync(const QList<RemoteChange> &records, const SyncSnapshot &local,
                                            const QString &rescueName);
    // Whether two copies differ only in a placement ("groupId" of a phrase, "parent" of a group)
    // that the cloud cannot honour because the cloud lacks that group.
    static bool equivalentAfterRelocation(const QString &key, const Json &local, const Json &cloudData,
                                          const SyncSnapshot &cloud);

    // "pos" as a whole number (truncated; absent 0). Throws AppError (format) for a non-number.
    static qint64 posOf(const Json &value);
};
