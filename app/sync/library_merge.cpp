/*
 * Turns the libraries' groups and items into keyed JSON records for the sync exchange, merges the
 * service's reply into them, and turns the result back into ordered lists. snapshotOf makes the
 * records, pendingChanges compares them with the base to find what to send, mergeReply works the
 * answer in, and listsOf reads one library back out. Keys have the form prefix_group:id or
 * prefix_item:id; a position is written as a running number and used for sorting on the way back.
 * Nothing is kept here between calls: the cloud keys, deletions, aliases and base live in the
 * account state or in arguments the caller passes.
 */
#include "sync/library_merge.h"

#include "foundation/file_names.h"
#include "foundation/json_reading.h"
#include "sync/sync_merge.h"

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text) { return jsonreading::utf8(text); }

QString textOf(const Json &value) { return value.is_string() ? jsonreading::text(value) : QString(); }

qint64 posOrZero(const Json &value)
{
    // A record that is not an object, or whose pos is missing or not a number, counts as position
    // 0 and so sorts with the first entries.
    const auto it = value.is_object() ? value.find("pos") : value.end();
    return it != value.end() && it->is_number() ? jsonreading::truncatedInt(*it) : 0;
}

// The item a record describes, its id taken from its key; none when it does not read.
std::optional<LibraryItem> itemOfRecord(const QString &id, const Json &value)
{
    Json withId = value;
    // The id from the key replaces one inside the record. Callers check that the value is an
    // object first, because this subscript throws on an array or a string.
    withId["id"] = utf8(id);
    return LibraryItem::fromJson(withId);
}

QStringList prefixesOf(const QList<LibraryLists> &libraries)
{
    QStringList prefixes;
    for (const LibraryLists &library : libraries)
        prefixes.append(library.prefix);
    return prefixes;
}

// The keys of every item in the libraries.
QSet<QString> itemKeysOf(const QList<LibraryLists> &libraries)
{
    QSet<QString> keys;
    for (const LibraryLists &library : libraries) {
        for (const LibraryItem &item : library.items)
            keys.insert(LibraryMerge::itemKey(library.prefix, item.id()));
    }
    return keys;
}

// A fresh device's only group, empty and default-named, gives way on the account's first pull
// when the reply brings live groups of that library and none of them is this very group.
void giveWayToAccountGroups(const QList<LibraryLists> &libraries, const QList<RemoteChange> &reply, SyncSnapshot &now)
{
    for (const LibraryLists &library : libraries) {
        // Any item, a second group or a name other than the default means the device has content
        // of its own, and then the group stays.
        if (library.groups.size() != 1 || !library.items.isEmpty() || !LibraryMerge::isDefault(library.groups[0]))
            continue;
        const QString kind = library.prefix + QStringLiteral("_group");
        const QString &id = library.groups[0].id();
        bool live = false;
        bool same = false;
        for (const RemoteChange &c : reply) {
            if (c.kind() != kind || c.deleted())
                continue;
            live = true;
            same = same || c.id() == id;
        }
        // The group leaves only the snapshot that the merge starts from, not the library lists.
        // With a local default group a, a reply holding only group b removes a; a reply holding
        // both a and b keeps it.
        if (live && !same)
            now.remove(LibraryMerge::groupKey(library.prefix, id));
    }
}

// Items of merged whose group is gone go to the rescue group; a group the cloud holds and this
// device cannot (cloudOnlyGroups) is not gone, nor is one merged into a default group.
SyncSnapshot rescueOrphans(const QStringList &prefixes, const SyncSnapshot &merged,
                           const QSet<QString> &cloudOnlyGroups, const Json &defaultAliases, const QString &rescueName,
                           QStringList *rescued)
{
    // Made at the first orphan only; without one, merged is returned as it came. The loop reads
    // merged and writes to the copy, so inserting does not disturb the iteration.
    std::optional<SyncSnapshot> copy;
    for (const QString &p : prefixes) {
        const QString itemStart = p + QStringLiteral("_item:");
        const QString rescueKey = LibraryMerge::groupKey(p, LibraryMerge::kRescueGroupId);
        for (const SyncSnapshot::Entry &e : merged) {
            if (!e.key.startsWith(itemStart) || !e.value->is_object())
                continue;
            const QString groupId = textOf(e.value->value("groupId", Json()));
            const QString key = LibraryMerge::groupKey(p, groupId);
            // An alias counts as an existing group because mergeDefaultGroups later moves the item
            // along that alias. The look into the copy finds a rescue group that was created
            // earlier in this loop.
            if (merged.contains(key) || (copy && copy->contains(key)) || defaultAliases.contains(utf8(key))
                || cloudOnlyGroups.contains(key))
                continue;
            // The group went elsewhere while this item was added or kept: the item stays, in the
            // rescue group, instead of being deleted everywhere.
            if (!copy)
                copy = merged;
            // There is one rescue group per library. If merged already has it, its name and
            // position are left alone.
            if (!copy->contains(rescueKey)) {
                Json group = Json::object();
                group["id"] = utf8(LibraryMerge::kRescueGroupId);
                group["name"] = utf8(rescueName);
                group["pos"] = SyncMerge::kRescueGroupPos;
                copy->insert(rescueKey, std::move(group));
            }
            Json moved = *e.value;
            moved["groupId"] = utf8(LibraryMerge::kRescueGroupId);
            copy->insert(e.key, std::move(moved));
            rescued->append(e.key);
        }
    }
    return copy ? std::move(*copy) : merged;
}

}  // namespace

QString LibraryMerge::prefixOf(LibraryKind kind)
{
    return kind == LibraryKind::image ? QStringLiteral("image") : QStringLiteral("file");
}

QString LibraryMerge::groupKey(const QString &prefix, const QString &id)
{
    return prefix + QStringLiteral("_group:") + id;
}

QString LibraryMerge::itemKey(const QString &prefix, const QString &id)
{
    return prefix + QStringLiteral("_item:") + id;
}

bool LibraryMerge::isDefault(const LibraryGroup &group)
{
    // The surrounding spaces and the case of the English word do not matter, so " DEFAULT " is a
    // default name too.
    const QString name = group.name().trimmed();
    return name == QStringLiteral("默认") || name.toLower() == QStringLiteral("default");
}

SyncSnapshot LibraryMerge::snapshotOf(const QList<LibraryLists> &libraries, const LibraryAccountState &state)
{
    SyncSnapshot out;
    for (const LibraryLists &library : libraries) {
        const QString &p = library.prefix;
        const QList<LibraryGroup> &groups = library.groups;
        QStringList order;  // group ids: the library's groups, then missing groups items name
        QHash<QString, QList<qsizetype>> members;
        for (qsizetype j = 0; j < groups.size(); ++j) {
            const LibraryGroup &g = groups[j];
            Json value = Json::object();
            value["id"] = utf8(g.id());
            value["name"] = utf8(g.name());
            value["pos"] = qint64(j);
            out.insert(groupKey(p, g.id()), std::move(value));
            // A group id that occurs twice enters the order once; otherwise its items would be
            // numbered and written a second time below.
            if (!members.contains(g.id())) {
                order.append(g.id());
                members.insert(g.id(), {});
            }
        }
        const QList<LibraryItem> &items = library.items;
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
                // An item left out here looks deleted to a plain comparison with the base.
                // pendingChanges therefore checks the stored items before it lets a deletion
                // through.
                if (!state.pushable(key))
                    continue;
                Json value = Json::object();
                value["id"] = utf8(item.id());
                value["groupId"] = utf8(item.groupId());
                value["name"] = utf8(item.name());
                value["file"] = utf8(item.file());
                value["size"] = item.size();
                value["addedAt"] = item.addedAt();
                // Positions count within one group and skip items that are left out: of a, b and c
                // with b not pushable, a gets 0 and c gets 1.
                value["pos"] = k++;
                value["cloudKey"] = utf8(state.files.value(key));
                out.insert(key, std::move(value));
            }
        }
    }
    return out;
}

bool LibraryMerge::canHold(const QStringList &prefixes, const QString &key, const Json &value)
{
    if (!value.is_object())
        return false;
    // A group needs a name that is a string; an item must parse and carry a file name in the
    // stored form. A key that starts with none of the given prefixes cannot be held either.
    for (const QString &p : prefixes) {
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

QList<RemoteChange> LibraryMerge::pendingChanges(const QList<LibraryLists> &libraries, const SyncSnapshot &current,
                                                 const LibraryAccountState &state, qint64 time)
{
    QList<RemoteChange> changes = SyncMerge::diffChanges(current, state.base, time);
    // An item still on this device is never deleted in the cloud: it is only waiting for its
    // upload. Nor is a record this device cannot hold: it was never here to be deleted.
    const QSet<QString> stored = itemKeysOf(libraries);
    const QStringList prefixes = prefixesOf(libraries);
    // advanceBase keeps refused records in the base although no snapshot of this device contains
    // them, so the comparison reports each one as a deletion.
    const auto cloudOnly = [&](const QString &key) {
        const SyncSnapshot::Json *value = state.base.value(key);
        return value && !canHold(prefixes, key, *value);
    };
    changes.removeIf(
        [&](const RemoteChange &c) { return c.deleted() && (stored.contains(c.key()) || cloudOnly(c.key())); });
    // Collected after the filter above, so that the loop below does not add a second deletion for
    // the same key.
    QSet<QString> deletions;
    for (const RemoteChange &c : std::as_const(changes)) {
        if (c.deleted())
            deletions.insert(c.key());
    }
    // Files uploaded for items that went before their record was sent.
    for (auto it = state.files.cbegin(); it != state.files.cend(); ++it) {
        const QString &key = it.key();
        if (current.contains(key) || stored.contains(key) || deletions.contains(key) || cloudOnly(key))
            continue;
        // The deletion has an empty object as its data. If image_item:7 has a cloud key but is in
        // neither the snapshot nor the library, a deletion for it goes out here.
        changes.append(RemoteChange(snapshotKeyKind(key), snapshotKeyId(key), Json::object(), time, true));
    }
    return changes;
}

LibraryReplyMerge LibraryMerge::mergeReply(const QList<LibraryLists> &libraries, LibraryAccountState &state,
                                           const SyncSnapshot &sent, const QList<RemoteChange> &reply, bool firstPull,
                                           const QString &rescueName)
{
    LibraryReplyMerge out;
    // Built anew from the libraries rather than taken from sent, so it includes edits made while
    // the request was under way. mergeRemote gets both and can tell the two apart.
    out.now = snapshotOf(libraries, state);
    if (firstPull)
        giveWayToAccountGroups(libraries, reply, out.now);

    MergeResult result = SyncMerge::mergeRemote(out.now, reply, sent);
    out.merged = std::move(result.merged);
    for (const RemoteChange &c : reply) {
        const QString key = c.key();
        if (c.deleted()) {
            // A deletion from the service wins, even over an edit made here during the request.
            state.deleted.insert(key);
            out.merged.remove(key);
            state.files.remove(key);
            state.confirmed.remove(key);
        } else if (c.kind().endsWith(QStringLiteral("_item"))) {
            // A live record lifts an earlier deletion mark for the same key.
            state.deleted.remove(key);
            const auto cloudKey = c.data().find("cloudKey");
            if (cloudKey != c.data().end() && cloudKey->is_string()) {
                state.files.insert(key, jsonreading::text(*cloudKey));
                state.confirmed.insert(key);
            } else {
                // Sent without its file: taken as not uploaded (a device holding the file sends it).
                out.withoutCloudKey.append(key);
            }
        } else {
            state.deleted.remove(key);
        }
    }
    // Records no library here can hold stay out of the libraries (and in the base: advanceBase).
    const QStringList prefixes = prefixesOf(libraries);
    for (const RemoteChange &c : reply) {
        if (c.deleted() || canHold(prefixes, c.key(), c.data()))
            continue;
        out.refused.append(c.key());
        // This also takes out a refused group, so the items naming it would look orphaned. The set
        // built next prevents that.
        out.merged.remove(c.key());
    }
    // It starts from the base and is then corrected by the reply, which is newer. A group that the
    // base holds without a readable name leaves the set when the reply sends it with one, or
    // deletes it; after a deletion its items can be rescued.
    QSet<QString> cloudOnlyGroups;
    for (const SyncSnapshot::Entry &e : state.base) {
        if (e.key.contains(QStringLiteral("_group:")) && !canHold(prefixes, e.key, *e.value))
            cloudOnlyGroups.insert(e.key);
    }
    for (const RemoteChange &c : reply) {
        if (!c.kind().endsWith(QStringLiteral("_group")))
            continue;
        if (!c.deleted() && !canHold(prefixes, c.key(), c.data()))
            cloudOnlyGroups.insert(c.key());
        else
            cloudOnlyGroups.remove(c.key());
    }
    // This has to come last, since both the merged groups and cloudOnlyGroups must be final before
    // an item can be judged an orphan.
    out.merged = rescueOrphans(prefixes, out.merged, cloudOnlyGroups, state.defaultAliases, rescueName, &out.rescued);
    return out;
}

void LibraryMerge::advanceBase(SyncSnapshot &base, const QList<RemoteChange> &reply)
{
    // The base takes the reply as sent, not the merged result. A local edit that survived the
    // merge therefore still differs from the base and shows up in the next pendingChanges.
    for (const RemoteChange &c : reply) {
        if (c.deleted())
            base.remove(c.key());
        else
            base.insert(c.key(), c.sharedData());
    }
}

LibraryListsOf LibraryMerge::listsOf(const SyncSnapshot &snapshot, const QString &prefix)
{
    const QString groupStart = prefix + QStringLiteral("_group:");
    const QString itemStart = prefix + QStringLiteral("_item:");
    std::vector<std::pair<qint64, LibraryGroup>> groups;
    std::vector<std::pair<qint64, LibraryItem>> items;
    LibraryListsOf out;
    out.lists.prefix = prefix;
    for (const SyncSnapshot::Entry &e : snapshot) {
        if (e.key.startsWith(groupStart)) {
            // A group without a readable name is kept with an empty one, so its items still have a
            // group to belong to.
            const QString name = e.value->is_object() ? textOf(e.value->value("name", Json())) : QString();
            groups.emplace_back(posOrZero(*e.value), LibraryGroup(e.key.mid(groupStart.size()), name));
        } else if (e.key.startsWith(itemStart)) {
            // An item value that is not an object is passed over silently, while an object that
            // does not parse is reported in malformed.
            if (!e.value->is_object())
                continue;
            std::optional<LibraryItem> item = itemOfRecord(e.key.mid(itemStart.size()), *e.value);
            if (!item) {
                out.malformed.append(e.key);
                continue;
            }
            items.emplace_back(posOrZero(*e.value), std::move(*item));
        }
    }
    // The sorts are stable, so entries with equal positions keep the snapshot's order. Item
    // positions restart in each group, so items of different groups may interleave, but within a
    // group the order holds.
    auto byPos = [](const auto &a, const auto &b) { return a.first < b.first; };
    std::stable_sort(groups.begin(), groups.end(), byPos);
    std::stable_sort(items.begin(), items.end(), byPos);
    for (auto &g : groups)
        out.lists.groups.append(std::move(g.second));
    for (auto &i : items)
        out.lists.items.append(std::move(i.second));
    return out;
}

bool LibraryMerge::samePart(const SyncSnapshot &a, const SyncSnapshot &b, const QString &prefix)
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
    // The loop above has shown that each key of a is in b with the same value. Equal counts then
    // rule out extra keys in b: one entry in a against two in b gives false.
    qsizetype inB = 0;
    for (const SyncSnapshot::Entry &e : b)
        inB += e.key.startsWith(start) ? 1 : 0;
    return inA == inB;
}

LibraryLists LibraryMerge::keepDeviceOnly(const LibraryLists &library, LibraryLists given,
                                          const LibraryAccountState &state, const QString &rescueName)
{
    const QString &p = library.prefix;
    QSet<QString> givenItems;
    for (const LibraryItem &i : std::as_const(given.items))
        givenItems.insert(i.id());
    QSet<QString> givenGroups;
    for (const LibraryGroup &g : std::as_const(given.groups))
        givenGroups.insert(g.id());
    // What this device alone holds stays: items the service never had (device-only ones, and ones
    // whose upload has not completed), unless the service reported them deleted.
    QList<LibraryItem> kept;
    QSet<QString> keptGroups;
    for (const LibraryItem &i : library.items) {
        const QString key = itemKey(p, i.id());
        // A pushable item that is missing from the given lists was part of the exchange, so its
        // absence is a result and it is not brought back.
        if (givenItems.contains(i.id()) || state.deleted.contains(key) || state.pushable(key))
            continue;
        kept.append(i);
        keptGroups.insert(i.groupId());
    }
    QSet<QString> groupIds = givenGroups;
    for (const LibraryGroup &g : library.groups) {
        // The item's own group comes back with it, added after the given groups, when the result
        // would otherwise lack it.
        if (keptGroups.contains(g.id()) && !givenGroups.contains(g.id())) {
            given.groups.append(g);
            groupIds.insert(g.id());
        }
    }
    for (LibraryItem &i : kept) {
        // Reached when the item's group is in neither the given lists nor the library. The rescue
        // group is added at most once, and not at all if the given lists already have it.
        if (groupIds.contains(i.groupId()))
            continue;
        if (!groupIds.contains(kRescueGroupId)) {
            given.groups.append(LibraryGroup(kRescueGroupId, rescueName));
            groupIds.insert(kRescueGroupId);
        }
        i = i.copyWith(kRescueGroupId);
    }
    given.items += kept;
    given.prefix = p;
    return given;
}

std::optional<LibraryLists> LibraryMerge::withoutDeleted(const LibraryLists &library, const QSet<QString> &deleted)
{
    const QString &p = library.prefix;
    LibraryLists out = library;
    // Groups and items are each matched by their own key. Deleting a group does not remove its
    // items here; they need keys of their own in the set.
    const qsizetype removed = out.groups.removeIf([&](const LibraryGroup &g) {
        return deleted.contains(groupKey(p, g.id()));
    }) + out.items.removeIf([&](const LibraryItem &i) { return deleted.contains(itemKey(p, i.id())); });
    if (removed == 0)
        return std::nullopt;
    return out;
}

std::optional<LibraryLists> LibraryMerge::mergeDefaultGroups(const LibraryLists &library, Json &aliases)
{
    const QString &p = library.prefix;
    const QString start = p + QStringLiteral("_group:");
    QList<LibraryGroup> defaults;
    for (const LibraryGroup &g : library.groups) {
        if (isDefault(g))
            defaults.append(g);
    }
    // The default group with the smallest id is the one kept, whatever the list order, so devices
    // with the same groups choose the same one. Of b, a and c, a stays and the other two become
    // aliases of it.
    std::sort(defaults.begin(), defaults.end(),
              [](const LibraryGroup &a, const LibraryGroup &b) { return a.id() < b.id(); });
    QSet<QString> extras;
    for (qsizetype i = 1; i < defaults.size(); ++i)
        extras.insert(defaults[i].id());
    LibraryLists out;
    out.prefix = p;
    QHash<QString, bool> keptDefault;  // kept group id → default-named
    for (const LibraryGroup &g : library.groups) {
        if (extras.contains(g.id()))
            continue;
        out.groups.append(g);
        keptDefault.insert(g.id(), isDefault(g));
    }
    if (!defaults.isEmpty()) {
        const LibraryGroup &target = defaults.first();
        Json to = Json::object();
        to["id"] = utf8(target.id());
        to["name"] = utf8(target.name());
        // The kept group must not be an alias itself, or its items would be moved away from it
        // below.
        aliases.erase(utf8(groupKey(p, target.id())));
        for (auto it = aliases.begin(); it != aliases.end(); ++it) {
            if (!QString::fromStdString(it.key()).startsWith(start))
                continue;
            const QString id = textOf(it->value("id", Json()));
            // Older aliases follow when their target is gone or is a default group. If c pointed
            // to b and b now merges into a, c is set to a, so one lookup is always enough. An
            // alias to a kept group with another name is left as it is.
            if (!keptDefault.contains(id) || keptDefault.value(id))
                *it = to;
        }
        for (qsizetype i = 1; i < defaults.size(); ++i)
            aliases[utf8(groupKey(p, defaults[i].id()))] = to;
    }
    out.items = library.items;
    bool moved = false;
    for (LibraryItem &item : out.items) {
        const auto alias = aliases.find(utf8(groupKey(p, item.groupId())));
        if (alias == aliases.end())
            continue;
        // A group that is present under a name of its own keeps its items, even if an alias from
        // an earlier merge still exists for its id.
        if (keptDefault.contains(item.groupId()) && !keptDefault.value(item.groupId()))
            continue;
        const QString id = textOf(alias->value("id", Json()));
        if (id == item.groupId())
            continue;
        item = item.copyWith(id);
        moved = true;
        // The alias may name a group the library no longer has. It is created again under the name
        // stored in the alias, so that the moved item does not end up without a group.
        if (!keptDefault.contains(id)) {
            const LibraryGroup added(id, textOf(alias->value("name", Json())));
            out.groups.append(added);
            keptDefault.insert(id, isDefault(added));
        }
    }
    // An empty result means only that the lists are unchanged. The aliases are edited in place and
    // may have changed even then.
    if (extras.isEmpty() && !moved)
        return std::nullopt;
    return out;
}
