#include "sync/sync_merge.h"

#include "foundation/app_error.h"
#include "foundation/json_reading.h"
#include "sync/sample_merge.h"

#include <algorithm>
#include <cmath>

using Json = nlohmann::ordered_json;

namespace {

const QString kGroupPrefix = QStringLiteral("group:");
const QString kPhrasePrefix = QStringLiteral("phrase:");

[[noreturn]] void typeFailure(const QString &key, const char *what)
{
    throw AppError(AppError::Kind::format, QStringLiteral("sync entry %1: %2").arg(key, QString::fromUtf8(what)));
}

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
        const bool au = a.is_number_unsigned();
        const bool bu = b.is_number_unsigned();
        if (au && bu)
            return a.get<std::uint64_t>() == b.get<std::uint64_t>();
        if (!au && !bu)
            return a.get<std::int64_t>() == b.get<std::int64_t>();
        const std::int64_t s = au ? b.get<std::int64_t>() : a.get<std::int64_t>();
        const std::uint64_t u = au ? a.get<std::uint64_t>() : b.get<std::uint64_t>();
        return s >= 0 && std::uint64_t(s) == u;
    }
    case T::number_float: {
        if (!b.is_number_float())
            return false;
        const double x = a.get<double>();
        const double y = b.get<double>();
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
// one, a field changed on both sides keeps the local one.
Json mergeFields(const Json *ancestor, const Json &local, const Json &remote, const Json *sent)
{
    auto resolve = [&](const std::string &key) -> const Json * {
        const Json *a = member(ancestor, key);
        const Json *l = member(&local, key);
        const Json *r = member(&remote, key);
        if (sent) {
            if (!SyncMerge::same(l, member(sent, key)))
                return l;
            return SyncMerge::same(r, a) ? l : r;
        }
        if (SyncMerge::same(l, a))
            return r;
        if (SyncMerge::same(r, a))
            return l;
        return l;
    };
    Json out = Json::object();
    for (auto it = local.begin(); it != local.end(); ++it) {
        if (const Json *v = resolve(it.key()))
            out[it.key()] = *v;
    }
    for (auto it = remote.begin(); it != remote.end(); ++it) {
        if (local.contains(it.key()))
            continue;
        if (const Json *v = resolve(it.key()))
            out[it.key()] = *v;
    }
    return out;
}

std::optional<Json> copyOf(const Json *value)
{
    if (!value)
        return std::nullopt;
    return *value;
}

// value with member `name` set to `text`, in place when it is there.
Json withText(const Json &value, const char *name, const QString &text)
{
    Json copy = value;
    copy[name] = utf8(text);
    return copy;
}

Json without(const Json &value, const char *name)
{
    Json copy = value;
    if (copy.is_object())
        copy.erase(name);
    return copy;
}

}  // namespace

qint64 SyncMerge::posOf(const Json &value)
{
    const Json *pos = member(&value, "pos");
    if (!pos || pos->is_null())
        return 0;
    if (!pos->is_number())
        throw AppError(AppError::Kind::format, QStringLiteral("sync entry: \"pos\" is not a number"));
    return jsonreading::truncatedInt(*pos);
}

SyncSnapshot SyncMerge::snapshotOf(const QList<PhraseGroup> &groups, const QList<Phrase> &phrases)
{
    SyncSnapshot snapshot;
    snapshot.reserve(groups.size() + phrases.size());
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const PhraseGroup &g = groups[i];
        Json value = Json::object();
        value["name"] = utf8(g.name());
        value["pos"] = qint64(i);
        if (g.parentId())
            value["parent"] = utf8(*g.parentId());
        snapshot.insert(kGroupPrefix + g.id(), std::move(value));
    }
    QHash<QString, qint64> counts;
    for (const Phrase &p : phrases) {
        Json images = Json::array();
        for (const QString &name : p.images())
            images.push_back(utf8(name));
        Json value = Json::object();
        value["groupId"] = utf8(p.groupId());
        value["content"] = utf8(p.content());
        value["images"] = std::move(images);
        value["pos"] = counts[p.groupId()]++;
        snapshot.insert(kPhrasePrefix + p.id(), std::move(value));
    }
    return snapshot;
}

QString SyncMerge::canonicalText(const Json &value)
{
    std::string out;
    appendCanonical(value, out);
    return QString::fromStdString(out);
}

bool SyncMerge::same(const Json *a, const Json *b)
{
    if (!a || !b)
        return !a && !b;
    return a == b || sameJson(*a, *b);
}

bool SyncMerge::sameSnapshot(const SyncSnapshot &a, const SyncSnapshot &b)
{
    if (a.size() != b.size())
        return false;
    for (const SyncSnapshot::Entry &e : a) {
        const Json *other = b.value(e.key);
        if (!other || !same(e.value.get(), other))
            return false;
    }
    return true;
}

bool SyncMerge::sameContentIgnoringPos(const Json *a, const Json &b)
{
    if (!a || !a->is_object() || !b.is_object())
        return a && sameJson(*a, b);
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

QList<RemoteChange> SyncMerge::diffChanges(const SyncSnapshot &current, const SyncSnapshot &base, qint64 time)
{
    QList<RemoteChange> changes;
    for (const SyncSnapshot::Entry &e : current) {
        if (same(e.value.get(), base.value(e.key)))
            continue;
        changes.append(RemoteChange(snapshotKeyKind(e.key), snapshotKeyId(e.key), e.value, time, false));
    }
    for (const SyncSnapshot::Entry &e : base) {
        if (!current.contains(e.key))
            changes.append(
                RemoteChange(snapshotKeyKind(e.key), snapshotKeyId(e.key), SyncSnapshot::Value(), time, true));
    }
    return changes;
}

std::optional<Json> SyncMerge::mergeEntry(const Json *ancestor, const Json *local, const Json *remote)
{
    if (same(local, ancestor))
        return copyOf(remote);
    if (same(remote, ancestor))
        return copyOf(local);
    if (!local)
        return std::nullopt;
    if (!remote) {
        // A new position alone (other entries came or went) is no edit that outlives a deletion.
        return ancestor && sameContentIgnoringPos(local, *ancestor) ? std::nullopt : std::optional<Json>(*local);
    }
    if (!local->is_object() || !remote->is_object())
        return *local;
    return mergeFields(ancestor, *local, *remote, nullptr);
}

std::optional<Json> SyncMerge::mergeUnconfirmed(const Json *ancestor, const std::optional<Json> &sent,
                                                const Json *local, const Json *remote)
{
    const Json *s = sent ? &*sent : nullptr;
    if (!local) {
        // Deleted when sent: the deletion stands unless the service holds a change made since
        // (a new position alone is none).
        if (!s) {
            const bool unchanged = !remote || (ancestor && sameContentIgnoringPos(remote, *ancestor));
            return unchanged ? std::nullopt : copyOf(remote);
        }
        // Deleted after sending: a newer change of this device.
        return std::nullopt;
    }
    if (!s)
        return mergeEntry(ancestor, local, remote);
    if (!remote) {
        if (same(remote, ancestor))
            return *local;
        return sameContentIgnoringPos(local, *s) ? std::nullopt : std::optional<Json>(*local);
    }
    if (!local->is_object() || !remote->is_object() || !s->is_object())
        return same(local, s) ? copyOf(remote) : std::optional<Json>(*local);
    return mergeFields(ancestor, *local, *remote, s);
}

MergeResult SyncMerge::mergeRemote(const SyncSnapshot &now, const QList<RemoteChange> &changes,
                                   const SyncSnapshot &ancestor, const UnconfirmedChanges *unconfirmed)
{
    MergeResult result{now, ancestor};
    QStringList touched;
    QSet<QString> seen;
    for (const RemoteChange &c : changes) {
        const QString key = c.key();
        if (c.deleted())
            result.base.remove(key);
        else
            result.base.insert(key, c.sharedData());
        if (!seen.contains(key)) {
            seen.insert(key);
            touched.append(key);
        }
    }
    for (const QString &key : std::as_const(touched)) {
        const Json *a = ancestor.value(key);
        const Json *l = now.value(key);
        const Json *r = result.base.value(key);
        std::optional<Json> m;
        const auto pending = unconfirmed ? unconfirmed->constFind(key) : UnconfirmedChanges::const_iterator();
        if (unconfirmed && pending != unconfirmed->constEnd()) {
            m = mergeUnconfirmed(a, *pending, l, r);
        } else if (same(l, a)) {
            // The common cases without a copy: unchanged here, the remote state as it came...
            if (r)
                result.merged.insert(key, result.base.shared(key));
            else
                result.merged.remove(key);
            continue;
        } else if (same(r, a)) {
            // ...or unchanged at the service since the ancestor, the local entry as it is.
            continue;
        } else {
            m = mergeEntry(a, l, r);
        }
        if (!m) {
            result.merged.remove(key);
        } else if (l && sameJson(*m, *l)) {
            continue;
        } else if (r && sameJson(*m, *r)) {
            result.merged.insert(key, result.base.shared(key));
        } else {
            result.merged.insert(key, std::move(*m));
        }
    }
    return result;
}

SyncSnapshot SyncMerge::rescueOrphanPhrases(const SyncSnapshot &previousBase, const SyncSnapshot &now,
                                            const SyncSnapshot &merged, const QString &rescueName, bool *rescued)
{
    if (rescued)
        *rescued = false;
    std::optional<SyncSnapshot> copy;
    auto parentOf = [&](const QString &id) -> std::optional<QString> {
        const QString key = kGroupPrefix + id;
        if (const Json *g = now.value(key))
            return textOf(member(g, "parent"));
        if (const Json *g = previousBase.value(key))
            return textOf(member(g, "parent"));
        return std::nullopt;
    };
    auto alive = [&](std::optional<QString> id) -> std::optional<QString> {
        for (int step = 0; id && step < 20; ++step) {
            if (merged.contains(kGroupPrefix + *id))
                return id;
            id = parentOf(*id);
        }
        return std::nullopt;
    };
    for (const SyncSnapshot::Entry &e : merged) {
        if (!e.key.startsWith(kPhrasePrefix))
            continue;
        const std::optional<QString> groupId = textOf(member(e.value.get(), "groupId"));
        if (groupId && merged.contains(kGroupPrefix + *groupId))
            continue;
        if (SampleMerge::isPristineSample(e.key, e.value.get()))
            continue;
        if (!e.value->is_object())
            typeFailure(e.key, "not an object");
        if (!copy)
            copy = merged;
        std::optional<QString> target = alive(groupId);
        if (!target) {
            const Json *rescue = copy->value(kRescueGroupKey);
            if (!rescue || rescue->is_null()) {
                Json group = Json::object();
                group["name"] = utf8(rescueName);
                group["pos"] = kRescueGroupPos;
                copy->insert(kRescueGroupKey, std::move(group));
            }
            target = kRescueGroupId;
        }
        copy->insert(e.key, withText(*e.value, "groupId", *target));
    }
    if (!copy)
        return merged;
    if (rescued)
        *rescued = true;
    return *copy;
}

QList<RemoteChange> SyncMerge::dropIdleRecoveredGroup(const QList<RemoteChange> &changes, bool *dropped)
{
    if (dropped)
        *dropped = false;
    for (const RemoteChange &c : changes) {
        if (!c.deleted() && c.kind() == QStringLiteral("phrase")
            && textOf(member(&c.data(), "groupId")) == kRescueGroupId)
            return changes;
    }
    QList<RemoteChange> out;
    out.reserve(changes.size());
    for (const RemoteChange &c : changes) {
        if (!c.deleted() && c.kind() == QStringLiteral("group") && c.id() == kRescueGroupId) {
            if (dropped)
                *dropped = true;
            continue;
        }
        out.append(c);
    }
    return out;
}

PhraseLists SyncMerge::listsOf(const SyncSnapshot &snapshot)
{
    struct Sorted {
        qint64 pos;
        const SyncSnapshot::Entry *entry;
    };
    auto byPosThenKey = [](const Sorted &a, const Sorted &b) {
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
        if (name && !name->is_string())
            typeFailure(s.entry->key, "\"name\" is not a text");
        if (parent && !parent->is_null() && !parent->is_string())
            typeFailure(s.entry->key, "\"parent\" is not a text");
        const QString id = s.entry->key.mid(kGroupPrefix.size());
        lists.groups.append(
            PhraseGroup(id, name ? jsonreading::text(*name) : QString(),
                        parent && parent->is_string() ? std::optional(jsonreading::text(*parent)) : std::nullopt));
        byGroup.insert(id, {});
    }
    for (const Sorted &s : phrases) {
        const Json &v = *s.entry->value;
        const std::optional<QString> groupId = textOf(member(&v, "groupId"));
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
    for (const PhraseGroup &g : std::as_const(lists.groups))
        lists.phrases.append(byGroup.value(g.id()));
    return lists;
}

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
            moved["pos"] = posOf(*e.value) + kDeviceOnlyOffset;
            merged.insert(e.key, std::move(moved));
            continue;
        }
        const RemoteChange &record = indexed[*it];
        const bool pristine = SampleMerge::isPristineSample(e.key, e.value.get());
        if (record.deleted()) {
            cloudDeleted.insert(e.key, e.value);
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
        Json copy = without(*merged.value(key), field);
        if (const Json *placement = member(localValue.get(), field))
            copy[field] = *placement;
        merged.insert(key, std::move(copy));
        plan.touched.insert(key);
    }
    // 6. Untouched samples under a group the cloud deleted go with it.
    for (bool removed = true; removed;) {
        removed = false;
        const QStringList keys = deviceOnly;
        for (const QString &key : keys) {
            const Json *value = local.value(key);
            const char *field =
                key.startsWith(kPhrasePrefix) ? "groupId" : (key.startsWith(kGroupPrefix) ? "parent" : nullptr);
            const std::optional<QString> ref = field ? textOf(member(value, field)) : std::nullopt;
            if (!ref)
                continue;
            const QString refKey = kGroupPrefix + *ref;
            if (cloudDeleted.contains(refKey) && !merged.contains(refKey)
                && SampleMerge::isPristineSample(key, value)) {
                deviceOnly.removeOne(key);
                deviceOnlySet.remove(key);
                merged.remove(key);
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
            id = deleted == cloudDeleted.constEnd() ? std::nullopt : textOf(member(deleted->get(), "parent"));
        }
        return std::nullopt;
    };
    bool needRescue = false;
    auto repairGroup = [&](const QString &key) -> std::optional<std::optional<QString>> {
        const Json *value = merged.value(key);
        const std::optional<QString> parent = textOf(member(value, "parent"));
        if (!parent || merged.contains(kGroupPrefix + *parent))
            return std::nullopt;
        Json copy = without(*value, "parent");
        const std::optional<QString> ancestor = aliveAncestor(parent);
        if (ancestor)
            copy["parent"] = utf8(*ancestor);
        merged.insert(key, std::move(copy));
        return std::optional<std::optional<QString>>(std::in_place, ancestor);
    };
    auto repairPhrase = [&](const QString &key) -> std::optional<QString> {
        const Json *value = merged.value(key);
        const std::optional<QString> groupId = textOf(member(value, "groupId"));
        if (groupId && merged.contains(kGroupPrefix + *groupId))
            return std::nullopt;
        std::optional<QString> target = groupId ? aliveAncestor(groupId) : std::nullopt;
        if (!target) {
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
        Json group = Json::object();
        group["name"] = utf8(rescueName);
        group["pos"] = kRescueGroupPos;
        merged.insert(kRescueGroupKey, std::move(group));
    }
    plan.remote = cloud;
    return plan;
}
