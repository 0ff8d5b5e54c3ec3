// Two devices on one account, random edits on both sides between syncs, faults in the exchanges;
// after every quiet round both equal a reference model and no acknowledged edit is lost (see
// tests/support/two_device_harness.h). QUIPSTOW_TWO_DEVICE_SEED and QUIPSTOW_TWO_DEVICE_ROUNDS
// change the seed and the number of rounds (200 by default, well under two minutes on a small
// machine); bench/soak_two_devices runs the long soak.
#include "l10n/lang.h"
#include "support/await.h"
#include "support/loopback_service.h"
#include "support/sync_device.h"
#include "support/test_env.h"
#include "support/two_device_harness.h"
#include "sync/library_sync.h"

#include <QtTest>

#include <random>

using Json = nlohmann::ordered_json;

namespace {

QString str(const Json &v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString(); }

// One library entry as the model keeps it: a group's name; an item's group, name, stored file
// and size (positions left out).
using Fields = QMap<QString, QString>;
using Entries = QMap<QString, Fields>;

Fields fieldsOf(const Json &change)
{
    const Json &d = change["data"];
    if (str(change["kind"]).endsWith("_group"))
        return Fields{{"name", str(d["name"])}};
    return Fields{{"group", str(d["groupId"])},
                  {"name", str(d["name"])},
                  {"file", str(d["file"])},
                  {"size", QString::number(d.value("size", qint64(-1)))}};
}

Entries entriesOf(const SyncDevice &d)
{
    Entries out;
    for (const LibraryStore *store : {d.imageLibrary.get(), d.docLibrary.get()}) {
        const QString p = LibrarySync::prefix(store);
        for (const LibraryGroup &g : store->groups())
            out.insert(p + "_group:" + g.id(), Fields{{"name", g.name()}});
        for (const LibraryItem &i : store->items())
            out.insert(p + "_item:" + i.id(),
                       Fields{{"group", i.groupId()},
                              {"name", i.name()},
                              {"file", i.file()},
                              {"size", QString::number(i.size())}});
    }
    return out;
}

// Both libraries in their order, for comparing two devices.
QStringList orderOf(const SyncDevice &d)
{
    QStringList out;
    for (const LibraryStore *store : {d.imageLibrary.get(), d.docLibrary.get()}) {
        for (const LibraryGroup &g : store->groups()) {
            out << g.id();
            for (const LibraryItem &i : store->itemsIn(g.id()))
                out << "  " + i.id();
        }
    }
    return out;
}

QString describe(const Entries &x, const Entries &y)
{
    QStringList out;
    QStringList keys = x.keys() + y.keys();
    keys.removeDuplicates();
    for (const QString &k : keys) {
        if (x.value(k) != y.value(k) || x.contains(k) != y.contains(k)) {
            auto one = [](const Entries &e, const QString &key) {
                if (!e.contains(key))
                    return QStringLiteral("(none)");
                QStringList f;
                for (auto it = e[key].begin(); it != e[key].end(); ++it)
                    f << it.key() + "=" + it.value();
                return f.join(' ');
            };
            out << k + ": " + one(x, k) + " / " + one(y, k);
        }
    }
    return out.join("\n");
}

// Two devices on one account editing both libraries at random (groups and items added, renamed,
// moved, reordered and deleted; files from a few bytes to a few MB), with faults injected into the
// library exchanges, the transfer addresses and the transfers themselves.
//
// The model is the service as the devices' requests made it: every library request that reached
// the service (a fault that answers before the request is handled keeps it out) applies its
// changes in order. After each quiet round (no faults; both devices synchronised until nothing
// more goes out):
//   - both devices hold the same groups and items, in the same order, equal to the model and to
//     what the service holds;
//   - every item's file is on both devices with the bytes it was added with;
//   - no edit is lost: each edit a device made is in the model, unless a later edit of the same
//     field or a deletion reached the service after it, the entry was deleted elsewhere, or an
//     item's group went (the item then lives on in the rescue group);
//   - nothing is deleted that no one deleted: an item disappears only after a user deleted it or
//     its group.
class LibraryTwins {
public:
    LibraryTwins(LoopbackService &service, const QString &folder, quint64 seed, int rounds)
        : m_service(service), m_folder(folder), m_rng(seed), m_seed(seed), m_rounds(rounds)
    {
    }

    QString go();
    int faults = 0;
    int runs = 0;
    int failedRuns = 0;
    int rescued = 0;  // items seen in the rescue group at the checks
    qint64 bytesMoved = 0;

private:
    struct Failure {
        QString what;
    };
    struct Edit {
        int device;
        QString key;
        QString field;                 // "name", "group", or "exists" (an addition or a deletion)
        std::optional<QString> value;  // none: deleted
        int sentAt = -1;               // the request that first carried it to the service
        bool dead = false;             // replaced on its device before it was sent
    };

    [[noreturn]] void fail(const QString &what) { throw Failure{what}; }
    int pick(int n) { return n <= 0 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(m_rng)); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_rng) < p; }
    void edit(int d);
    void addEdit(int d, const QString &key, const QString &field, const std::optional<QString> &value);
    int sync(int d, bool withFault);
    void settle();
    void check();

    LoopbackService &m_service;
    QString m_folder;
    std::mt19937_64 m_rng;
    quint64 m_seed;
    int m_rounds;
    int m_round = 0;
    int m_counter = 0;
    int m_step = 0;
    bool m_trace = qEnvironmentVariableIsSet("QUIPSTOW_TWO_DEVICE_TRACE");
    std::unique_ptr<SyncDevice> m_devices[2];
    Entries m_model;
    QList<Edit> m_edits;
    QHash<QString, QByteArray> m_bytes;                    // item id → the file's bytes
    QSet<QString> m_userDeleted;                           // keys a user deleted (an item directly or with its group)
    QHash<QString, QList<std::pair<int, int>>> m_upserts;  // key → (device, step) of the sends that set it
};

const char *kTwinNames[2] = {"A", "B"};

QString LibraryTwins::go()
{
    try {
        m_service.reset();
        m_service.createAccount("lib-twin@example.com", "secret1");
        for (int d = 0; d < 2; ++d) {
            m_devices[d] =
                std::make_unique<SyncDevice>(m_folder + "/lib-" + kTwinNames[d], m_service.baseUrl(),
                                             1'800'000'000'000LL + d * 100'000'000'000LL, quickSyncLimits(), true);
            awaitTask(m_devices[d]->engine->login("lib-twin@example.com", "secret1"));
            m_devices[d]->sync();
        }
        m_service.clearRequests();
        for (m_round = 1; m_round <= m_rounds; ++m_round) {
            const bool quiet = m_round % 4 == 0;
            for (int d = 0; d < 2; ++d) {
                for (int n = pick(4); n > 0; --n)
                    edit(d);
            }
            const int first = pick(2);
            for (int i = 0; i < 2; ++i) {
                if (chance(0.85))
                    sync(i == 0 ? first : 1 - first, !quiet && chance(0.5));
            }
            if (quiet) {
                settle();
                check();
            }
        }
        settle();
        check();
    } catch (const Failure &f) {
        return QStringLiteral("seed %1, round %2: %3").arg(m_seed).arg(m_round).arg(f.what);
    } catch (const std::exception &e) {
        return QStringLiteral("seed %1, round %2: %3").arg(m_seed).arg(m_round).arg(e.what());
    }
    for (auto &device : m_devices)
        device.reset();
    return {};
}

void LibraryTwins::addEdit(int d, const QString &key, const QString &field, const std::optional<QString> &value)
{
    if (m_trace)
        qInfo("trace: %s edits %s %s = %s", kTwinNames[d], qPrintable(key), qPrintable(field),
              qPrintable(value.value_or("(deleted)")));
    for (Edit &e : m_edits) {
        if (e.device == d && e.key == key && (e.field == field || field == "exists") && e.sentAt < 0)
            e.dead = true;
    }
    m_edits.append(Edit{d, key, field, value});
}

void LibraryTwins::edit(int d)
{
    SyncDevice &dev = *m_devices[d];
    LibraryStore &store = chance(0.5) ? *dev.imageLibrary : *dev.docLibrary;
    const QString p = LibrarySync::prefix(&store);
    const QList<LibraryGroup> groups = store.groups();
    const QList<LibraryItem> items = store.items();
    const QString tag = QStringLiteral("%1%2").arg(kTwinNames[d]).arg(++m_counter);
    const int roll = pick(100);
    if (groups.isEmpty() || (roll < 8 && groups.size() < 4)) {
        const LibraryGroup g = awaitTask(store.addGroup("group " + tag));
        addEdit(d, p + "_group:" + g.id(), "exists", g.name());
    } else if (roll < 38 || items.isEmpty()) {
        const LibraryGroup g = groups[pick(int(groups.size()))];
        // Mostly small files, now and then one of a few MB.
        const int size = chance(0.08) ? (1 << 20) + pick(2 << 20) : 1 + pick(20000);
        QByteArray bytes(size, Qt::Uninitialized);
        std::uniform_int_distribution<int> byte(0, 255);
        for (char &c : bytes)
            c = char(byte(m_rng));
        const LibraryItem item = awaitTask(store.addFile(g.id(), "file " + tag + ".bin", bytes));
        m_bytes.insert(item.id(), bytes);
        addEdit(d, p + "_item:" + item.id(), "exists", item.name());
        addEdit(d, p + "_item:" + item.id(), "group", g.id());
    } else if (roll < 52) {
        const LibraryItem item = items[pick(int(items.size()))];
        const QString name = "renamed " + tag + ".bin";
        awaitTask(store.renameItem(item.id(), name));
        addEdit(d, p + "_item:" + item.id(), "name", name);
    } else if (roll < 64) {
        const LibraryItem item = items[pick(int(items.size()))];
        const LibraryGroup g = groups[pick(int(groups.size()))];
        if (g.id() == item.groupId())
            return;
        awaitTask(store.moveItem(item.id(), g.id()));
        addEdit(d, p + "_item:" + item.id(), "group", g.id());
    } else if (roll < 74) {
        const LibraryItem item = items[pick(int(items.size()))];
        awaitTask(store.deleteItem(item.id()));
        addEdit(d, p + "_item:" + item.id(), "exists", std::nullopt);
        m_userDeleted.insert(p + "_item:" + item.id());
    } else if (roll < 82) {
        const LibraryGroup g = groups[pick(int(groups.size()))];
        const QString name = "renamed " + tag;
        awaitTask(store.renameGroup(g.id(), name));
        addEdit(d, p + "_group:" + g.id(), "name", name);
    } else if (roll < 92) {
        const LibraryGroup g = groups[pick(int(groups.size()))];
        for (const LibraryItem &i : store.itemsIn(g.id())) {
            addEdit(d, p + "_item:" + i.id(), "exists", std::nullopt);
            m_userDeleted.insert(p + "_item:" + i.id());
        }
        awaitTask(store.deleteGroup(g.id()));
        addEdit(d, p + "_group:" + g.id(), "exists", std::nullopt);
        m_userDeleted.insert(p + "_group:" + g.id());
    } else {
        const LibraryGroup g = groups[pick(int(groups.size()))];
        const int n = int(store.itemsIn(g.id()).size());
        if (n < 2)
            return;
        awaitTask(store.reorderItems(g.id(), pick(n), pick(n)));
    }
}

int LibraryTwins::sync(int d, bool withFault)
{
    SyncDevice &dev = *m_devices[d];
    Json fault;
    bool reaches = true;  // whether a faulted request is still handled by the service
    if (withFault) {
        static const char *paths[] = {"/library/sync",       "/library/sync", "/files/upload-url", "/files/confirm",
                                      "/files/download-url", "/blob/*",       "/blob/*",           "/blob/*"};
        fault = Json{{"path", paths[pick(8)]}};
        if (chance(0.5))
            fault["after"] = pick(3);
        switch (pick(5)) {
        case 0:
            fault["status"] = 500;
            fault["raw_body"] = "boom";
            reaches = false;
            break;
        case 1:
            fault["cut"] = "head";
            fault["count"] = 4;
            reaches = false;
            break;
        case 2:
            fault["cut"] = "body";
            fault["count"] = 4;
            break;
        case 3:
            fault["stall"] = 1.3;
            break;
        default:
            // Longer than the device waits for an answer. Only for transfers: the service would
            // apply a delayed exchange after the device moved on, out of the log's order.
            if (str(fault["path"]) == "/blob/*")
                fault["delay"] = 1.8;
            else
                fault["stall"] = 1.3;
            break;
        }
        m_service.fault(fault);
        ++faults;
    }
    const QString bearer = "Bearer " + dev.engine->token().value_or(QString());
    dev.sync();
    m_service.control("clear-faults");
    ++runs;
    const bool ok = dev.engine->status() == SyncStatus::idle;
    failedRuns += ok ? 0 : 1;
    if (!ok && !withFault)
        fail(QStringLiteral("device %1: a run without a fault failed (%2)")
                 .arg(kTwinNames[d],
                      (dev.engine->serviceFailure() ? QString::fromUtf8(dev.engine->serviceFailure()->what())
                                                    : QString())));

    int sends = 0;
    if (m_trace)
        qInfo("trace: %s run %s, fault %s", kTwinNames[d], ok ? "ok" : "failed", fault.dump().c_str());
    for (const Json &r : m_service.takeRequests()) {
        if (m_trace)
            qInfo("trace:    %s %s%s %s", str(r["method"]).toUtf8().constData(),
                  str(r["path"]).left(20).toUtf8().constData(), r.value("fault", false) ? " (fault)" : "",
                  str(r.value("body", Json(""))).left(400).toUtf8().constData());
        if (str(r["path"]).startsWith("/blob/"))
            bytesMoved += r.value("length", qint64(0));
        if (str(r["path"]) != "/library/sync" || r.value("changes", 0) == 0)
            continue;
        if (r["headers"].value("authorization", "") != bearer.toStdString())
            fail("a library request without the device's token");
        if (r.value("fault", false) && !reaches)
            continue;
        if (!r.contains("body"))
            fail("a library push too large for the request log");
        ++m_step;
        ++sends;
        const Json changes = Json::parse(r["body"].get<std::string>())["changes"];
        for (const Json &c : changes) {
            const QString key = str(c["kind"]) + ":" + str(c["id"]);
            if (c.value("deleted", false)) {
                m_model.remove(key);
            } else {
                if (str(c["kind"]).endsWith("_item") && str(c["data"]["cloudKey"]).isEmpty())
                    fail("an item went out without its cloud key: " + key);
                m_model.insert(key, fieldsOf(c));
                m_upserts[key].append({d, m_step});
            }
            for (Edit &e : m_edits) {
                if (e.device != d || e.dead || e.sentAt >= 0 || e.key != key)
                    continue;
                const bool carries = e.field == "exists"
                    ? c.value("deleted", false) != e.value.has_value()
                    : !c.value("deleted", false) && fieldsOf(c).value(e.field) == e.value;
                if (carries)
                    e.sentAt = m_step;
            }
        }
    }
    return sends;
}

void LibraryTwins::settle()
{
    for (int cycle = 0; cycle < 8; ++cycle) {
        if (sync(0, false) + sync(1, false) == 0)
            return;
    }
    fail("the devices do not settle");
}

void LibraryTwins::check()
{
    // The service's own records.
    Entries service;
    const Json reply = m_service.get("records?email=lib-twin@example.com&channel=library&since=0");
    for (const Json &r : reply["changes"]) {
        const QString key = str(r["kind"]) + ":" + str(r["id"]);
        if (r.value("deleted", false))
            service.remove(key);
        else
            service.insert(key, fieldsOf(r));
    }
    if (service != m_model)
        fail("the service differs from the model:\n" + describe(service, m_model));
    // Every item is in a group that exists, so the library shows it.
    for (auto it = m_model.begin(); it != m_model.end(); ++it) {
        if (!it.key().contains("_item:"))
            continue;
        if (!m_model.contains(it.key().section('_', 0, 0) + "_group:" + it->value("group")))
            fail("an item without its group: " + it.key());
        rescued += it->value("group") == LibrarySync::kRescueGroupId ? 1 : 0;
    }
    if (orderOf(*m_devices[0]) != orderOf(*m_devices[1]))
        fail("the devices differ in order:\n  A: " + orderOf(*m_devices[0]).join(' ')
             + "\n  B: " + orderOf(*m_devices[1]).join(' '));
    for (int d = 0; d < 2; ++d) {
        const SyncDevice &dev = *m_devices[d];
        const Entries held = entriesOf(dev);
        if (held != m_model)
            fail(QStringLiteral("device %1 differs from the model:\n").arg(kTwinNames[d]) + describe(held, m_model));
        for (const LibraryStore *store : {dev.imageLibrary.get(), dev.docLibrary.get()}) {
            for (const LibraryItem &i : store->items()) {
                QFile f(store->fileOf(i));
                if (!f.open(QIODevice::ReadOnly) || f.readAll() != m_bytes.value(i.id()))
                    fail(QStringLiteral("device %1: the file of %2 is missing or differs").arg(kTwinNames[d], i.id()));
            }
            // Nothing but the items' files in the folder (no ".download" left behind).
            const QStringList files = QDir(store->directory()).entryList(QDir::Files);
            if (files.size() != store->items().size())
                fail(QStringLiteral("device %1: %2 files for %3 items in %4")
                         .arg(kTwinNames[d])
                         .arg(files.size())
                         .arg(store->items().size())
                         .arg(store->directory()));
        }
    }
    for (const Edit &e : std::as_const(m_edits)) {
        if (e.dead)
            continue;
        const bool present = m_model.contains(e.key);
        const std::optional<QString> now = present
            ? std::optional(e.field == "exists" ? m_model[e.key].value("name") : m_model[e.key].value(e.field))
            : std::nullopt;
        if (e.field == "exists" && e.value && present)
            continue;  // added and still there (renamed perhaps)
        // A group deleted while another device added an item to it comes back with that item
        // (the other device sends it again after it learnt of the deletion).
        if (e.field == "exists" && !e.value && present && e.key.contains("_group:")) {
            // The rescue group comes back as soon as an item needs it again.
            bool back = e.key.endsWith(":" + LibrarySync::kRescueGroupId);
            for (const auto &[device, step] : m_upserts.value(e.key))
                back = back || (device != e.device && step > e.sentAt);
            if (back)
                continue;
        }
        if (now == e.value)
            continue;
        // The entry went: only a user's deletion may take it.
        if (!present && e.value) {
            if (!m_userDeleted.contains(e.key))
                fail("an entry went that no one deleted: " + e.key);
            continue;
        }
        // Replaced by a later edit that reached the service.
        bool replaced = false;
        for (const Edit &later : std::as_const(m_edits)) {
            if (later.key == e.key && later.sentAt > e.sentAt && !later.dead
                && (later.field == e.field || later.field == "exists" || e.field == "exists"))
                replaced = true;
        }
        if (replaced)
            continue;
        // An item whose group went lives on in the rescue group (or in that group kept for it).
        // (It may have been moved there since by another device that did not know yet.)
        if (e.field == "group" && m_model[e.key].value("group") == LibrarySync::kRescueGroupId) {
            bool gone = false;
            for (const Edit &other : std::as_const(m_edits)) {
                gone = gone
                    || (other.key == e.key && other.field == "group"
                        && !m_model.contains(e.key.section('_', 0, 0) + "_group:" + other.value.value_or("")));
            }
            if (gone)
                continue;
        }
        if (e.sentAt < 0)
            fail(QStringLiteral("an edit of %1 (%2 = %3 by %4) never reached the service")
                     .arg(e.key, e.field, e.value.value_or("(deleted)"), kTwinNames[e.device]));
        fail(QStringLiteral("an edit is lost: %1 %2 = %3 by %4; now %5")
                 .arg(e.key, e.field, e.value.value_or("(deleted)"), kTwinNames[e.device], now.value_or("(none)")));
    }
    // Every edit is settled now; the next round starts fresh.
    m_edits.clear();
    m_userDeleted.clear();
    m_upserts.clear();
}

}  // namespace

class TstTwoDevices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void randomEditsConverge()
    {
        Lang::setCurrent(AppLang::en);
        TestEnv env;
        LoopbackService service;
        QVERIFY2(!service.baseUrl().isEmpty(), qPrintable(service.error()));
        TwoDeviceOptions options;
        bool ok = false;
        const quint64 seed = qEnvironmentVariable("QUIPSTOW_TWO_DEVICE_SEED").toULongLong(&ok);
        if (ok)
            options.seed = seed;
        const int rounds = qEnvironmentVariableIntValue("QUIPSTOW_TWO_DEVICE_ROUNDS", &ok);
        options.rounds = ok ? rounds : 200;
        options.log = [](const QString &line) {
            if (line.startsWith("two devices") || line.startsWith("trace"))
                qInfo("%s", qPrintable(line));
        };
        const TwoDeviceResult result = runTwoDevices(service, env.root() + "/devices", options);
        QVERIFY2(result.ok, qPrintable(result.failure));
        QCOMPARE(result.rounds, options.rounds);
        QVERIFY(result.faults > 0);
    }

    // The same for the image and document libraries and their files.
    void libraryEditsConverge()
    {
        if (qEnvironmentVariable("QUIPSTOW_TWO_DEVICE_ONLY") == "phrases")
            QSKIP("run on its own as tst_two_devices_libraries");
        Lang::setCurrent(AppLang::en);
        TestEnv env;
        LoopbackService service;
        QVERIFY2(!service.baseUrl().isEmpty(), qPrintable(service.error()));
        bool ok = false;
        quint64 seed = qEnvironmentVariable("QUIPSTOW_TWO_DEVICE_SEED").toULongLong(&ok);
        if (!ok)
            seed = 20261216;
        const int rounds = qEnvironmentVariableIntValue("QUIPSTOW_LIBRARY_TWO_DEVICE_ROUNDS", &ok);
        LibraryTwins twins(service, env.root() + "/devices", seed, ok ? rounds : 40);
        const QString failure = twins.go();
        qInfo("library twins: seed %llu, %d runs (%d failed), %d faults, %lld bytes transferred, %d rescued", seed,
              twins.runs, twins.failedRuns, twins.faults, twins.bytesMoved, twins.rescued);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(twins.faults > 0);
    }
};

QTEST_MAIN(TstTwoDevices)
#include "tst_two_devices.moc"
