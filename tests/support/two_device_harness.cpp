/*
 * Drives two devices through random edits, syncs and injected faults against one loopback service,
 * and replays each step on a model made of plain maps. An edit changes the store and the device's
 * model together; a sync is run for real, then its recorded requests are read back in order to
 * work out what the merge should have left. The model's server map, each device's local and base
 * maps and the log of writes are shared by these steps. Quiet rounds let both devices settle
 * before the stores, the service, the pictures and the log are compared. A mismatch is thrown as a
 * failure and ends up in the result with its seed and round.
 */
#include "support/two_device_harness.h"

#include "support/await.h"
#include "support/loopback_service.h"
#include "support/sync_device.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>

#include <optional>
#include <random>

using Json = nlohmann::ordered_json;

namespace {

// ---------------------------------------------------------------------------------------------
// The model: entries of fields, positions left out.

using Fields = QMap<QString, QString>;
using Entries = QMap<QString, Fields>;
using Maybe = std::optional<Fields>;

// Model keys are the kind, a colon and the id, so groups and phrases share one map. Fields such as
// "group" and "parent" hold the bare id, here "recovered-items".
const QString kRescueKey = QStringLiteral("group:recovered-items");

QString str(const Json &v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString(); }

// A top-level group has no "parent" field at all instead of an empty one, so losing a parent is a
// field that vanishes, and the merge can treat it like any other changed field.
Fields fieldsOfGroup(const QString &name, const std::optional<QString> &parent)
{
    Fields f{{"name", name}};
    if (parent)
        f.insert("parent", *parent);
    return f;
}

// The picture names become one string, such as "A3.jpg\nA8.jpg", so the merge treats the list as a
// single value: when both devices change it, one whole list wins and the two are not combined.
Fields fieldsOfPhrase(const QString &group, const QString &content, const QStringList &images)
{
    return Fields{{"group", group}, {"content", content}, {"images", images.join('\n')}};
}

// What a change in a request body holds, as model fields.
Maybe fieldsOfChange(const Json &change)
{
    // A deletion becomes none, the same value at() gives for a key that is not in a map. The
    // comparisons of sent changes with the model rely on the two being equal.
    if (change.value("deleted", false))
        return std::nullopt;
    const Json &d = change["data"];
    if (str(change["kind"]) == "group")
        return fieldsOfGroup(str(d["name"]), d.contains("parent") ? std::optional(str(d["parent"])) : std::nullopt);
    QStringList images;
    for (const Json &n : d["images"])
        images << str(n);
    return fieldsOfPhrase(str(d["groupId"]), str(d["content"]), images);
}

Entries entriesOf(const PhraseStore &store)
{
    Entries e;
    for (const PhraseGroup &g : store.groups())
        e.insert("group:" + g.id(), fieldsOfGroup(g.name(), g.parentId()));
    for (const Phrase &p : store.phrases())
        e.insert("phrase:" + p.id(), fieldsOfPhrase(p.groupId(), p.content(), p.images()));
    return e;
}

Maybe at(const Entries &e, const QString &key)
{
    const auto it = e.constFind(key);
    return it == e.constEnd() ? std::nullopt : Maybe(*it);
}

// Counterpart of at(): storing none removes the key, so a map never holds a deleted entry.
void put(Entries &e, const QString &key, const Maybe &value)
{
    if (value)
        e.insert(key, *value);
    else
        e.remove(key);
}

// None stands for a missing entry as well as for a missing field. The merges can therefore ask for
// a field of a base that does not exist, as when an entry is new on both sides.
std::optional<QString> field(const Maybe &m, const QString &name)
{
    if (!m || !m->contains(name))
        return std::nullopt;
    return m->value(name);
}

// The merge's promise for one entry (see SyncMerge): unchanged here takes theirs, unchanged there
// keeps ours, a deletion here stays, an edit here survives a deletion there, fields changed on
// both sides keep ours.
Maybe merge3(const Maybe &a, const Maybe &l, const Maybe &r)
{
    // The order of these tests matters. Once the first two have passed, both sides differ from the
    // base, so an absent side below is a real deletion that meets a change on the other side, not
    // just an entry neither side touched.
    if (l == a)
        return r;
    if (r == a)
        return l;
    if (!l)
        return std::nullopt;
    if (!r)
        return l;
    Fields out;
    // The names come from both sides but not from the base: a field that only the base still has
    // was dropped on both sides and stays out.
    QStringList names = l->keys() + r->keys();
    names.removeDuplicates();
    for (const QString &n : names) {
        const auto af = field(a, n), lf = field(l, n), rf = field(r, n);
        // With the base {content x, group g1}, content y here and group g2 there, the result is
        // {content y, group g2}. With content y here and z there it is y. A choice of none, such
        // as a removed parent, leaves the field out.
        const auto chosen = lf == af ? rf : (rf == af ? lf : lf);
        if (chosen)
            out.insert(n, *chosen);
    }
    return out;
}

// After a send that the service took in but whose answer broke off: what the service changed
// since counts as newer, except what the user changed after sending. (A send the service refused
// or never answered leaves the device's changes ordinary edits: merge3.)
Maybe mergeUnconfirmed(const Maybe &a, const Maybe &s, const Maybe &l, const Maybe &r)
{
    // Nothing is held here. If the send carried a value, the user deleted the entry afterwards and
    // the deletion stays. If the send was itself the deletion, a service still at the base value
    // does not undo it, but a value that differs from the base is newer and is taken.
    if (!l)
        return s ? std::nullopt : (r == a ? std::nullopt : r);
    // The deletion was sent and the entry exists here again, so there are no sent fields to
    // compare with and the plain merge decides.
    if (!s)
        return merge3(a, l, r);
    // The service has no entry. If the base had none either, the addition never arrived and is
    // kept. Otherwise it was deleted there: that stands when nothing changed here since the send,
    // while a change made after the send survives.
    if (!r)
        return r == a ? l : (l == s ? std::nullopt : l);
    Fields out;
    QStringList names = l->keys() + r->keys();
    names.removeDuplicates();
    for (const QString &n : names) {
        const auto af = field(a, n), lf = field(l, n), rf = field(r, n), sf = field(s, n);
        // With base x, sent y and still y here, a service value of z wins, where merge3 would have
        // kept y. If the user went on to w after sending, w wins. If the service is still at x,
        // the sent y is kept.
        const auto chosen = lf != sf ? lf : (rf == af ? lf : rf);
        if (chosen)
            out.insert(n, *chosen);
    }
    return out;
}

// The rescue group as the rescue made it and with nothing in it: it is neither sent nor kept.
bool idleRescue(const Entries &local)
{
    const Maybe rescue = at(local, kRescueKey);
    // A parent or another name means that a user has changed the group, so it counts as an
    // ordinary one even when empty. Both spellings of the untouched name are accepted.
    if (!rescue || rescue->contains("parent")
        || (rescue->value("name") != "Recovered items" && rescue->value("name") != QStringLiteral("找回的内容")))
        return false;
    for (auto it = local.begin(); it != local.end(); ++it) {
        // Phrases point to their group by "group" and groups to theirs by "parent", so a subgroup
        // keeps the rescue group in use just as a phrase does.
        if (it->value(it.key().startsWith("phrase:") ? "group" : "parent") == "recovered-items")
            return false;
    }
    return true;
}

// What one device should hold: local mirrors its store, and base is the service's state as the
// device last took it, so their difference is what has to be sent next. In unconfirmed, the
// presence of a key means a send went without its answer; the value is what was sent, none for a
// deletion.
struct ModelDevice {
    Entries local;
    Entries base;
    QMap<QString, Maybe> unconfirmed;
};

// Phrases whose group is gone move to the nearest group that stayed, else to the rescue group;
// groups whose parent is gone become top-level.
void repair(Entries &local, const Entries &before, const Entries &previousBase)
{
    // The missing group is no longer in the merged map, so its parent is looked up in the device's
    // state before the merge, and then in the old base for a group that the device itself had
    // already dropped.
    auto parentOf = [&](const QString &id) -> std::optional<QString> {
        const QString key = "group:" + id;
        if (before.contains(key))
            return field(before.value(key), "parent");
        if (previousBase.contains(key))
            return field(previousBase.value(key), "parent");
        return std::nullopt;
    };
    // The keys are copied first because the loop may insert the rescue group into the same map.
    const QStringList keys = local.keys();
    for (const QString &key : keys) {
        if (!key.startsWith("phrase:"))
            continue;
        const QString group = local[key].value("group");
        if (local.contains("group:" + group))
            continue;
        std::optional<QString> id = group;
        std::optional<QString> target;
        // Climbs from the lost group towards the top: for a phrase in g3, under g2, under g1, with
        // g3 and g2 gone, the target is g1. The limit of 20 steps ends the climb even if the
        // recorded parents form a loop.
        for (int step = 0; id && step < 20; ++step) {
            if (local.contains("group:" + *id)) {
                target = id;
                break;
            }
            id = parentOf(*id);
        }
        if (!target) {
            if (!local.contains(kRescueKey))
                local.insert(kRescueKey, fieldsOfGroup("Recovered items", std::nullopt));
            target = "recovered-items";
        }
        local[key]["group"] = *target;
    }
    // Unlike a phrase, a group does not climb to a grandparent: it just loses the field. This
    // compares with the merged map, so only direct children of a vanished group change.
    for (auto it = local.begin(); it != local.end(); ++it) {
        if (it.key().startsWith("group:") && it->contains("parent") && !local.contains("group:" + it->value("parent")))
            it->remove("parent");
    }
}

// Replays a request that carried no changes: the service's state is merged into local, and local
// edits stay pending as differences from the new base.
void pull(ModelDevice &d, const Entries &server)
{
    const Entries before = d.local;
    // An entry that is in neither map exists only on this device, as an addition still to be sent,
    // and is left alone.
    QStringList keys = d.base.keys() + server.keys();
    keys.removeDuplicates();
    for (const QString &key : keys) {
        const Maybe a = at(d.base, key), r = at(server, key);
        // Where the service changed nothing, local stands as it is. An unconfirmed key still goes
        // through its own merge, which compares with what was sent.
        if (a == r && !d.unconfirmed.contains(key))
            continue;
        const Maybe l = at(d.local, key);
        put(d.local, key,
            d.unconfirmed.contains(key) ? mergeUnconfirmed(a, d.unconfirmed.value(key), l, r) : merge3(a, l, r));
    }
    // The old base has to be kept before it is overwritten, since repair() may need it to find the
    // parent of a group that is gone.
    const Entries previousBase = d.base;
    d.base = server;
    d.unconfirmed.clear();
    repair(d.local, before, previousBase);
}

// ---------------------------------------------------------------------------------------------
// Edits and their fate.

struct Write {
    int device;
    QString key;
    // Changes of the picture list are logged as "images", with the joined names as value. An
    // "exists" write that has a value stands for a rescue group the system made, not for a
    // deletion.
    QString field;                 // "content", "name", "group", or "exists" for a deletion
    std::optional<QString> value;  // none for a deletion
    // Counts sends across both devices, so the attempts of two writes tell which reached the
    // service first, whichever device made them. It stays -1 while the write is unsent.
    int attempt = -1;              // the step of the first send that carried it to the service
    bool acked = false;
    bool dead = false;  // replaced on its device before it was sent
};

QString describe(const Entries &e)
{
    QStringList out;
    for (auto it = e.begin(); it != e.end(); ++it) {
        QStringList f;
        for (auto jt = it->begin(); jt != it->end(); ++jt)
            f << jt.key() + "=" + QString(jt.value()).replace('\n', ',');
        out << it.key() + "{" + f.join(' ') + "}";
    }
    return out.join("\n  ");
}

// Lists only the keys whose entries differ, with "(none)" for a side that lacks the key, to keep
// failure messages short.
QString diff(const Entries &x, const Entries &y, const QString &xName, const QString &yName)
{
    QStringList out;
    QStringList keys = x.keys() + y.keys();
    keys.removeDuplicates();
    for (const QString &k : keys) {
        if (at(x, k) != at(y, k))
            out << QStringLiteral("%1: %2 %3 / %4 %5")
                       .arg(k, xName, at(x, k) ? describe({{k, *at(x, k)}}) : "(none)", yName,
                            at(y, k) ? describe({{k, *at(y, k)}}) : "(none)");
    }
    return out.join("\n");
}

// Holds one run from sign-in to the last check; go() is its only entry. Random choices come from
// one generator seeded by the options, so the order of the draws is part of what a seed means: a
// pick() or chance() that is added, removed or moved changes the course that follows.
class Run {
public:
    Run(LoopbackService &service, const QString &folder, const TwoDeviceOptions &options)
        : m_service(service), m_folder(folder), m_options(options), m_rng(options.seed)
    {
    }

    TwoDeviceResult go();

private:
    // Not derived from std::exception, so go() catches it separately from errors thrown by the
    // code under test. Throwing lets fail() be called at any depth without results being passed
    // back.
    struct Failure {
        QString what;
    };
    [[noreturn]] void fail(const QString &what) { throw Failure{what}; }
    void log(const QString &text)
    {
        if (m_options.log)
            m_options.log(text);
    }
    void trace(const QString &text)
    {
        if (m_trace)
            log("trace: " + text);
    }
    bool m_trace = qEnvironmentVariableIsSet("QUIPSTOW_TWO_DEVICE_TRACE");
    // Gives 0 to n - 1, and 0 without drawing when n is not positive. The caller must still make
    // sure that a list is not empty before using the result as an index.
    int pick(int n) { return n <= 0 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(m_rng)); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_rng) < p; }

    void edit(int d);
    // Runs the device's sync and replays it on the model; the number of sends it made.
    int sync(int d, const Json &fault, bool faultApplies);
    void settle();
    void check();
    void checkStore(int d, const QString &when);
    void addWrite(int d, const QString &key, const QString &fieldName, const std::optional<QString> &value);
    void deleteEntry(int d, const QString &key);

    LoopbackService &m_service;
    QString m_folder;
    TwoDeviceOptions m_options;
    std::mt19937_64 m_rng;
    std::unique_ptr<SyncDevice> m_devices[2];
    ModelDevice m_model[2];
    // What the service should hold now, updated from the sends it took in. Both devices are
    // replayed against this one map.
    Entries m_server;
    QList<Write> m_writes;
    QHash<QString, QByteArray> m_pictures;
    // A group that edit() refuses to delete, so there is a group left to pick from when phrases
    // are added.
    QString m_protectedGroup;
    int m_step = 0;
    int m_counter = 0;
    int m_round = 0;
    TwoDeviceResult m_result;
};

// The names also serve as folder names and as the start of edit tags, which keeps texts and
// picture names such as "A7.jpg" from clashing between the devices.
const char *kDeviceNames[2] = {"A", "B"};

TwoDeviceResult Run::go()
{
    QElapsedTimer timer;
    timer.start();
    try {
        m_service.reset();
        m_service.createAccount("twin@example.com", "secret1");
        for (int d = 0; d < 2; ++d) {
            // Short waits so that a stalled answer costs about a second.
            SyncApiLimits limits = quickSyncLimits();
            limits.headMs = 1000;
            limits.bodyIdleMs = 1000;
            // The second clock starts 100,000,000,000 ms, a little over three years, ahead of the
            // first. The model knows no time, so its expected results are the same whatever the
            // clocks say.
            m_devices[d] = std::make_unique<SyncDevice>(m_folder + "/" + kDeviceNames[d], m_service.baseUrl(),
                                                        1'800'000'000'000LL + d * 100'000'000'000LL, limits);
            awaitTask(m_devices[d]->engine->login("twin@example.com", "secret1"));
            m_devices[d]->sync();
            // The first device uploads the shared group before the second one is created, so the
            // second receives it with its sign-in sync and both can start from the same model.
            if (d == 0) {
                m_protectedGroup = awaitTask(m_devices[0]->store->addGroup("Home")).id();
                m_devices[0]->sync();
            }
        }
        // Sign-in and setup requests are dropped here, or the first replayed run would take them
        // for its own.
        m_service.clearRequests();
        m_server = entriesOf(*m_devices[0]->store);
        for (int d = 0; d < 2; ++d) {
            m_model[d].local = m_model[d].base = m_server;
            checkStore(d, "after sign-in");
        }
        for (m_round = 1; m_round <= m_options.rounds; ++m_round) {
            // With quietEvery at 5, rounds 5, 10 and so on run without faults and end in a full
            // check. It must not be zero, being the divisor.
            const bool quiet = m_round % m_options.quietEvery == 0;
            for (int d = 0; d < 2; ++d) {
                for (int n = pick(4); n > 0; --n)
                    edit(d);
            }
            const int first = pick(2);
            for (int i = 0; i < 2; ++i) {
                const int d = i == 0 ? first : 1 - first;
                // A device skips its sync in about one round of five, so its edits pile up and
                // meet older bases.
                if (!chance(0.8))
                    continue;
                Json fault;
                // Tells the replay whether the service took in the request that failed. The device
                // cannot know this, but the expected server map depends on it.
                bool applies = false;
                if (!quiet && chance(0.35)) {
                    // "/sync" stands twice, so half of the faults are aimed at it.
                    static const char *paths[] = {"/sync", "/sync", "/account/me", "/images/*"};
                    const QString path = paths[pick(4)];
                    const int roll = pick(20);
                    // Out of 20 rolls, five give kind 0, five kind 1, four kind 2, one kind 3 and
                    // five kind 4. The stall is the rarest because it costs real waiting time.
                    const int kind = roll < 5 ? 0 : roll < 10 ? 1 : roll < 14 ? 2 : roll < 15 ? 3 : 4;
                    fault = Json{{"path", path.toStdString()}};
                    if (path == "/sync" && chance(0.5))
                        fault["after"] = 1;
                    switch (kind) {
                    case 0:
                        fault["status"] = 500;
                        fault["body"] = {{"detail", "boom"}};
                        break;
                    case 1:
                        fault["cut"] = "head";
                        fault["count"] = 4;
                        break;
                    case 2:
                        fault["cut"] = "body";
                        fault["count"] = 4;
                        applies = true;
                        break;
                    case 3:
                        fault["stall"] = 1.3;
                        applies = true;
                        break;
                    default:
                        // Cut once, in the answer: the service applied the request.
                        fault["cut"] = "body";
                        applies = true;
                        break;
                    }
                    ++m_result.faults;
                }
                sync(d, fault, applies);
            }
            if (quiet) {
                settle();
                check();
            }
            // Set at the end of a round, so after a failure the result counts only completed
            // rounds.
            m_result.rounds = m_round;
        }
        // Edits since the last quiet round are checked here. By now m_round is one past the last
        // round, so with 40 rounds a failure at this point reports round 41.
        settle();
        check();
    } catch (const Failure &f) {
        m_result.ok = false;
        m_result.failure = QStringLiteral("seed %1, round %2: %3").arg(m_options.seed).arg(m_round).arg(f.what);
    } catch (const std::exception &e) {
        m_result.ok = false;
        m_result.failure = QStringLiteral("seed %1, round %2: %3").arg(m_options.seed).arg(m_round).arg(e.what());
    }
    // Reached after success and failure alike, so both engines are gone before the caller uses the
    // service or the folder again.
    for (auto &device : m_devices)
        device.reset();
    log(QStringLiteral("two devices: seed %1, %2 rounds, %3 runs (%4 failed), %5 faults, %6 ms")
            .arg(m_options.seed)
            .arg(m_result.rounds)
            .arg(m_result.runs)
            .arg(m_result.failedRuns)
            .arg(m_result.faults)
            .arg(timer.elapsed()));
    return m_result;
}

void Run::addWrite(int d, const QString &key, const QString &fieldName, const std::optional<QString> &value)
{
    trace(QStringLiteral("%1 writes %2 %3 = %4").arg(kDeviceNames[d], key, fieldName, value.value_or("(deleted)")));
    // What the device had not sent yet of this field (of any field, for a deletion) never will be.
    for (Write &w : m_writes) {
        // If "edit A7" is followed by "edit A9" on the same phrase before a sync, A7 is marked
        // dead and need not reach the service. Writes already sent keep their state and may still
        // be acknowledged.
        if (w.device == d && w.key == key && (w.field == fieldName || fieldName == "exists") && w.attempt < 0)
            w.dead = true;
    }
    m_writes.append(Write{d, key, fieldName, value});
}

// Changes the model and the log only. The caller has already deleted the entry in the store.
void Run::deleteEntry(int d, const QString &key)
{
    addWrite(d, key, "exists", std::nullopt);
    m_model[d].local.remove(key);
}

void Run::edit(int d)
{
    SyncDevice &dev = *m_devices[d];
    PhraseStore &store = *dev.store;
    ModelDevice &model = m_model[d];
    // Both lists are snapshots from before the edit. The deletion of a group depends on that,
    // since it has to find the phrases that went with it.
    const QList<PhraseGroup> groups = store.groups();
    const QList<Phrase> phrases = store.allPhrases();
    const QString tag = QStringLiteral("%1%2").arg(kDeviceNames[d]).arg(++m_counter);
    // The bounds are running percentages: 24 in 100 add a phrase, the next 20 change a text, and
    // so on. A move needs a second group; without one, rolls 44 to 53 fall through to adding a
    // picture. The early returns leave store and model untouched.
    const int roll = pick(100);
    // Without phrases an addition is forced, so the branches below can pick a phrase without
    // testing for an empty list.
    if (roll < 24 || phrases.isEmpty()) {
        const PhraseGroup g = groups[pick(int(groups.size()))];
        const Phrase p = awaitTask(store.addPhrase(g.id(), "text " + tag));
        model.local.insert("phrase:" + p.id(), fieldsOfPhrase(g.id(), p.content(), {}));
        // Text and group are logged as separate writes because another device can later replace
        // one and leave the other.
        addWrite(d, "phrase:" + p.id(), "content", p.content());
        addWrite(d, "phrase:" + p.id(), "group", g.id());
    } else if (roll < 44) {
        const Phrase p = phrases[pick(int(phrases.size()))];
        const QString content = "edit " + tag;
        awaitTask(store.updatePhrase(p.id(), {.content = content}));
        model.local["phrase:" + p.id()]["content"] = content;
        addWrite(d, "phrase:" + p.id(), "content", content);
    } else if (roll < 54 && groups.size() > 1) {
        const Phrase p = phrases[pick(int(phrases.size()))];
        const PhraseGroup g = groups[pick(int(groups.size()))];
        if (g.id() == p.groupId())
            return;
        awaitTask(store.updatePhrase(p.id(), {.groupId = g.id()}));
        model.local["phrase:" + p.id()]["group"] = g.id();
        addWrite(d, "phrase:" + p.id(), "group", g.id());
    } else if (roll < 62) {
        const Phrase p = phrases[pick(int(phrases.size()))];
        if (p.images().size() >= 9)
            return;
        const QString name = tag + ".jpg";
        QByteArray bytes(256 + pick(3000), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(pick(256));
        // The bytes are kept so that check() can compare the file on both devices, including the
        // one that had to download it. The file is saved before the phrase names it, so the phrase
        // does not refer to a picture that is not there yet.
        m_pictures.insert(name, bytes);
        awaitTask(store.saveImageFile(name, bytes));
        const QStringList images = p.images() + QStringList{name};
        awaitTask(store.updatePhrase(p.id(), {.images = images}));
        model.local["phrase:" + p.id()]["images"] = images.join('\n');
        addWrite(d, "phrase:" + p.id(), "images", images.join('\n'));
    } else if (roll < 67) {
        const Phrase p = phrases[pick(int(phrases.size()))];
        if (p.images().isEmpty())
            return;
        QStringList images = p.images();
        images.removeAt(pick(int(images.size())));
        awaitTask(store.updatePhrase(p.id(), {.images = images}));
        model.local["phrase:" + p.id()]["images"] = images.join('\n');
        addWrite(d, "phrase:" + p.id(), "images", images.join('\n'));
    } else if (roll < 75) {
        const Phrase p = phrases[pick(int(phrases.size()))];
        awaitTask(store.deletePhrase(p.id()));
        deleteEntry(d, "phrase:" + p.id());
    } else if (roll < 83) {
        std::optional<QString> parent;
        if (chance(0.5)) {
            const PhraseGroup g = groups[pick(int(groups.size()))];
            if (store.canAddChild(g))
                parent = g.id();
        }
        const PhraseGroup g = awaitTask(store.addGroup("group " + tag, parent));
        model.local.insert("group:" + g.id(), fieldsOfGroup(g.name(), parent));
        addWrite(d, "group:" + g.id(), "name", g.name());
    } else if (roll < 91) {
        const PhraseGroup g = groups[pick(int(groups.size()))];
        const QString name = "renamed " + tag;
        awaitTask(store.renameGroup(g.id(), name));
        model.local["group:" + g.id()]["name"] = name;
        addWrite(d, "group:" + g.id(), "name", name);
    } else if (roll < 95) {
        const PhraseGroup g = groups[pick(int(groups.size()))];
        if (g.id() == m_protectedGroup)
            return;
        // Must be read before the deletion, while the store still knows the subtree. The subgroups
        // and the phrases in them are logged as deletions of their own, because the service keeps
        // a separate entry for each.
        const QSet<QString> gone = store.groupAndDescendantIds(g.id());
        awaitTask(store.deleteGroup(g.id()));
        for (const QString &id : gone)
            deleteEntry(d, "group:" + id);
        for (const Phrase &p : phrases) {
            if (gone.contains(p.groupId()))
                deleteEntry(d, "phrase:" + p.id());
        }
    } else {
        const PhraseGroup g = groups[pick(int(groups.size()))];
        const int n = int(store.phrasesIn(g.id()).size());
        if (n < 2)
            return;
        // Neither the model nor the log changes, since positions are not part of them. The result
        // of a move is compared only in check(), device against device.
        awaitTask(store.reorderPhrases(g.id(), pick(n), pick(n)));
    }
    trace(QStringLiteral("%1 edit %2 (roll %3)").arg(kDeviceNames[d]).arg(tag).arg(roll));
    checkStore(d, "after an edit");
}

// Expects the model to be up to date already, so an edit or a replay has to finish its changes to
// the maps before calling it.
void Run::checkStore(int d, const QString &when)
{
    const Entries actual = entriesOf(*m_devices[d]->store);
    if (actual != m_model[d].local)
        fail(QStringLiteral("device %1 %2 differs from the model:\n%3")
                 .arg(kDeviceNames[d], when, diff(actual, m_model[d].local, "store", "model")));
}

int Run::sync(int d, const Json &fault, bool faultApplies)
{
    int sends = 0;
    SyncDevice &dev = *m_devices[d];
    ModelDevice &model = m_model[d];
    if (!fault.is_null())
        m_service.fault(fault);
    // The service records the requests of both devices together; the token tells which belong to
    // this one. It is read before the run so that it is the one the run starts with.
    const QString bearer = "Bearer " + dev.engine->token().value_or(QString());
    dev.sync();
    // A fault that this run did not trigger would otherwise hit a later one, which may be meant to
    // run without faults.
    if (!fault.is_null())
        m_service.control("clear-faults");
    ++m_result.runs;
    const bool ok = dev.engine->status() == SyncStatus::idle;
    if (!ok)
        ++m_result.failedRuns;
    // A run may succeed despite a fault, for instance when it never asks for the path concerned,
    // but without a fault it has no excuse to fail.
    if (!ok && fault.is_null())
        fail(QStringLiteral("device %1: a run without a fault ended %2 (%3)")
                 .arg(kDeviceNames[d])
                 .arg(int(dev.engine->status()))
                 .arg(dev.engine->serviceFailure() ? QString::fromUtf8(dev.engine->serviceFailure()->what())
                                                   : QString()));

    // The device's requests (each sent once: the network layer never sends one again by itself).
    struct Request {
        QString method, path;
        std::string body;
    };
    QList<Request> requests;
    for (const Json &r : m_service.takeRequests()) {
        if (!r["headers"].contains("authorization") || str(r["headers"]["authorization"]) != bearer)
            continue;
        requests.append(Request{str(r["method"]), str(r["path"]),
                                r.contains("body") ? r["body"].get<std::string>() : std::string()});
    }
    trace(QStringLiteral("%1 run %2 fault %3")
              .arg(kDeviceNames[d])
              .arg(ok ? "ok" : "failed")
              .arg(QString::fromStdString(fault.dump())));
    for (const Request &r : requests)
        trace(QStringLiteral("   %1 %2 %3").arg(r.method, r.path, QString::fromStdString(r.body).left(2000)));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const Request &r = requests[i];
        // Only these requests change entries. Account and picture requests matter to the replay
        // just by their place, as a possible last request.
        if (r.method != "POST" || r.path != "/sync")
            continue;
        // A run stops at the request that fails, so only the last one can have gone without a good
        // answer. An earlier exchange of a failed run counts as complete.
        const bool failed = !ok && i == requests.size() - 1;
        const Json changes = Json::parse(r.body)["changes"];
        if (changes.empty()) {
            // A failed fetch brought nothing, so neither local nor base moves.
            if (!failed)
                pull(model, m_server);
            continue;
        }
        // A send: it carries what the device changed since it last took the service's state
        // (the rescue group only with a phrase for it), and nothing else but positions.
        ++m_step;
        ++sends;
        QSet<QString> sent;
        QHash<QString, Maybe> sentValues;
        for (const Json &c : changes) {
            const QString key = str(c["kind"]) + ":" + str(c["id"]);
            sent.insert(key);
            const Maybe value = fieldsOfChange(c);
            sentValues.insert(key, value);
            // The comparison is with the model as the earlier requests of this run left it, which
            // is why the requests are replayed strictly in order: a fetch may just have merged in
            // what is now sent.
            if (value != at(model.local, key))
                fail(QStringLiteral("device %1 sent %2 as %3, it holds %4")
                         .arg(kDeviceNames[d], key, value ? describe({{key, *value}}) : "a deletion",
                              at(model.local, key) ? describe({{key, *at(model.local, key)}}) : "nothing"));
            // The rescue group made anew for a phrase that lost its group (also over a deletion
            // of it that this device's merge kept): the system's write.
            if (key == kRescueKey && value && value != at(model.base, key) && !value->contains("parent")
                && value->value("name") == "Recovered items")
                m_writes.append(Write{d, key, "exists", QStringLiteral("rescued"), m_step});
        }
        // The converse test: whatever differs between local and base has to be in the send. The
        // one exception is an idle rescue group the service has never held.
        QStringList keys = model.local.keys() + model.base.keys();
        keys.removeDuplicates();
        for (const QString &key : keys) {
            if (at(model.local, key) != at(model.base, key) && !sent.contains(key)
                && !(key == kRescueKey && !model.base.contains(key) && idleRescue(model.local)))
                fail(QStringLiteral("device %1 did not send its change of %2: it holds %3, took %4")
                         .arg(kDeviceNames[d], key,
                              at(model.local, key) ? describe({{key, *at(model.local, key)}}) : "nothing",
                              at(model.base, key) ? describe({{key, *at(model.base, key)}}) : "nothing"));
        }
        // A write counts from the send that carried it to the service (a refused send did not
        // reach it). A send that carries another value for it shows that a merge replaced it on
        // the device before it went out (another device's later change, a rescue): it never
        // will, and what went out in its place is the device's write of this step.
        const bool reached = !failed || faultApplies;
        // Collected apart and added after the loop, because appending to m_writes while walking it
        // could move the elements being visited.
        QList<Write> replacements;
        for (Write &w : m_writes) {
            if (w.device != d || w.dead || w.attempt >= 0 || !reached || !sentValues.contains(w.key))
                continue;
            const Maybe value = sentValues.value(w.key);
            // For a deletion only the presence of the entry counts, so "present" is a mere marker
            // and its text is not compared with a logged value.
            const std::optional<QString> sentField =
                w.field == "exists" ? (value ? std::optional<QString>("present") : std::nullopt) : field(value, w.field);
            if (w.field == "exists" ? bool(value) == w.value.has_value() : sentField == w.value) {
                w.attempt = m_step;
                continue;
            }
            // Suppose this device wrote "edit A4", then merged in "edit B5" and sends the entry
            // with that text: the write of A4 is dead, and a new write with "edit B5" takes its
            // place at this step.
            w.dead = true;
            replacements.append(Write{d, w.key, w.field, sentField, m_step});
        }
        m_writes += replacements;
        if (!failed || faultApplies) {
            for (const Json &c : changes)
                put(m_server, str(c["kind"]) + ":" + str(c["id"]), fieldsOfChange(c));
        }
        if (failed) {
            // A send without an answer may have reached the service; a refused one did not and
            // leaves the device's changes its own edits.
            if (!fault.contains("status")) {
                // This also covers an answer cut so early that the service took nothing in. The
                // device sees no difference, so the key is marked either way and
                // mergeUnconfirmed() sorts it out at the next fetch.
                for (const QString &key : sent)
                    model.unconfirmed.insert(key, at(model.local, key));
            }
            continue;
        }
        for (Write &w : m_writes) {
            if (w.device == d && w.attempt == m_step)
                w.acked = true;
        }
        // The answer: everything the service holds (nothing else reached it meanwhile). An idle
        // rescue group that was not sent does not stay.
        const Entries before = model.local;
        const Entries previousBase = model.base;
        // Taking the server map whole loses no edit: the tests above have shown that local changes
        // were in this send, and the send has just been applied to that map.
        model.local = m_server;
        model.base = m_server;
        model.unconfirmed.clear();
        // The other device may have deleted a group that a phrase here still names. The repair
        // then leaves local ahead of base, and the difference goes out with a later send.
        repair(model.local, before, previousBase);
    }
    if (ok) {
        // What reached the service in an exchange that failed, and is still there, is confirmed now.
        for (Write &w : m_writes) {
            if (w.device != d || w.dead || w.acked || w.attempt < 0)
                continue;
            const Maybe current = at(m_server, w.key);
            if (w.field == "exists" ? !current : (current && current->value(w.field) == w.value))
                w.acked = true;
        }
    }
    checkStore(d, ok ? "after a run" : "after a failed run");
    return sends;
}

void Run::settle()
{
    // One cycle is not enough when the second device sends, since the first has not seen that yet.
    // Only a cycle without sends proves that both hold the service's last state. If eight cycles
    // do not get there, the devices are taken to be answering each other without end.
    for (int cycle = 0; cycle < 8; ++cycle) {
        const int sends = sync(0, Json(), false) + sync(1, Json(), false);
        if (sends == 0)
            return;
    }
    fail("the devices do not settle");
}

// Expects settle() to have run just before; with edits still pending the devices would rightly
// differ.
void Run::check()
{
    const PhraseStore &a = *m_devices[0]->store;
    const PhraseStore &b = *m_devices[1]->store;
    auto order = [](const PhraseStore &s) {
        QStringList out;
        for (const PhraseGroup &g : s.groups())
            out << "group:" + g.id() + "<" + g.parentId().value_or("") + ">";
        // Phrases in their order within each group (the order across groups is the store's own).
        for (const PhraseGroup &g : s.groups()) {
            for (const Phrase &p : s.phrasesIn(g.id()))
                out << "phrase:" + p.id() + "@" + g.id();
        }
        return out;
    };
    if (order(a) != order(b)) {
        const QStringList x = order(a), y = order(b);
        // Finds the first place where the orders part, and the message shows at most four entries
        // of each from there.
        qsizetype i = 0;
        while (i < x.size() && i < y.size() && x[i] == y[i])
            ++i;
        fail(QStringLiteral("the devices differ in order from entry %1:\n  A: %2\n  B: %3")
                 .arg(i)
                 .arg(x.mid(i, 4).join(' '), y.mid(i, 4).join(' ')));
    }
    // What the service really holds.
    Entries service;
    const Json records = m_service.get("records?email=twin@example.com&channel=sync&since=0");
    // A record marked as deleted turns into none, so put() leaves it out and only living entries
    // are compared.
    for (const Json &r : records["changes"])
        put(service, str(r["kind"]) + ":" + str(r["id"]), fieldsOfChange(r));
    if (service != m_server)
        fail("the service differs from the model:\n" + diff(service, m_server, "service", "model"));
    for (int d = 0; d < 2; ++d) {
        if (entriesOf(*m_devices[d]->store) != service)
            fail(QStringLiteral("device %1 differs from the service:\n%2")
                     .arg(kDeviceNames[d], diff(entriesOf(*m_devices[d]->store), service, "device", "service")));
        if (entriesOf(*m_devices[d]->store) != m_server)
            fail(QStringLiteral("device %1 differs from the service's model:\n%2")
                     .arg(kDeviceNames[d], diff(entriesOf(*m_devices[d]->store), m_server, "device", "model")));
        for (const Phrase &p : m_devices[d]->store->phrases()) {
            for (const QString &name : p.images()) {
                QFile f(m_devices[d]->picturePath(name));
                // A name missing from m_pictures yields empty bytes, so a picture that no edit
                // created matches nothing but an empty file.
                if (!f.open(QIODevice::ReadOnly) || f.readAll() != m_pictures.value(name))
                    fail(QStringLiteral("device %1 lacks the picture %2 of %3").arg(kDeviceNames[d], name, p.id()));
            }
        }
    }
    // No acknowledged edit is lost.
    for (qsizetype index = 0; index < m_writes.size(); ++index) {
        const Write &w = m_writes[index];
        // The promise covers acknowledged writes alone. One that was dead, unsent or never
        // confirmed may vanish.
        if (!w.acked)
            continue;
        const Maybe now = at(m_server, w.key);
        bool holds = w.field == "exists" ? bool(now) == w.value.has_value() : (now && now->value(w.field) == w.value);
        // A phrase placed in a group that is gone lives on elsewhere (the rescue).
        if (w.field == "group" && !m_server.contains("group:" + w.value.value_or("")))
            holds = true;
        if (holds)
            continue;
        bool superseded = false;
        // The same user changed it again (whatever became of that change).
        for (qsizetype next = index + 1; next < m_writes.size(); ++next) {
            const Write &later = m_writes[next];
            if (later.device == w.device && later.key == w.key
                && (later.field == w.field || later.field == "exists" || w.field == "exists"))
                superseded = true;
        }
        for (const Write &later : std::as_const(m_writes)) {
            // A phrase placed in a group that a user deleted (whether or not that deletion went out
            // in the end: another device's edit of the group may have brought it back) lives on
            // in the nearest group that stayed.
            if (w.field == "group" && later.field == "exists" && !later.value && !later.dead
                && later.key == "group:" + w.value.value_or(""))
                superseded = true;
            // Between devices the place in the log says nothing about arrival, so the send step
            // decides. For a write sent at step 5, a write of the same field sent at step 7
            // explains the loss, one sent at step 4 does not, and an unsent one, at -1, is skipped
            // too.
            if (later.attempt <= w.attempt || later.dead)
                continue;
            if (later.key == w.key && (later.field == w.field || later.field == "exists" || w.field == "exists"))
                superseded = true;
            // A phrase's group that went later takes the phrase elsewhere.
            if (w.field == "group" && later.field == "exists" && later.key == "group:" + w.value.value_or(""))
                superseded = true;
        }
        if (!superseded)
            fail(QStringLiteral("an acknowledged edit is lost: %1 %2 = %3 by %4 (sent at step %5); now %6")
                     .arg(w.key, w.field, w.value.value_or("(deleted)"), kDeviceNames[w.device])
                     .arg(w.attempt)
                     .arg(now ? describe({{w.key, *now}}) : "(none)"));
    }
    log(QStringLiteral("round %1: %2 entries, both devices equal the model").arg(m_round).arg(m_server.size()));
}

}  // namespace

// Creates the parent folder for the two device folders. Failures and standard exceptions inside
// the run come back in the result and are not thrown at the caller.
TwoDeviceResult runTwoDevices(LoopbackService &service, const QString &folder, const TwoDeviceOptions &options)
{
    QDir().mkpath(folder);
    Run run(service, folder, options);
    return run.go();
}
