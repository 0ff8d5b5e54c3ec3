/*
 * Compares and merges library snapshots, in which each group or phrase is a JSON value under a
 * "group:" or "phrase:" key. snapshotOf turns the lists into a snapshot, diffChanges turns its
 * difference from a base into changes, mergeRemote applies incoming changes to the base and the
 * local state, and listsOf turns a snapshot back into ordered lists. rescueOrphanPhrases has to
 * run before listsOf where phrases may have lost their group, because listsOf leaves those out.
 * reconcileFirstSync covers the case without a common ancestor. A null pointer stands for an
 * absent entry throughout, and snapshots share unchanged values by pointer instead of copying
 * them.
 */
#include "sync/sync_merge.h"

#include "foundation/app_error.h"
#include "foundation/json_reading.h"
#include "sync/sample_merge.h"

#include <QVarLengthArray>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

using Json = nlohmann::ordered_json;

namespace {

const QString kGroupPrefix = QStringLiteral("group:");
const QString kPhrasePrefix = QStringLiteral("phrase:");

// Ends the whole operation with a format error that names the entry, so a malformed value is not
// half converted.
[[noreturn]] void typeFailure(const QString &key, const char *what)
{
    throw AppError(AppError::Kind::format, QStringLiteral("sync entry %1: %2").arg(key, QString::fromUtf8(what)));
}

// Deep equality in which the order of an object's members does not count but the order of an array
// does. ordered_json's own == compares objects in member order, so it would call the same entry
// different after a reordering. Integers and floats do not mix: 1 and 1.0 differ.
bool sameJson(const Json &a, const Json &b)
{
    using T = Json::value_t;
    switch (a.type()) {
    case T::null:
        return b.is_null();
    case T::boolean:
        return b.is_boolean() && a.get<bool>() == b.get<bool>();
    case T::number_integer:
    case T::number_unsigned: {
        if (!b.is_number_integer())
            return false;
        // The library reads a non-negative integer from text as unsigned but stores a qint64 as
        // signed. A "pos" set by phraseValue and the same one parsed from a reply therefore differ
        // in type, and have to compare equal by value.
        const bool au = a.is_number_unsigned();
        const bool bu = b.is_number_unsigned();
        if (au && bu)
            return a.get<std::uint64_t>() == b.get<std::uint64_t>();
        if (!au && !bu)
            return a.get<std::int64_t>() == b.get<std::int64_t>();
        const std::int64_t s = au ? b.get<std::int64_t>() : a.get<std::int64_t>();
        const std::uint64_t u = au ? a.get<std::uint64_t>() : b.get<std::uint64_t>();
        // The sign is tested before the cast: -1 cast to unsigned would be the largest 64-bit
        // value and would match it.
        return s >= 0 && std::uint64_t(s) == u;
    }
    case T::number_float: {
        if (!b.is_number_float())
            return false;
        const double x = a.get<double>();
        const double y = b.get<double>();
        // The sign bit tells 0.0 from -0.0, which == treats as equal although they are written
        // differently. A NaN does not equal itself here.
        return x == y && std::signbit(x) == std::signbit(y);
    }
    case T::string:
        return b.is_string() && a.get_ref<const std::string &>() == b.get_ref<const std::string &>();
    case T::array: {
        if (!b.is_array() || a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!sameJson(a[i], b[i]))
                return false;
        }
        return true;
    }
    case T::object: {
        if (!b.is_object() || a.size() != b.size())
            return false;
        // With equal sizes and unique keys, finding each member of a in b is enough; b cannot hold
        // an extra one.
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !sameJson(it.value(), *other))
                return false;
        }
        return true;
    }
    case T::binary:
        return b.is_binary() && a == b;
    case T::discarded:
        return false;
    }
    return false;
}

// Writes compact JSON with the members of each object sorted by the bytes of their keys, at every
// depth, so values that differ only in member order give one text: {"b":1,"a":2} becomes
// {"a":2,"b":1}. Arrays keep their order, as it carries meaning.
void appendCanonical(const Json &value, std::string &out)
{
    if (value.is_object()) {
        std::vector<std::pair<std::string, const Json *>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            members.emplace_back(it.key(), &it.value());
        std::sort(members.begin(), members.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
        out += '{';
        bool first = true;
        for (const auto &[key, member] : members) {
            if (!first)
                out += ',';
            first = false;
            // Dumping the key as a JSON string adds the quotes and escapes whatever in it needs
            // escaping.
            out += Json(key).dump();
            out += ':';
            appendCanonical(*member, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (size_t i = 0; i < value.size(); ++i) {
            if (i)
                out += ',';
            appendCanonical(value[i], out);
        }
        out += ']';
    } else {
        out += value.dump();
    }
}

// An absent value, a value that is no object and a missing member all give null, so lookups can be
// chained without checks. The result points into value and is good only while value stays
// unchanged.
const Json *member(const Json *value, const char *name)
{
    if (!value || !value->is_object())
        return nullptr;
    const auto it = value->find(name);
    return it == value->end() ? nullptr : &*it;
}

const Json *member(const Json *value, const std::string &name)
{
    if (!value || !value->is_object())
        return nullptr;
    const auto it = value->find(name);
    return it == value->end() ? nullptr : &*it;
}

// Accepts null, so it can take the result of member() directly; a non-string gives none just as an
// absent value does.
std::optional<QString> textOf(const Json *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return jsonreading::text(*value);
}

std::string utf8(const QString &text) { return jsonreading::utf8(text); }

// Field by field. With sent (an unconfirmed entry): a field the user changed after sending keeps
// the local value; otherwise a field the service changed takes the service's value. Without it:
// a field unchanged locally takes the remote value, a field unchanged remotely keeps the local
// one, a field changed on both sides keeps the local one. The fields in order: local's, then
// remote's that local lacks; each value points into one of the sides.
struct Field {
    // Both pointers lead into one of the merged sides, so a Field must not outlive them.
    const std::string *key;
    const Json *value;
};
using Fields = QVarLengthArray<Field, 8>;

// A field that the winning side lacks resolves to null and is left out, which is how a removal on
// one side carries over into the result.
Fields mergedFields(const Json *ancestor, const Json &local, const Json &remote, const Json *sent)
{
    auto resolve = [&](const std::string &key) -> const Json * {
        const Json *a = member(ancestor, key);
        const Json *l = member(&local, key);
        const Json *r = member(&remote, key);
        if (sent) {
            // Sent "b" and now "c" here: the user went on editing after the exchange, so "c" stays
            // whatever the service holds.
            if (!SyncMerge::same(l, member(sent, key)))
                return l;
            // The local value is still the one sent. A service value equal to the ancestor's shows
            // no change there, so the local value stays; any other value is the service's newer
            // word and wins.
            return SyncMerge::same(r, a) ? l : r;
        }
        // With ancestor "a": local "a" and remote "c" give "c", local "b" and remote "a" give "b",
        // and local "b" with remote "c" gives "b", the local edit winning a true conflict.
        if (SyncMerge::same(l, a))
            return r;
        if (SyncMerge::same(r, a))
            return l;
        return l;
    };
    Fields fields;
    for (auto it = local.begin(); it != local.end(); ++it) {
        if (const Json *v = resolve(it.key()))
            fields.append({&it.key(), v});
    }
    for (auto it = remote.begin(); it != remote.end(); ++it) {
        // Shared keys were settled in the first pass; adding them again would hand objectOf a
        // duplicate key, which it does not look for.
        if (local.contains(it.key()))
            continue;
        if (const Json *v = resolve(it.key()))
            fields.append({&it.key(), v});
    }
    return fields;
}

// Whether the object the fields make is the same as value.
bool sameFields(const Fields &fields, const Json &value)
{
    if (!value.is_object() || size_t(fields.size()) != value.size())
        return false;
    for (const Field &f : fields) {
        const auto it = value.find(*f.key);
        // A field taken from value itself is recognised by its address, which spares the deep
        // comparison.
        if (it == value.end() || !(f.value == &*it || sameJson(*f.value, *it)))
            return false;
    }
    return true;
}

Json objectOf(const Fields &fields)
{
    // The keys differ already, so they go in without a search.
    Json out = Json::object();
    Json::object_t &members = out.get_ref<Json::object_t &>();
    members.reserve(size_t(fields.size()));
    for (const Field &f : fields)
        members.emplace_back(*f.key, *f.value);
    return out;
}

// Visits each live entry of a with its position in b (-1 where b lacks it) until visit returns
// false. Snapshots of one library mostly hold their keys in the same order, so each entry is
// looked for first where the previous match leaves off.
template <typename Visit> void walkMatches(const SyncSnapshot &a, const SyncSnapshot &b, Visit visit)
{
    qsizetype hint = 0;
    for (qsizetype pos = 0; pos < a.positionCount(); ++pos) {
        // A null value marks a hole left by a removal; holes are not visited.
        if (!a.at(pos).value)
            continue;
        const qsizetype match = b.findMatch(a, pos, hint);
        // The hint moves only on a match, so an entry that b lacks does not throw off the guess
        // for the ones after it. With a = x, new, y and b = x, y, the search for y still starts at
        // position 1.
        if (match >= 0)
            hint = match + 1;
        if (!visit(pos, match))
            return;
    }
}

// Where a merged entry comes from: nowhere (deleted), one side as it is, or a mix of fields.
enum class Pick { deleted, local, remote, fields };

// The rules of SyncMerge::mergeEntry once both sides are known to have changed.
Pick pickChanged(const Json *ancestor, const Json *local, const Json *remote)
{
    // A deletion made here stands even when the remote side edited the entry.
    if (!local)
        return Pick::deleted;
    if (!remote) {
        // A new position alone (other entries came or went) is no edit that outlives a deletion.
        return ancestor && SyncMerge::sameContentIgnoringPos(local, *ancestor) ? Pick::deleted : Pick::local;
    }
    // Values that are not both objects have no fields to merge, so the local one is kept whole.
    if (!local->is_object() || !remote->is_object())
        return Pick::local;
    return Pick::fields;
}

// The rules of SyncMerge::mergeEntry.
Pick pickEntry(const Json *ancestor, const Json *local, const Json *remote)
{
    // Absence counts as a state: an entry unknown both here and to the ancestor is "unchanged" and
    // comes in from the remote, and one the remote dropped is deleted here.
    if (SyncMerge::same(local, ancestor))
        return remote ? Pick::remote : Pick::deleted;
    if (SyncMerge::same(remote, ancestor))
        return local ? Pick::local : Pick::deleted;
    return pickChanged(ancestor, local, remote);
}

// The rules of SyncMerge::mergeUnconfirmed; sent null for a deletion.
Pick pickUnconfirmed(const Json *ancestor, const Json *sent, const Json *local, const Json *remote)
{
    if (!local) {
        // Deleted when sent: the deletion stands unless the service holds a change made since
        // (a new position alone is none).
        if (!sent) {
            const bool unchanged = !remote || (ancestor && SyncMerge::sameContentIgnoringPos(remote, *ancestor));
            return unchanged ? Pick::deleted : Pick::remote;
        }
        // Deleted after sending: a newer change of this device.
        return Pick::deleted;
    }
    // The deletion was sent, yet the entry is here again, so it was put back afterwards and goes
    // through the ordinary rules.
    if (!sent)
        return pickEntry(ancestor, local, remote);
    // Without an ancestor the entry was new when sent and the service does not hold it, so the
    // device keeps it. With an ancestor it existed and has gone; the local entry then survives
    // only if its content was changed after sending.
    if (!remote) {
        if (!ancestor)
            return Pick::local;
        return SyncMerge::sameContentIgnoringPos(local, *sent) ? Pick::deleted : Pick::local;
    }
    // No merging by field is possible here, so the entry is judged as a whole: untouched since
    // sending takes the remote value, edited since keeps the local one.
    if (!local->is_object() || !remote->is_object() || !sent->is_object())
        return SyncMerge::same(local, sent) ? Pick::remote : Pick::local;
    return Pick::fields;
}

// The pick must come from one of the pick functions called with the same arguments. They return
// local, remote or fields only when the sides dereferenced here exist, and fields only when both
// are objects.
std::optional<Json> valueOf(Pick pick, const Json *ancestor, const Json *local, const Json *remote, const Json *sent)
{
    switch (pick) {
    case Pick::deleted:
        return std::nullopt;
    case Pick::local:
        return *local;
    case Pick::remote:
        return *remote;
    case Pick::fields:
        return objectOf(mergedFields(ancestor, *local, *remote, sent));
    }
    return std::nullopt;
}

// value with member `name` set to `text`, in place when it is there.
Json withText(const Json &value, const char *name, const QString &text)
{
    Json copy = value;
    copy[name] = utf8(text);
    return copy;
}

// Erasing by key throws on anything but an object, so other values come back as they are.
Json without(const Json &value, const char *name)
{
    Json copy = value;
    if (copy.is_object())
        copy.erase(name);
    return copy;
}

}  // namespace

// An absent or null "pos" counts as 0 and a fraction is cut off, so 2.9 reads as 2. Any other type
// raises a format error rather than being sorted somewhere arbitrary.
qint64 SyncMerge::posOf(const Json &value)
{
    const Json *pos = member(&value, "pos");
    if (!pos || pos->is_null())
        return 0;
    if (!pos->is_number())
        throw AppError(AppError::Kind::format, QStringLiteral("sync entry: \"pos\" is not a number"));
    return jsonreading::truncatedInt(*pos);
}

namespace {

// pos is the phrase's index within its own group, not in the whole list.
SyncSnapshot::Json phraseValue(const Phrase &p, qint64 pos)
{
    SyncSnapshot::Json images = SyncSnapshot::Json::array();
    for (const QString &name : p.images())
        images.push_back(utf8(name));
    SyncSnapshot::Json value = SyncSnapshot::Json::object();
    value["groupId"] = utf8(p.groupId());
    value["content"] = utf8(p.content());
    value["images"] = std::move(images);
    value["pos"] = pos;
    return value;
}

// pos is the index in the list of all groups, whatever their parent. A top-level group has no
// "parent" member at all; writing a null instead would make the entry differ from one without it.
SyncSnapshot::Json groupValue(const PhraseGroup &g, qint64 pos)
{
    SyncSnapshot::Json value = SyncSnapshot::Json::object();
    value["name"] = utf8(g.name());
    value["pos"] = pos;
    if (g.parentId())
        value["parent"] = utf8(*g.parentId());
    return value;
}

// The groups' entries, in the list's order.
SyncSnapshot groupsSnapshot(const QList<PhraseGroup> &groups, qsizetype room)
{
    SyncSnapshot snapshot;
    // room leaves space for the phrases the caller adds after the groups.
    snapshot.reserve(groups.size() + room);
    for (qsizetype i = 0; i < groups.size(); ++i)
        snapshot.insert(kGroupPrefix + groups[i].id(), groupValue(groups[i], i));
    return snapshot;
}

// Whether key is prefix + id, without making that text.
bool isKey(const QString &key, const QString &prefix, const QString &id)
{
    return key.size() == prefix.size() + id.size() && key.startsWith(prefix)
        && QStringView(key).mid(prefix.size()) == id;
}

// Whether `before`, made of beforePhrases, has the layout the lists would give it: the same group
// keys in the same order, then one entry per phrase, each list index keeping its phrase and
// group, without holes. Every phrase then keeps its key, position and place in its group.
bool sameLayout(const QList<PhraseGroup> &groups, const QList<Phrase> &phrases, const QList<Phrase> &beforePhrases,
                const SyncSnapshot &before)
{
    // Without holes, and with the sizes adding up, group i sits at position i and phrase i at
    // groups.size() + i. The in-place update in snapshotOf relies on exactly these positions.
    if (phrases.size() != beforePhrases.size() || before.positionCount() != before.size()
        || before.size() != groups.size() + phrases.size())
        return false;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (!isKey(before.at(i).key, kGroupPrefix, groups[i].id()))
            return false;
    }
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        const Phrase &p = phrases[i];
        const Phrase &b = beforePhrases[i];
        if (p == b)
            continue;
        // A different id or group would shift the positions of other phrases in that group, so the
        // snapshot has to be built again.
        if (p.id() != b.id() || p.groupId() != b.groupId()
            || !isKey(before.at(groups.size() + i).key, kPhrasePrefix, p.id()))
            return false;
    }
    return true;
}

}  // namespace

SyncSnapshot SyncMerge::snapshotOf(const QList<PhraseGroup> &groups, const QList<Phrase> &phrases)
{
    SyncSnapshot snapshot = groupsSnapshot(groups, phrases.size());
    QHash<QString, qint64> counts;
    // The counter starts at 0 for each group met. Phrases in the groups g1, g2, g1 get the
    // positions 0, 0 and 1.
    for (const Phrase &p : phrases)
        snapshot.insert(kPhrasePrefix + p.id(), phraseValue(p, counts[p.groupId()]++));
    return snapshot;
}

// before must be the snapshot made from beforePhrases; unchanged phrases are taken from it without
// looking at their values. Those entries are shared rather than built anew, which also lets later
// comparisons succeed on the pointer alone.
SyncSnapshot SyncMerge::snapshotOf(const QList<PhraseGroup> &groups, const QList<Phrase> &phrases,
                                   const QList<Phrase> &beforePhrases, SyncSnapshot before)
{
    if (sameLayout(groups, phrases, beforePhrases, before)) {
        // The common change (phrases edited, a group renamed): `before` is changed where its
        // values differ, in place when nothing else holds it.
        for (qsizetype i = 0; i < groups.size(); ++i) {
            Json value = groupValue(groups[i], i);
            if (!same(&value, before.at(i).value.get()))
                before.replaceAt(i, std::make_shared<const Json>(std::move(value)));
        }
        for (qsizetype i = 0; i < phrases.size(); ++i) {
            if (phrases[i] == beforePhrases[i])
                continue;
            const qsizetype at = groups.size() + i;
            const Json &was = *before.at(at).value;
            // The layout is the same, so the phrase has not moved and its old position still
            // holds; counting through the groups again is not needed.
            Json value = phraseValue(phrases[i], posOf(was));
            // Two phrases may compare as different while the fields kept in a snapshot agree; the
            // old value then stays shared.
            if (!same(&value, &was))
                before.replaceAt(at, std::make_shared<const Json>(std::move(value)));
        }
        return before;
    }
    SyncSnapshot snapshot = groupsSnapshot(groups, phrases.size());
    QHash<QString, qint64> counts;
    // Replays the counting that gave the old positions, so a phrase's former place is known
    // without reading it from the JSON.
    QHash<QString, qint64> beforeCounts;
    qsizetype hint = 0;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        const Phrase &p = phrases[i];
        const qint64 pos = counts[p.groupId()]++;
        QString key = kPhrasePrefix + p.id();
        if (i < beforePhrases.size()) {
            const Phrase &b = beforePhrases[i];
            const qint64 beforePos = beforeCounts[b.groupId()]++;
            // Both the phrase and its position must be unchanged, since the stored value holds the
            // position. After a phrase is inserted at the front of the list, each index meets a
            // different phrase and the values are made anew.
            if (p == b && pos == beforePos) {
                const quint32 hash = SyncSnapshot::hashOf(key);
                const qsizetype at = before.find(key, hash, hint);
                if (at >= 0) {
                    // The next unchanged phrase most likely follows directly, so the search for it
                    // starts there.
                    hint = at + 1;
                    snapshot.insert(key, before.at(at).value);
                    continue;
                }
            }
        }
        snapshot.insert(key, phraseValue(p, pos));
    }
    return snapshot;
}

// Values that sameJson calls equal despite a different member order give the same text here.
QString SyncMerge::canonicalText(const Json &value)
{
    std::string out;
    appendCanonical(value, out);
    return QString::fromStdString(out);
}

// Absent equals only absent. Values shared between snapshots have the same address, which settles
// the common case without a deep comparison.
bool SyncMerge::same(const Json *a, const Json *b)
{
    if (!a || !b)
        return !a && !b;
    return a == b || sameJson(*a, *b);
}

bool SyncMerge::sameSnapshot(const SyncSnapshot &a, const SyncSnapshot &b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    bool equal = true;
    // Equal sizes and unique keys make one direction enough: once each entry of a has its equal in
    // b, b has none left over. The order of the entries does not count.
    walkMatches(a, b, [&](qsizetype pos, qsizetype match) {
        equal = match >= 0 && same(a.at(pos).value.get(), b.at(match).value.get());
        return equal;
    });
    return equal;
}

bool SyncMerge::sameContentIgnoringPos(const Json *a, const Json &b)
{
    // If either side is no object there is no "pos" to leave out, so the values are compared
    // whole. A null a is not the same as anything.
    if (!a || !a->is_object() || !b.is_object())
        return a && sameJson(*a, b);
    // "pos" is taken out of both counts, so an entry that has one can equal an entry that lacks
    // it.
    const size_t aSize = a->size() - (a->contains("pos") ? 1 : 0);
    const size_t bSize = b.size() - (b.contains("pos") ? 1 : 0);
    if (aSize != bSize)
        return false;
    for (auto it = a->begin(); it != a->end(); ++it) {
        if (it.key() == "pos")
            continue;
        const auto other = b.find(it.key());
        if (other == b.end() || !sameJson(it.value(), *other))
            return false;
    }
    return true;
}

// Lists the new and changed entries first, in the order of current, then the deletions in the
// order of base, all with the same time. Applied to base, the changes give the content of current.
QList<RemoteChange> SyncMerge::diffChanges(const SyncSnapshot &current, const SyncSnapshot &base, qint64 time)
{
    std::vector<bool> kept(size_t(base.positionCount()), false);
    std::vector<qsizetype, SnapshotAllocator<qsizetype>> upserts;
    qsizetype matched = 0;
    walkMatches(current, base, [&](qsizetype pos, qsizetype match) {
        if (match >= 0) {
            // Marked even when the value is unchanged; whatever stays unmarked in base is a
            // deletion.
            kept[size_t(match)] = true;
            ++matched;
            if (same(current.at(pos).value.get(), base.at(match).value.get()))
                return true;
        }
        upserts.push_back(pos);
        return true;
    });
    QList<RemoteChange> changes;
    // The last two terms count the deletions: a base of 5 entries with 4 matched and 2 upserts
    // makes 2 + 5 - 4 = 3 changes.
    changes.reserve(qsizetype(upserts.size()) + base.size() - matched);
    auto change = [&](const QString &key, SyncSnapshot::Value value, bool deleted) {
        QString kind = snapshotKeyKind(key);
        // The id is what follows the kind and one separator. A key that is all kind gives an empty
        // id instead of reading past its end.
        QString id = kind.size() < key.size() ? key.mid(kind.size() + 1) : QString();
        changes.append(RemoteChange(std::move(kind), std::move(id), std::move(value), time, deleted));
    };
    for (const qsizetype pos : upserts)
        change(current.at(pos).key, current.at(pos).value, false);
    for (qsizetype pos = 0; pos < base.positionCount(); ++pos) {
        const SyncSnapshot::Entry &e = base.at(pos);
        // A hole in base is no entry, so it must not be reported as deleted.
        if (e.value && !kept[size_t(pos)])
            change(e.key, SyncSnapshot::Value(), true);
    }
    return changes;
}

std::optional<Json> SyncMerge::mergeEntry(const Json *ancestor, const Json *local, const Json *remote)
{
    return valueOf(pickEntry(ancestor, local, remote), ancestor, local, remote, nullptr);
}

std::optional<Json> SyncMerge::mergeUnconfirmed(const Json *ancestor, const std::optional<Json> &sent,
                                                const Json *local, const Json *remote)
{
    // An entry with no value in sent means that a deletion was sent, and becomes a null pointer
    // for the rules.
    const Json *s = sent ? &*sent : nullptr;
    return valueOf(pickUnconfirmed(ancestor, s, local, remote), ancestor, local, remote, s);
}

// Works in two passes. The first plays all changes onto base in order, so several changes to one
// key leave the last one standing. The second merges each touched key once from the ancestor, the
// local entry and that final remote state. Entries that no change names stay as they are in both
// results.
MergeResult SyncMerge::mergeRemote(const SyncSnapshot &now, const QList<RemoteChange> &changes,
                                   const SyncSnapshot &ancestor, const UnconfirmedChanges *unconfirmed)
{
    // Copies that share their entries with now and the ancestor until a change differs from what
    // they hold: a reply that only echoes what was sent copies nothing.
    MergeResult result{now, ancestor};
    SyncSnapshot &base = result.base;
    SyncSnapshot &merged = result.merged;
    // The changed keys in the order they first appear, each with its place in the ancestor and
    // its place in base as the changes leave it (base starts as a copy of the ancestor and keeps
    // its holes until the end, so the places hold).
    struct Touched {
        QString key;
        quint32 hash;
        qsizetype ancestorPos;
        qsizetype basePos;
    };
    std::vector<Touched, SnapshotAllocator<Touched>> touched;
    touched.reserve(size_t(changes.size()));
    // Which of touched a key is: by its place for a key of the ancestor, else by its key.
    std::vector<qint32, SnapshotAllocator<qint32>> touchedAt(size_t(ancestor.positionCount()), -1);
    SyncSnapshot seenNew;  // keys the ancestor lacks; a key's position is its index in newTouched
    std::vector<qint32> newTouched;
    // One shared placeholder for all keys in seenNew, where only the key and its position matter.
    // It has to be a real value, because a null pointer would mark a hole.
    const SyncSnapshot::Value mark = std::make_shared<const Json>();
    QVarLengthArray<QChar, 128> buffer;
    // Changes tend to come in the order of the snapshots, so each is looked for first right after
    // the previous one, and a local entry where the previous one sat relative to the ancestor.
    qsizetype nextAncestorPos = 0;
    for (const RemoteChange &c : changes) {
        // The key is put together in a reused buffer; a text of its own is made only for a key the
        // ancestor lacks.
        buffer.clear();
        buffer.append(c.kind().constData(), c.kind().size());
        buffer.append(QLatin1Char(':'));
        buffer.append(c.id().constData(), c.id().size());
        const QStringView key(buffer.constData(), buffer.size());
        const quint32 hash = SyncSnapshot::hashOf(key);
        const qsizetype ancestorPos = ancestor.find(key, hash, nextAncestorPos);
        if (ancestorPos >= 0)
            nextAncestorPos = ancestorPos + 1;
        qint32 t = -1;
        if (ancestorPos >= 0) {
            t = touchedAt[size_t(ancestorPos)];
            if (t < 0) {
                t = qint32(touched.size());
                touchedAt[size_t(ancestorPos)] = t;
                touched.push_back({ancestor.at(ancestorPos).key, hash, ancestorPos, ancestorPos});
            }
        } else {
            const qsizetype n = seenNew.find(key, hash);
            if (n >= 0) {
                // seenNew and newTouched grow together, so the position found in the one is the
                // index into the other.
                t = newTouched[size_t(n)];
            } else {
                t = qint32(touched.size());
                QString stored = key.toString();
                seenNew.append(stored, hash, mark);
                newTouched.push_back(t);
                touched.push_back({std::move(stored), hash, -1, -1});
            }
        }
        Touched &k = touched[size_t(t)];
        if (c.deleted()) {
            // Deleting a key that base does not hold changes nothing. This covers a repeated
            // deletion and one for an entry this device never had.
            if (k.basePos >= 0)
                base.removeAt(k.basePos);
            // The old place is a hole from now on, so a later change that brings the key back
            // appends a new entry.
            k.basePos = -1;
        } else if (k.basePos >= 0) {
            // Writing an equal value would end the sharing with the ancestor for nothing.
            if (!sameJson(*base.at(k.basePos).value, c.data()))
                base.replaceAt(k.basePos, c.sharedData());
        } else {
            k.basePos = base.append(k.key, hash, c.sharedData());
        }
    }
    // If the device has two more entries ahead of ancestor position 10, that key is found locally
    // at 12 and shift becomes 2, so position 11 is then tried at 13 first. A wrong guess costs
    // time but not correctness.
    qsizetype shift = 0;  // local position - ancestor position of the last key found in both
    for (const Touched &k : touched) {
        qsizetype localPos = -1;
        if (k.ancestorPos >= 0) {
            localPos = now.findMatch(ancestor, k.ancestorPos, k.ancestorPos + shift);
            if (localPos >= 0)
                shift = localPos - k.ancestorPos;
        } else {
            localPos = now.find(k.key, k.hash);
        }
        // a comes from the untouched ancestor and r from base, which by now holds the service's
        // final state. Reading both from base would make each remote change look like none.
        const Json *a = k.ancestorPos >= 0 ? ancestor.at(k.ancestorPos).value.get() : nullptr;
        const Json *l = localPos >= 0 ? now.at(localPos).value.get() : nullptr;
        const Json *r = k.basePos >= 0 ? base.at(k.basePos).value.get() : nullptr;
        // Replacing and removing leave the other positions in merged as they are, so places found
        // in now stay usable in merged until compact() runs.
        auto take = [&](SyncSnapshot::Value value) {
            if (localPos >= 0)
                merged.replaceAt(localPos, std::move(value));
            else
                merged.append(k.key, k.hash, std::move(value));
        };
        auto drop = [&] {
            if (localPos >= 0)
                merged.removeAt(localPos);
        };
        const auto pending = unconfirmed ? unconfirmed->constFind(k.key) : UnconfirmedChanges::const_iterator();
        // The pointer is tested first, because without unconfirmed changes pending is an empty
        // iterator that must not be compared.
        const bool isPending = unconfirmed && pending != unconfirmed->constEnd();
        // A pending key whose value is empty was sent as a deletion; sent is then null while
        // isPending stays true, and the two must not be confused.
        const Json *sent = isPending && pending->has_value() ? &**pending : nullptr;
        Pick pick;
        // Pending keys skip the shortcuts below: the ancestor does not say whether the service
        // received the sent change, so "unchanged since the ancestor" is not enough to decide
        // them.
        if (isPending) {
            pick = pickUnconfirmed(a, sent, l, r);
        } else if (same(l, a)) {
            // The common cases: unchanged here, the remote state as it came (unless it is what
            // this device holds)...
            if (!r)
                drop();
            else if (!l || !sameJson(*r, *l))
                take(base.at(k.basePos).value);
            continue;
        } else if (same(r, a)) {
            // ...or unchanged at the service since the ancestor, the local entry as it is.
            continue;
        } else {
            pick = pickChanged(a, l, r);
        }
        // The merged value is stored shared with a side that holds the same, else made anew.
        switch (pick) {
        case Pick::deleted:
            drop();
            break;
        case Pick::local:
            break;
        case Pick::remote:
            if (!l || !sameJson(*r, *l))
                take(base.at(k.basePos).value);
            break;
        case Pick::fields: {
            const Fields fields = mergedFields(a, *l, *r, sent);
            // If the mix is what the device already holds, merged stays untouched; if it is what
            // the service holds, that value is shared. A new object is made only for a true mix.
            if (sameFields(fields, *l))
                break;
            if (sameFields(fields, *r))
                take(base.at(k.basePos).value);
            else
                take(std::make_shared<const Json>(objectOf(fields)));
            break;
        }
        }
    }
    // The holes are closed only now, since the places kept in touched point into both snapshots
    // during the second pass.
    base.compact();
    merged.compact();
    return result;
}

// Finds the local entries that were part of an unconfirmed exchange and that the merge removed or
// altered in more than their position, for the backup of dropped items. now must be the state
// before the merge and merged the state after it.
QList<DroppedItem> SyncMerge::lostUnconfirmed(const SyncSnapshot &now, const SyncSnapshot &merged,
                                              const QList<RemoteChange> &changes,
                                              const UnconfirmedChanges &unconfirmed)
{
    QList<DroppedItem> lost;
    QSet<QString> seen;
    // The last change of each key counts; it is found first from the end.
    for (auto c = changes.crbegin(); c != changes.crend(); ++c) {
        const QString key = c->key();
        // An earlier change to a key already handled is passed over, and so is a key that was not
        // awaiting an answer.
        if (seen.contains(key) || !unconfirmed.contains(key))
            continue;
        seen.insert(key);
        const Json *local = now.value(key);
        const Json *result = merged.value(key);
        // An entry that was already gone here has nothing to lose, and a change of position alone
        // is no loss.
        if (!local || (result && sameContentIgnoringPos(result, *local)))
            continue;
        lost.append({key, result ? QStringLiteral("cloud-replaced") : QStringLiteral("cloud-deleted"), *local,
                     result ? std::optional<Json>(*result) : std::nullopt, c->updatedAt()});
    }
    // The walk ran backwards; reversing puts the items in the order of each key's last change.
    std::reverse(lost.begin(), lost.end());
    return lost;
}

namespace {

// The positions of merged's phrases whose "groupId" names none of its groups, in order. A large
// snapshot is read in blocks on the pool: the reading is mostly waiting for memory (each entry's
// key and value sit apart), which several cores do at once.
std::vector<qsizetype> phrasesOutsideGroups(const SyncSnapshot &merged)
{
    constexpr qsizetype kBlock = 8192;
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < merged.positionCount(); start += kBlock)
        starts.push_back(start);
    // blockingMap returns only after the last block is done, so the captured references stay valid
    // and the second pass can rely on the complete result of the first. Fewer than three blocks,
    // which is up to 16384 positions, run on the calling thread.
    const auto inBlocks = [&starts](auto &&work) {
        if (starts.size() < 3) {
            for (const qsizetype start : starts)
                work(start);
        } else {
            QtConcurrent::blockingMap(starts, work);
        }
    };
    const auto blockOf = [&starts, &merged](qsizetype start) {
        // 20000 positions make blocks starting at 0, 8192 and 16384, the last one ending at 20000.
        return std::pair(start, std::min(start + kBlock, merged.positionCount()));
    };
    const auto indexOf = [](qsizetype start) { return size_t(start / kBlock); };

    // The ids of merged's groups, looked up without making a text per phrase.
    std::vector<std::vector<std::string>> groupIds(starts.size());
    inBlocks([&](qsizetype start) {
        const auto [from, to] = blockOf(start);
        // Each block writes only to its own slot of a vector sized beforehand, so the threads need
        // no lock.
        std::vector<std::string> &ids = groupIds[indexOf(start)];
        for (qsizetype pos = from; pos < to; ++pos) {
            const SyncSnapshot::Entry &e = merged.at(pos);
            if (e.value && e.key.startsWith(kGroupPrefix))
                ids.push_back(QStringView(e.key).mid(kGroupPrefix.size()).toUtf8().toStdString());
        }
    });
    // The views point into the texts held by groupIds, which therefore must not change or go away
    // while groups is in use.
    std::unordered_set<std::string_view> groups;
    for (const std::vector<std::string> &ids : groupIds)
        groups.insert(ids.begin(), ids.end());

    std::vector<std::vector<qsizetype>> outside(starts.size());
    inBlocks([&](qsizetype start) {
        const auto [from, to] = blockOf(start);
        std::vector<qsizetype> &found = outside[indexOf(start)];
        for (qsizetype pos = from; pos < to; ++pos) {
            const SyncSnapshot::Entry &e = merged.at(pos);
            if (!e.value || !e.key.startsWith(kPhrasePrefix))
                continue;
            const Json *group = member(e.value.get(), "groupId");
            // groups is only read from here on, so the blocks may search it at the same time. A
            // missing "groupId" or one that is not a text counts as outside too.
            if (!group || !group->is_string() || !groups.count(group->get_ref<const std::string &>()))
                found.push_back(pos);
        }
    });
    // Joining the blocks in their order keeps the positions ascending.
    std::vector<qsizetype> out;
    for (const std::vector<qsizetype> &found : outside)
        out.insert(out.end(), found.begin(), found.end());
    return out;
}

}  // namespace

// Moves each orphaned phrase to the nearest ancestor group still in merged, or into the rescue
// group if none is left. Pristine samples are not moved; they stay orphans, and listsOf leaves
// them out. *rescued, when given, tells whether anything was moved.
SyncSnapshot SyncMerge::rescueOrphanPhrases(const SyncSnapshot &previousBase, const SyncSnapshot &now,
                                            const SyncSnapshot &merged, const QString &rescueName, bool *rescued)
{
    if (rescued)
        *rescued = false;
    // Made at the first phrase that needs moving, so the usual case without orphans copies
    // nothing.
    std::optional<SyncSnapshot> copy;
    // A vanished group is no longer in merged, so its parent has to be read from an older state:
    // the local one first, as it holds this device's latest move, then the previous base.
    auto parentOf = [&](const QString &id) -> std::optional<QString> {
        const QString key = kGroupPrefix + id;
        if (const Json *g = now.value(key))
            return textOf(member(g, "parent"));
        if (const Json *g = previousBase.value(key))
            return textOf(member(g, "parent"));
        return std::nullopt;
    };
    auto alive = [&](std::optional<QString> id) -> std::optional<QString> {
        // With phrase in C, C under B, B under A, and both C and B gone, the climb ends at A. The
        // limit of 20 steps also stops a cycle of parents.
        for (int step = 0; id && step < 20; ++step) {
            if (merged.contains(kGroupPrefix + *id))
                return id;
            id = parentOf(*id);
        }
        return std::nullopt;
    };
    for (const qsizetype pos : phrasesOutsideGroups(merged)) {
        const SyncSnapshot::Entry &e = merged.at(pos);
        const std::optional<QString> groupId = textOf(member(e.value.get(), "groupId"));
        if (SampleMerge::isPristineSample(e.key, e.value.get()))
            continue;
        if (!e.value->is_object())
            typeFailure(e.key, "not an object");
        if (!copy)
            copy = merged;
        std::optional<QString> target = alive(groupId);
        if (!target) {
            const Json *rescue = copy->value(kRescueGroupKey);
            // Created for the first phrase that needs it; later ones find it in copy, and a rescue
            // group that merged already had is used as it stands.
            if (!rescue || rescue->is_null()) {
                Json group = Json::object();
                group["name"] = utf8(rescueName);
                group["pos"] = kRescueGroupPos;
                copy->insert(kRescueGroupKey, std::move(group));
            }
            target = kRescueGroupId;
        }
        // The loop reads from merged and writes to copy, so the entries and positions it walks
        // over stay put.
        copy->insert(e.key, withText(*e.value, "groupId", *target));
    }
    if (!copy)
        return merged;
    if (rescued)
        *rescued = true;
    return *copy;
}

// Idle means that the group is still as the rescue made it, at the top level under a known name,
// and that no phrase or group refers to it. Once renamed or moved under a parent it no longer
// counts as idle.
bool SyncMerge::isIdleRescueGroup(const SyncSnapshot &snapshot, const QString &rescueName)
{
    const Json *group = snapshot.value(kRescueGroupKey);
    if (!group || !group->is_object() || group->contains("parent"))
        return false;
    const std::optional<QString> name = textOf(member(group, "name"));
    // The two fixed names are accepted next to rescueName, so a group created while rescueName was
    // a different one of them is still recognised.
    if (!name
        || (*name != rescueName && *name != QStringLiteral("Recovered items") && *name != QStringLiteral("找回的内容")))
        return false;
    for (const SyncSnapshot::Entry &e : snapshot) {
        const char *field = e.key.startsWith(kPhrasePrefix) ? "groupId" : e.key.startsWith(kGroupPrefix) ? "parent" : nullptr;
        // An entry without the field gives none, which does not equal the rescue group's id.
        if (field && textOf(member(e.value.get(), field)) == kRescueGroupId)
            return false;
    }
    return true;
}

// Takes the creation or update of an unused rescue group out of the changes; a deletion of it
// passes through. The other changes keep their order.
QList<RemoteChange> SyncMerge::dropIdleRecoveredGroup(const QList<RemoteChange> &changes, const SyncSnapshot &snapshot,
                                                      const QString &rescueName, bool *dropped)
{
    if (dropped)
        *dropped = false;
    const auto isRescueUpsert = [](const RemoteChange &c) {
        return !c.deleted() && c.kind() == QStringLiteral("group") && c.id() == kRescueGroupId;
    };
    // The cheap look through the changes comes first, so the snapshot is searched only when the
    // rescue group is among them.
    if (std::none_of(changes.begin(), changes.end(), isRescueUpsert) || !isIdleRescueGroup(snapshot, rescueName))
        return changes;
    QList<RemoteChange> out = changes;
    out.removeIf(isRescueUpsert);
    if (dropped)
        *dropped = true;
    return out;
}

// Does nothing if the reply mentions the rescue group, even as a deletion, since merge and base
// then already reflect the service's word. Otherwise the base forgets the group and merged loses
// it too when idle. If it is in use, merged keeps it, and a later diff against that base lists it
// as new.
void SyncMerge::settleIdleRescueGroup(SyncSnapshot &merged, SyncSnapshot &base, const QList<RemoteChange> &reply,
                                      const QString &rescueName)
{
    const bool brought = std::any_of(reply.begin(), reply.end(), [](const RemoteChange &c) {
        return c.kind() == QStringLiteral("group") && c.id() == kRescueGroupId;
    });
    if (brought)
        return;
    base.remove(kRescueGroupKey);
    if (isIdleRescueGroup(merged, rescueName))
        merged.remove(kRescueGroupKey);
}

// Groups come out by position, and the phrases follow group by group in that same order, by
// position within each. Phrases whose group is not in the snapshot are left out without an error.
PhraseLists SyncMerge::listsOf(const SyncSnapshot &snapshot)
{
    struct Sorted {
        qint64 pos;
        const SyncSnapshot::Entry *entry;
    };
    auto byPosThenKey = [](const Sorted &a, const Sorted &b) {
        // Two devices may give different entries the same position. The key breaks the tie, so the
        // result depends on the entries alone and not on their order in the snapshot.
        return a.pos != b.pos ? a.pos < b.pos : a.entry->key < b.entry->key;
    };
    std::vector<Sorted> groups;
    std::vector<Sorted> phrases;
    for (const SyncSnapshot::Entry &e : snapshot) {
        if (e.key.startsWith(kGroupPrefix))
            groups.push_back({posOf(*e.value), &e});
        else if (e.key.startsWith(kPhrasePrefix))
            phrases.push_back({posOf(*e.value), &e});
    }
    std::stable_sort(groups.begin(), groups.end(), byPosThenKey);
    std::stable_sort(phrases.begin(), phrases.end(), byPosThenKey);

    PhraseLists lists;
    lists.groups.reserve(qsizetype(groups.size()));
    QHash<QString, QList<Phrase>> byGroup;
    for (const Sorted &s : groups) {
        const Json &v = *s.entry->value;
        const Json *name = member(&v, "name");
        const Json *parent = member(&v, "parent");
        // A missing name reads as empty, but one that is present and not a text, null included,
        // stops the conversion. For "parent" a null is allowed and means the top level.
        if (name && !name->is_string())
            typeFailure(s.entry->key, "\"name\" is not a text");
        if (parent && !parent->is_null() && !parent->is_string())
            typeFailure(s.entry->key, "\"parent\" is not a text");
        const QString id = s.entry->key.mid(kGroupPrefix.size());
        lists.groups.append(
            PhraseGroup(id, name ? jsonreading::text(*name) : QString(),
                        parent && parent->is_string() ? std::optional(jsonreading::text(*parent)) : std::nullopt));
        // Every group gets its list now, even if it stays empty, so a failed lookup below means
        // that the group does not exist.
        byGroup.insert(id, {});
    }
    for (const Sorted &s : phrases) {
        const Json &v = *s.entry->value;
        const std::optional<QString> groupId = textOf(member(&v, "groupId"));
        // Left out before the other fields are checked, so a malformed orphan does not stop the
        // conversion.
        if (!groupId)
            continue;
        const auto bucket = byGroup.find(*groupId);
        if (bucket == byGroup.end())
            continue;
        const Json *content = member(&v, "content");
        const Json *images = member(&v, "images");
        if (content && !content->is_string())
            typeFailure(s.entry->key, "\"content\" is not a text");
        QStringList names;
        if (images) {
            if (!images->is_array())
                typeFailure(s.entry->key, "\"images\" is not a list");
            for (const Json &n : *images) {
                if (!n.is_string())
                    typeFailure(s.entry->key, "\"images\" holds something other than a text");
                names.append(jsonreading::text(n));
            }
        }
        bucket->append(Phrase(s.entry->key.mid(kPhrasePrefix.size()), *groupId,
                              content ? jsonreading::text(*content) : QString(), names));
    }
    lists.phrases.reserve(qsizetype(phrases.size()));
    // Going through the sorted groups puts the phrases of one group next to each other in the
    // final list.
    for (const PhraseGroup &g : std::as_const(lists.groups))
        lists.phrases.append(byGroup.value(g.id()));
    return lists;
}

// True when the cloud's entry points to a group the cloud itself does not hold and the rest agrees
// with the local entry. The difference then lies only in a placement that could not be kept
// anyway. A placement that does exist in the cloud is a real difference and gives false.
bool SyncMerge::equivalentAfterRelocation(const QString &key, const Json &local, const Json &cloudData,
                                          const SyncSnapshot &cloud)
{
    const char *field = key.startsWith(kPhrasePrefix) ? "groupId" : "parent";
    const std::optional<QString> placement = textOf(member(&cloudData, field));
    if (!placement)
        return false;
    if (cloud.contains(kGroupPrefix + *placement))
        return false;
    const Json l = without(local, field);
    return sameContentIgnoringPos(&l, without(cloudData, field));
}

FirstSyncPlan SyncMerge::reconcileFirstSync(const QList<RemoteChange> &records, const SyncSnapshot &local,
                                            const QString &rescueName)
{
    // 1. The records by key; a later one replaces an earlier one in its place.
    QStringList order;
    QHash<QString, qsizetype> at;
    QList<RemoteChange> indexed;
    for (const RemoteChange &r : records) {
        const QString key = r.key();
        const auto it = at.constFind(key);
        if (it != at.constEnd()) {
            // The key keeps its first place in the order but takes the newest record, so an entry
            // followed by its deletion counts as deleted.
            indexed[*it] = r;
        } else {
            at.insert(key, indexed.size());
            indexed.append(r);
            order.append(key);
        }
    }
    // 2. The cloud's live entries.
    FirstSyncPlan plan;
    SyncSnapshot cloud;
    for (qsizetype i = 0; i < indexed.size(); ++i) {
        if (!indexed[i].deleted())
            cloud.insert(order[i], indexed[i].data());
    }
    // 3. The local entries.
    SyncSnapshot &merged = plan.merged;
    QStringList deviceOnly;
    QSet<QString> deviceOnlySet;
    QHash<QString, SyncSnapshot::Value> cloudDeleted;
    QList<std::pair<QString, SyncSnapshot::Value>> relocatable;
    for (const SyncSnapshot::Entry &e : local) {
        const auto it = at.constFind(e.key);
        if (it == at.constEnd()) {
            deviceOnly.append(e.key);
            deviceOnlySet.insert(e.key);
            Json moved = *e.value;
            // The same offset goes onto each of them, so their order among themselves does not
            // change: positions 0 and 1 stay one apart.
            moved["pos"] = posOf(*e.value) + kDeviceOnlyOffset;
            merged.insert(e.key, std::move(moved));
            continue;
        }
        const RemoteChange &record = indexed[*it];
        const bool pristine = SampleMerge::isPristineSample(e.key, e.value.get());
        if (record.deleted()) {
            // Kept even for pristine samples, because steps 6 and 7 need the deleted groups' local
            // values to follow their parents.
            cloudDeleted.insert(e.key, e.value);
            // An untouched sample holds nothing of the user's, so it is not worth a backup.
            if (!pristine)
                plan.dropped.append(
                    {e.key, QStringLiteral("cloud-deleted"), *e.value, std::nullopt, record.updatedAt()});
        } else if (sameContentIgnoringPos(e.value.get(), record.data())) {
            // The cloud's copy enters below.
        } else if (equivalentAfterRelocation(e.key, *e.value, record.data(), cloud)) {
            relocatable.append({e.key, e.value});
        } else if (!pristine) {
            plan.dropped.append({e.key, QStringLiteral("cloud-replaced"), *e.value, record.data(), record.updatedAt()});
        }
    }
    // 4. The cloud wins every key both hold.
    for (const SyncSnapshot::Entry &e : cloud)
        merged.insert(e.key, e.value);
    // 5. Placements the cloud cannot honour stay as they are here.
    for (const auto &[key, localValue] : std::as_const(relocatable)) {
        const char *field = key.startsWith(kPhrasePrefix) ? "groupId" : "parent";
        // The cloud's content and position are kept and only the placement is taken from the local
        // entry. If the local entry has none, the field is gone from the result.
        Json copy = without(*merged.value(key), field);
        if (const Json *placement = member(localValue.get(), field))
            copy[field] = *placement;
        merged.insert(key, std::move(copy));
        // merged now differs from the cloud's copy of this entry, which is what touched records.
        plan.touched.insert(key);
    }
    // 6. Untouched samples under a group the cloud deleted go with it.
    for (bool removed = true; removed;) {
        removed = false;
        // A copy of the list, because keys are taken out of deviceOnly inside the loop.
        const QStringList keys = deviceOnly;
        for (const QString &key : keys) {
            const Json *value = local.value(key);
            const char *field =
                key.startsWith(kPhrasePrefix) ? "groupId" : (key.startsWith(kGroupPrefix) ? "parent" : nullptr);
            const std::optional<QString> ref = field ? textOf(member(value, field)) : std::nullopt;
            if (!ref)
                continue;
            const QString refKey = kGroupPrefix + *ref;
            // The group must be deleted in the cloud and also absent from merged. An edited entry
            // fails the sample test and stays, to be given a new group further down.
            if (cloudDeleted.contains(refKey) && !merged.contains(refKey)
                && SampleMerge::isPristineSample(key, value)) {
                deviceOnly.removeOne(key);
                deviceOnlySet.remove(key);
                merged.remove(key);
                // Recorded as deleted so the next round reaches what sat below it: a sample group
                // under a deleted group goes first, then the sample phrases inside that group. The
                // rounds end when one removes nothing.
                cloudDeleted.insert(key, local.shared(key));
                removed = true;
            }
        }
    }
    // 7. The nearest group that survives, following the parents of groups the cloud deleted.
    auto aliveAncestor = [&](std::optional<QString> id) -> std::optional<QString> {
        for (int step = 0; id && step < 20; ++step) {
            if (merged.contains(kGroupPrefix + *id))
                return id;
            const auto deleted = cloudDeleted.constFind(kGroupPrefix + *id);
            // Only groups known to be deleted can be climbed through. An id found in neither place
            // ends the search with none, and the step limit ends a cycle.
            id = deleted == cloudDeleted.constEnd() ? std::nullopt : textOf(member(deleted->get(), "parent"));
        }
        return std::nullopt;
    };
    bool needRescue = false;
    // The outer optional tells whether the group had to be changed at all; the inner one holds its
    // new parent, or none when it moved to the top level.
    auto repairGroup = [&](const QString &key) -> std::optional<std::optional<QString>> {
        const Json *value = merged.value(key);
        const std::optional<QString> parent = textOf(member(value, "parent"));
        if (!parent || merged.contains(kGroupPrefix + *parent))
            return std::nullopt;
        // "parent" is taken out first, so that with no surviving ancestor the group simply becomes
        // a top-level one.
        Json copy = without(*value, "parent");
        const std::optional<QString> ancestor = aliveAncestor(parent);
        if (ancestor)
            copy["parent"] = utf8(*ancestor);
        merged.insert(key, std::move(copy));
        // in_place makes the outer optional hold a value even when ancestor is empty; otherwise a
        // move to the top level could be mistaken for no change.
        return std::optional<std::optional<QString>>(std::in_place, ancestor);
    };
    // A phrase cannot stand at the top level as a group can, so one without a usable group, or
    // with no "groupId" at all, goes to the rescue group. Returns the new group's id, or none if
    // the phrase was fine.
    auto repairPhrase = [&](const QString &key) -> std::optional<QString> {
        const Json *value = merged.value(key);
        const std::optional<QString> groupId = textOf(member(value, "groupId"));
        if (groupId && merged.contains(kGroupPrefix + *groupId))
            return std::nullopt;
        std::optional<QString> target = groupId ? aliveAncestor(groupId) : std::nullopt;
        if (!target) {
            // The group need not exist yet; the flag has step 12 create it once all phrases are
            // placed.
            target = kRescueGroupId;
            needRescue = true;
        }
        if (!value->is_object())
            typeFailure(key, "not an object");
        merged.insert(key, withText(*value, "groupId", *target));
        return target;
    };
    // 8.-9. The cloud's own dangling groups and phrases.
    for (const SyncSnapshot::Entry &e : cloud) {
        // The loop walks over cloud while the repair writes to merged, so the entries being
        // visited do not change underneath it.
        if (e.key.startsWith(kGroupPrefix) && repairGroup(e.key))
            plan.touched.insert(e.key);
    }
    for (const SyncSnapshot::Entry &e : cloud) {
        if (e.key.startsWith(kPhrasePrefix) && repairPhrase(e.key))
            plan.touched.insert(e.key);
    }
    // 10.-11. The device's own.
    for (const QString &key : std::as_const(deviceOnly)) {
        if (!key.startsWith(kGroupPrefix))
            continue;
        // *moved may itself be empty, for a group now at the top level; it is passed on like that
        // and the backup document shows it as null.
        if (const auto moved = repairGroup(key))
            plan.relocated.append({key, *moved});
    }
    for (const QString &key : std::as_const(deviceOnly)) {
        if (!key.startsWith(kPhrasePrefix))
            continue;
        if (const auto moved = repairPhrase(key))
            plan.relocated.append({key, *moved});
    }
    // 12. The rescue group when something went there.
    if (needRescue && !merged.contains(kRescueGroupKey)) {
        // Reached only if neither the cloud nor the device brought a rescue group; an existing one
        // keeps its name and position.
        Json group = Json::object();
        group["name"] = utf8(rescueName);
        group["pos"] = kRescueGroupPos;
        merged.insert(kRescueGroupKey, std::move(group));
    }
    // The cloud's state goes in without the repairs, so a diff of merged against it lists the
    // device's own entries and every repaired one as changes.
    plan.remote = cloud;
    return plan;
}
