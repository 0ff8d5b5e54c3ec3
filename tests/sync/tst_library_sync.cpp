// The library sync against the loopback service: files up and down through pre-signed addresses,
// records in slices, the guards that keep a damaged library away from the service, default groups,
// and the faults that must never stop a run for good.
#include "sync/library_sync.h"

#include "data/library_store.h"
#include "foundation/file_storage.h"
#include "l10n/lang.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/log_capture.h"
#include "support/loopback_service.h"
#include "support/sync_device.h"
#include "support/test_env.h"
#include "support/test_files.h"
#include "sync/library_transfer.h"
#include "sync/sync_api.h"
#include "sync/sync_service.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {

const QString kEmail = QStringLiteral("lib@example.com");

QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QByteArray bytesOf(int size, char seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(seed + i * 7);
    return out;
}

// One device's two libraries and their sync, on a folder of its own.
struct LibDevice {
    QString folder;
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<SyncApi> api;
    std::unique_ptr<LibraryStore> images;
    std::unique_ptr<LibraryStore> docs;
    std::unique_ptr<LibrarySync> library;
    bool current = true;

    LibDevice(QString folder_, const QString &baseUrl, qint64 clockMs, SyncApiLimits limits)
        : folder(std::move(folder_)), clock(std::make_shared<FakeClock>(QDateTime::fromMSecsSinceEpoch(clockMs))),
          api(std::make_unique<SyncApi>(baseUrl, limits))
    {
        QDir().mkpath(folder);
        open();
    }
    void open()
    {
        LibraryStore::Options options;
        options.clock = clock;
        images = awaitTask(LibraryStore::open(LibraryKind::image,
                                              std::make_shared<FileStorage>("image_library.json", folder),
                                              folder + "/image_library", options));
        docs = awaitTask(LibraryStore::open(LibraryKind::doc, std::make_shared<FileStorage>("doc_library.json", folder),
                                            folder + "/doc_library", options));
        LibrarySync::Options syncOptions;
        syncOptions.clock = clock;
        library = std::make_unique<LibrarySync>(api.get(), QList<LibraryStore *>{images.get(), docs.get()},
                                                std::make_shared<FileStorage>("library_sync_state.json", folder),
                                                syncOptions);
    }
    bool sync(const QString &token)
    {
        return awaitTask(library->sync(kEmail, token, [this] { return current; }), 60000);
    }
    // The run's failure text, or empty when it succeeded.
    QString failure(const QString &token)
    {
        try {
            sync(token);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    QString stateFile() const { return folder + "/library_sync_state.json"; }
    QString pathOf(LibraryStore *store, const LibraryItem &item) const { return store->fileOf(item); }
};

// Follows a run nobody else awaits: done once it ended, failed with its failure text.
QCoro::Task<> watchRun(QCoro::Task<bool> run, bool *done, QString *failed)
{
    try {
        co_await run;
    } catch (const std::exception &e) {
        *failed = QString::fromUtf8(e.what());
    }
    *done = true;
}

}  // namespace

class TstLibrarySync : public QObject, LoopbackServiceTest {
    Q_OBJECT
    QString m_token;
    int m_devices = 0;

    // Short time limits by default, so a held answer ends a case quickly.
    std::unique_ptr<LibDevice> device(SyncApiLimits limits = quickSyncLimits())
    {
        ++m_devices;
        return std::make_unique<LibDevice>(m_env->root() + QStringLiteral("/lib%1").arg(m_devices),
                                           m_service->baseUrl(), 1'800'000'000'000LL + m_devices * 10'000'000LL, limits);
    }
    Json requests() const { return m_service->requests(); }
    int count(const QString &method, const QString &pathStart) const
    {
        int n = 0;
        for (const Json &r : requests())
            n += text(r["method"]) == method && text(r["path"]).startsWith(pathStart);
        return n;
    }
    // The /library/sync requests that carried changes (with their body when it was logged).
    QList<Json> pushes() const
    {
        QList<Json> out;
        for (const Json &r : requests()) {
            if (text(r["path"]) == "/library/sync" && r.value("changes", 0) > 0)
                out.append(r.contains("body") ? Json::parse(r["body"].get<std::string>()) : Json{{"changes", nullptr}});
        }
        return out;
    }
    // The service's live library records: key → data.
    QMap<QString, Json> records() const
    {
        const Json reply = m_service->get(QStringLiteral("records?email=%1&channel=library&since=0").arg(kEmail));
        QMap<QString, Json> out;
        for (const Json &r : reply["changes"]) {
            const QString key = text(r["kind"]) + ":" + text(r["id"]);
            if (r.value("deleted", false))
                out.remove(key);
            else
                out.insert(key, r["data"]);
        }
        return out;
    }
    void writeRecords(const Json &changes) const
    {
        m_service->control("records",
                           Json{{"email", kEmail.toStdString()}, {"channel", "library"}, {"changes", changes}});
    }
    static QStringList names(const LibraryStore &store)
    {
        QStringList out;
        for (const LibraryItem &i : store.items())
            out.append(i.name());
        out.sort();
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(startService(), qPrintable(m_service->error())); }
    void init()
    {
        resetService();
        m_token = m_service->createAccount(kEmail, QStringLiteral("secret1"));
    }
    void cleanupTestCase() { m_service.reset(); }

    // A file goes up (address, PUT without the token, confirmation, then the record with its cloud
    // key) and comes down on a second device byte for byte.
    void uploadThenDownload()
    {
        auto a = device();
        QVERIFY(!a->library->hasSyncedItems(kEmail, a->docs.get(), {"x"}));
        const LibraryGroup group = awaitTask(a->docs->addGroup("Papers"));
        const QByteArray pdf = bytesOf(3 * 1024 * 1024, 3);
        const LibraryItem item = awaitTask(a->docs->addFile(group.id(), "Report.PDF", pdf));
        QCOMPARE(a->sync(m_token), false);

        QStringList order;
        for (const Json &r : requests())
            order.append(text(r["method"]) + " " + (text(r["path"]).startsWith("/blob/") ? "/blob" : text(r["path"])));
        QCOMPARE(order,
                 (QStringList{"POST /library/sync", "POST /files/upload-url", "PUT /blob", "POST /files/confirm",
                              "POST /library/sync"}));
        for (const Json &r : requests()) {
            if (text(r["path"]) == "/files/upload-url") {
                const Json body = Json::parse(r["body"].get<std::string>());
                QCOMPARE(text(body["kind"]), QStringLiteral("file"));
                QCOMPARE(body["size"].get<qint64>(), qint64(pdf.size()));
                QCOMPARE(text(body["item_id"]), item.id());
            }
            if (text(r["method"]) == "PUT") {
                QVERIFY(!r["headers"].contains("authorization"));
                QCOMPARE(r["length"].get<qint64>(), qint64(pdf.size()));
            }
        }
        const Json pushed = records().value("file_item:" + item.id());
        QVERIFY(!text(pushed["cloudKey"]).isEmpty());
        QCOMPARE(text(pushed["file"]), item.file());
        QVERIFY(a->library->hasSyncedItems(kEmail, a->docs.get(), {"nope", item.id()}));
        QCOMPARE(a->library->syncedEmail(), std::optional<QString>(kEmail));

        auto b = device();
        QCOMPARE(b->sync(m_token), false);
        QCOMPARE(b->docs->groups(), a->docs->groups());
        QCOMPARE(b->docs->items(), a->docs->items());
        QCOMPARE(readFile(b->pathOf(b->docs.get(), item)), pdf);
        QCOMPARE(QDir(b->docs->directory()).entryList(QDir::Files), QStringList{item.file()});

        // The state file holds the account's progress.
        const Json state = Json::parse(readFile(b->stateFile()).toStdString());
        const Json &account = state[kEmail.toStdString()];
        QStringList keys;
        for (auto it = account.begin(); it != account.end(); ++it)
            keys.append(QString::fromStdString(it.key()));
        QCOMPARE(keys, (QStringList{"cursor", "base", "files", "confirmed", "deleted", "defaultAliases"}));
        QVERIFY(account["cursor"].get<qint64>() > 0);
        QCOMPARE(text(account["files"]["file_item:" + item.id().toStdString()]), text(pushed["cloudKey"]));

        // forgetLocal drops what was loaded; the next run reads the file again.
        b->library->forgetLocal();
        QVERIFY(!b->library->hasSyncedItems(kEmail, b->docs.get(), {item.id()}));
        QVERIFY(!b->library->syncedEmail());
        m_service->clearRequests();
        QCOMPARE(b->sync(m_token), false);
        QCOMPARE(count("POST", "/files/"), 0);
    }

    // A state file that cannot be read counts as absent: nothing is deleted in the cloud, and the
    // upload address of a file the storage already holds skips the transfer.
    void brokenStateFileAndConfirmedUpload_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"lib@example.com\": {");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        QTest::newRow("fields of the wrong type")
            << QByteArray(R"({"lib@example.com": {"cursor": "x", "base": [], "files": 3, "confirmed": {}}})");
    }
    void brokenStateFileAndConfirmedUpload()
    {
        QFETCH(QByteArray, content);
        auto a = device();
        const LibraryGroup group = awaitTask(a->images->addGroup("Pics"));
        const LibraryItem item = awaitTask(a->images->addFile(group.id(), "a.png", bytesOf(2000, 1)));
        // The file is complete in the storage but its record never went out.
        m_service->fault({{"path", "/library/sync"}, {"after", 1}, {"status", 500}, {"raw_body", "down"}});
        QVERIFY(!a->failure(m_token).isEmpty());
        QCOMPARE(count("POST", "/files/confirm"), 1);
        writeFile(a->stateFile(), content);
        a->library = std::make_unique<LibrarySync>(a->api.get(), QList<LibraryStore *>{a->images.get(), a->docs.get()},
                                                   std::make_shared<FileStorage>("library_sync_state.json", a->folder));
        m_service->clearRequests();
        QCOMPARE(a->sync(m_token), false);
        QCOMPARE(count("POST", "/files/upload-url"), 1);
        QCOMPARE(count("PUT", "/blob/"), 0);
        QCOMPARE(count("POST", "/files/confirm"), 0);
        for (const Json &push : pushes()) {
            for (const Json &c : push["changes"])
                QVERIFY(!c.value("deleted", false));
        }
        QCOMPARE(records().size(), 2);
        QVERIFY(QFile::exists(a->pathOf(a->images.get(), item)));
    }

    // 12,000 outgoing records go out as 5,000, 5,000 and 2,000.
    void largePushInSlices()
    {
        // The service takes its time over 5,000 changes on a loaded machine: the program's own limits.
        auto a = device(SyncApiLimits{});
        QList<LibraryGroup> groups;
        for (int i = 0; i < 12000; ++i)
            groups.append(LibraryGroup(QStringLiteral("g%1").arg(i), QStringLiteral("Group %1").arg(i)));
        awaitTask(a->images->replaceAll(groups, {}));
        m_service->clearRequests();
        QCOMPARE(a->sync(m_token), false);
        QList<int> sizes;
        for (const Json &r : requests()) {
            if (text(r["path"]) == "/library/sync")
                sizes.append(r.value("changes", -1));
        }
        QCOMPARE(sizes, (QList<int>{0, 5000, 5000, 2000}));
        QCOMPARE(records().size(), 12000);
    }

    // A library that cannot vouch for its list never reaches the service.
    void guardsStopBeforeAnyRequest()
    {
        auto a = device();
        awaitTask(a->images->addGroup("Pics"));
        a->sync(m_token);
        QVERIFY(!a->images->syncNeedsRestore());

        // The index was lost while the account holds image entries.
        awaitTask(a->images->discardLocalData());
        m_service->clearRequests();
        QCOMPARE(a->failure(m_token), LibrarySync::kNeedsRecovery);
        QVERIFY(requests().empty());

        // The same for documents, which the account holds nothing of: the guard lets it pass.
        awaitTask(a->docs->discardLocalData());
        QVERIFY(a->docs->syncNeedsRestore());
        a->library->forgetLocal();
        QFile::remove(a->stateFile());
        QCOMPARE(a->failure(m_token), QString());
        QVERIFY(!a->docs->syncNeedsRestore());

        // An unreadable index.
        auto b = device();
        writeFile(b->folder + "/image_library.json", "{\"groups\": [");
        b->open();
        QVERIFY(b->images->syncLoadFailed());
        m_service->clearRequests();
        QCOMPARE(b->failure(m_token), LibrarySync::kNeedsRecovery);
        QVERIFY(requests().empty());

        // A sign-in that is no longer current stops the run before it asks anything.
        auto c = device();
        c->current = false;
        QCOMPARE(c->failure(m_token), LibrarySync::kChangedBeforeSync);
        QVERIFY(requests().empty());
    }

    // Default groups made on two devices collapse into the one with the smaller id; an item that
    // later arrives in the merged-away group follows. A fresh device's empty default group gives
    // way to the account's groups, unless the account holds that very group.
    void defaultGroups()
    {
        auto a = device();
        auto b = device();
        awaitTask(a->images->replaceAll({LibraryGroup("d-a", "默认")}, {}));
        awaitTask(b->images->replaceAll({LibraryGroup("d-b", " Default ")}, {}));
        awaitTask(a->images->addFile("d-a", "a.png", bytesOf(100, 1)));
        const LibraryItem fromB = awaitTask(b->images->addFile("d-b", "b.png", bytesOf(120, 2)));
        a->sync(m_token);
        b->sync(m_token);
        a->sync(m_token);
        for (LibDevice *d : {a.get(), b.get()}) {
            QCOMPARE(d->images->groups(), (QList<LibraryGroup>{LibraryGroup("d-a", "默认")}));
            QCOMPARE(names(*d->images), (QStringList{"a.png", "b.png"}));
            for (const LibraryItem &i : d->images->items())
                QCOMPARE(i.groupId(), QStringLiteral("d-a"));
        }
        // A device that knew nothing of the merge sends an item into d-b.
        writeRecords(
            Json::array({Json{{"kind", "image_item"},
                              {"id", "late"},
                              {"data",
                               {{"id", "late"},
                                {"groupId", "d-b"},
                                {"name", "late.png"},
                                {"file", "late.png"},
                                {"size", 120},
                                {"addedAt", 1},
                                {"pos", 5},
                                {"cloudKey", text(records()["image_item:" + fromB.id()]["cloudKey"]).toStdString()}}},
                              {"updated_at", 5},
                              {"deleted", false}}}));
        b->sync(m_token);
        QCOMPARE(b->images->groups().size(), 1);
        QCOMPARE(b->images->item("late")->groupId(), QStringLiteral("d-a"));

        // Fresh devices with one empty default group each.
        auto fresh = device();
        awaitTask(fresh->images->replaceAll({LibraryGroup("fresh", "Default")}, {}));
        fresh->sync(m_token);
        QCOMPARE(fresh->images->groups(), (QList<LibraryGroup>{LibraryGroup("d-a", "默认")}));
        auto same = device();
        awaitTask(same->images->replaceAll({LibraryGroup("d-a", "Default")}, {}));
        same->sync(m_token);
        QCOMPARE(same->images->groups().size(), 1);
        QCOMPARE(same->images->groups()[0].id(), QStringLiteral("d-a"));
    }

    // Items that existed before library sync began stay on the device and out of the cloud, with
    // their group, through every apply.
    void deviceOnlyItemsSurvive()
    {
        auto a = device();
        writeFile(a->folder + "/image_library.json",
                  R"({"groups":[{"id":"old","name":"Old"}],"items":[{"id":"o1","groupId":"old","name":"o.png",)"
                  R"("file":"o1.png","size":3,"addedAt":1}]})");
        writeFile(a->folder + "/image_library/o1.png", "abc");
        a->open();
        QVERIFY(a->images->isLocalOnly("o1"));
        a->sync(m_token);
        auto b = device();
        b->sync(m_token);
        awaitTask(b->images->deleteGroup("old"));
        awaitTask(b->images->addGroup("New"));
        b->sync(m_token);
        m_service->clearRequests();
        a->sync(m_token);
        a->sync(m_token);
        QVERIFY(a->images->item("o1"));
        QVERIFY(QFile::exists(a->folder + "/image_library/o1.png"));
        QCOMPARE(a->images->itemsIn("old").size(), 1);
        QCOMPARE(count("POST", "/files/upload-url"), 0);
        QVERIFY(!records().contains("image_item:o1"));
    }

    // A deletion from another device wins over a rename made here, and the file goes.
    void remoteDeletionWins()
    {
        auto a = device();
        const LibraryGroup group = awaitTask(a->images->addGroup("Pics"));
        const LibraryItem item = awaitTask(a->images->addFile(group.id(), "x.png", bytesOf(500, 4)));
        a->sync(m_token);
        auto b = device();
        b->sync(m_token);
        awaitTask(b->images->deleteItem(item.id()));
        b->sync(m_token);
        awaitTask(a->images->renameItem(item.id(), "renamed.png"));
        QCOMPARE(a->sync(m_token), false);
        QVERIFY(!a->images->item(item.id()));
        QVERIFY(!QFile::exists(a->pathOf(a->images.get(), item)));
        QVERIFY(!records().contains("image_item:" + item.id()));
    }

    // An item added while a file is on its way goes out only once its own file is uploaded, and
    // an incoming item record without a cloud key fails nothing.
    void itemAddedDuringUpload()
    {
        auto a = device();
        const LibraryGroup group = awaitTask(a->images->addGroup("Pics"));
        awaitTask(a->images->addFile(group.id(), "first.png", bytesOf(800, 5)));
        m_service->fault({{"path", "/blob/*"}, {"method", "PUT"}, {"delay", 0.6}});
        bool done = false;
        QString failed;
        QCoro::Task<> task = watchRun(a->library->sync(kEmail, m_token, [] { return true; }), &done, &failed);
        QTRY_VERIFY_WITH_TIMEOUT(count("PUT", "/blob/") == 1, 10000);
        const LibraryItem second = awaitTask(a->images->addFile(group.id(), "second.png", bytesOf(900, 6)));
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QCOMPARE(failed, QString());
        for (const Json &push : pushes()) {
            for (const Json &c : push["changes"]) {
                if (text(c["kind"]) == "image_item" && !c.value("deleted", false))
                    QVERIFY2(!text(c["data"]["cloudKey"]).isEmpty(), c.dump().c_str());
            }
        }
        QVERIFY(!records().contains("image_item:" + second.id()));
        QCOMPARE(a->sync(m_token), false);
        QVERIFY(records().contains("image_item:" + second.id()));

        // A record another client sent without its cloud key.
        writeRecords(Json::array({Json{{"kind", "image_item"},
                                       {"id", "bare"},
                                       {"data",
                                        {{"id", "bare"},
                                         {"groupId", group.id().toStdString()},
                                         {"name", "bare.png"},
                                         {"file", "bare.png"},
                                         {"size", 10},
                                         {"addedAt", 1},
                                         {"pos", 9}}},
                                       {"updated_at", 5},
                                       {"deleted", false}}}));
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(a->failure(m_token), QString());
            QVERIFY(a->images->item("bare"));
            QVERIFY(records().contains("image_item:bare"));
        }
        QVERIFY(!a->library->hasSyncedItems(kEmail, a->images.get(), {"bare"}));
    }

    // A run whose library sync goes while a file is on its way ends with a failure once the
    // transfer answers, touching nothing of what went.
    void runOutlivesItsObject()
    {
        auto a = device();
        const LibraryGroup group = awaitTask(a->images->addGroup("Pics"));
        awaitTask(a->images->addFile(group.id(), "first.png", bytesOf(800, 5)));
        m_service->fault({{"path", "/blob/*"}, {"method", "PUT"}, {"delay", 1.0}});
        bool done = false;
        QString failed;
        QCoro::Task<> task = watchRun(a->library->sync(kEmail, m_token, [] { return true; }), &done, &failed);
        QTRY_VERIFY_WITH_TIMEOUT(count("PUT", "/blob/") == 1, 10000);
        QVERIFY(!done);  // the upload, its confirmation and the push are still to come
        a->library.reset();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QCOMPARE(failed, QStringLiteral("library sync ended"));
    }

    // A file missing on this device holds up nothing else; it goes once it is back.
    void missingLocalFile()
    {
        auto a = device();
        const LibraryGroup group = awaitTask(a->images->addGroup("Pics"));
        const LibraryItem gone = awaitTask(a->images->addFile(group.id(), "gone.png", bytesOf(300, 7)));
        const LibraryItem here = awaitTask(a->images->addFile(group.id(), "here.png", bytesOf(310, 8)));
        const QByteArray saved = readFile(a->pathOf(a->images.get(), gone));
        QVERIFY(QFile::remove(a->pathOf(a->images.get(), gone)));
        QCOMPARE(a->failure(m_token), QString());
        QVERIFY(records().contains("image_item:" + here.id()));
        QVERIFY(!records().contains("image_item:" + gone.id()));
        QCOMPARE(a->library->skippedItems().value("image_item:" + gone.id()), LibraryTransfer::kMissingFile);
        QVERIFY(a->images->item(gone.id()));
        // Nor is it deleted anywhere on a later run.
        QCOMPARE(a->failure(m_token), QString());
        QVERIFY(a->images->item(gone.id()));

        writeFile(a->pathOf(a->images.get(), gone), saved);
        QCOMPARE(a->sync(m_token), false);
        QVERIFY(records().contains("image_item:" + gone.id()));
        QVERIFY(a->library->skippedItems().isEmpty());
    }

    // A failed, cut or stalled upload leaves that item for later; the others and the push go on.
    void failedUpload_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("refused") << R"({"status": 500, "raw_body": "no"})";
        QTest::newRow("cut") << R"({"cut": "head"})";
        QTest::newRow("stalled") << R"({"delay": 2.5})";
    }
    void failedUpload()
    {
        QFETCH(QString, fault);
        auto a = device();
        const LibraryGroup group = awaitTask(a->docs->addGroup("Docs"));
        const LibraryItem first = awaitTask(a->docs->addFile(group.id(), "one.txt", bytesOf(4000, 1)));
        const LibraryItem second = awaitTask(a->docs->addFile(group.id(), "two.txt", bytesOf(4100, 2)));
        Json f = Json::parse(fault.toStdString());
        f["path"] = "/blob/*";
        f["method"] = "PUT";
        m_service->fault(f);
        QCOMPARE(a->failure(m_token), LibrarySync::kTransfersLeft);
        QVERIFY(records().contains("file_group:" + group.id()));
        QVERIFY(!records().contains("file_item:" + first.id()));
        QVERIFY(records().contains("file_item:" + second.id()));
        QVERIFY(a->library->skippedItems().contains("file_item:" + first.id()));
        QCOMPARE(a->sync(m_token), false);
        QVERIFY(records().contains("file_item:" + first.id()));

        auto b = device();
        b->sync(m_token);
        QCOMPARE(readFile(b->pathOf(b->docs.get(), first)), bytesOf(4000, 1));
    }

    // A download whose size differs from the record writes nothing and is tried again later;
    // the other files still come down.
    void wrongSizeDownload_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("short") << QByteArray("abc");
        QTest::newRow("long") << bytesOf(9000, 1);
    }
    void wrongSizeDownload()
    {
        QFETCH(QByteArray, body);
        auto a = device();
        const LibraryGroup group = awaitTask(a->images->addGroup("Pics"));
        const LibraryItem first = awaitTask(a->images->addFile(group.id(), "1.png", bytesOf(5000, 1)));
        const LibraryItem second = awaitTask(a->images->addFile(group.id(), "2.png", bytesOf(5100, 2)));
        a->sync(m_token);
        auto b = device();
        m_service->fault(
            {{"path", "/blob/*"}, {"method", "GET"}, {"status", 200}, {"raw_body_b64", body.toBase64().toStdString()}});
        QCOMPARE(b->failure(m_token), LibrarySync::kTransfersLeft);
        QVERIFY(!QFile::exists(b->pathOf(b->images.get(), first)));
        QCOMPARE(readFile(b->pathOf(b->images.get(), second)), bytesOf(5100, 2));
        QCOMPARE(QDir(b->images->directory()).entryList(QDir::Files), QStringList{second.file()});
        QCOMPARE(b->sync(m_token), false);
        QCOMPARE(readFile(b->pathOf(b->images.get(), first)), bytesOf(5000, 1));
    }

    // An item added to a group that another device deletes meanwhile is kept, in the rescue
    // group, on both devices, with its file.
    void orphanKept()
    {
        auto a = device();
        auto b = device();
        const LibraryGroup group = awaitTask(a->images->addGroup("Shared"));
        const LibraryItem old = awaitTask(a->images->addFile(group.id(), "old.png", bytesOf(700, 1)));
        a->sync(m_token);
        b->sync(m_token);
        awaitTask(b->images->deleteGroup(group.id()));
        const LibraryItem added = awaitTask(a->images->addFile(group.id(), "new.png", bytesOf(710, 2)));
        a->sync(m_token);
        b->sync(m_token);
        a->sync(m_token);
        for (LibDevice *d : {a.get(), b.get()}) {
            QCOMPARE(names(*d->images), QStringList{"new.png"});
            const std::optional<LibraryItem> kept = d->images->item(added.id());
            QVERIFY(kept);
            QCOMPARE(kept->groupId(), LibrarySync::kRescueGroupId);
            QCOMPARE(d->images->groups(),
                     (QList<LibraryGroup>{LibraryGroup(LibrarySync::kRescueGroupId, "Recovered items")}));
            QCOMPARE(readFile(d->pathOf(d->images.get(), *kept)), bytesOf(710, 2));
            QVERIFY(!QFile::exists(d->pathOf(d->images.get(), old)));
        }
        QVERIFY(records().contains("image_item:" + added.id()));
        QVERIFY(!records().contains("image_group:" + group.id()));
    }

    // In the engine: the library round follows the phrase pass, its own writes start no run, a
    // local edit does, and the screens learn which items have a cloud copy.
    void engineRound()
    {
        auto make = [this](int n) {
            return std::make_unique<SyncDevice>(m_env->root() + QStringLiteral("/engine%1-%2").arg(++m_devices).arg(n),
                                                m_service->baseUrl(), 1'850'000'000'000LL + n * 10'000'000LL,
                                                quickSyncLimits(), true);
        };
        auto a = make(1);
        auto b = make(2);
        for (SyncDevice *d : {a.get(), b.get()}) {
            awaitTask(d->engine->login(kEmail, QStringLiteral("secret1")));
            d->sync();
            QCOMPARE(d->engine->status(), SyncStatus::idle);
        }
        const LibraryGroup group = awaitTask(b->imageLibrary->addGroup("From B"));
        const LibraryItem item = awaitTask(b->imageLibrary->addFile(group.id(), "b.png", bytesOf(1500, 9)));
        b->sync();
        QVERIFY(b->engine->libraryItemsSynced(b->imageLibrary.get(), {item.id()}));
        a->sync();
        QCOMPARE(a->engine->status(), SyncStatus::idle);
        QCOMPARE(readFile(a->imageLibrary->fileOf(*a->imageLibrary->item(item.id()))), bytesOf(1500, 9));
        QVERIFY(a->engine->libraryItemsSynced(a->imageLibrary.get(), {item.id()}));

        m_service->clearRequests();
        a->timers->advance(10000);
        QVERIFY(a->settled());
        QVERIFY2(requests().empty(), requests().dump().c_str());

        awaitTask(a->imageLibrary->renameItem(item.id(), "renamed.png"));
        a->timers->advance(3000);
        QTRY_COMPARE_WITH_TIMEOUT(a->engine->status(), SyncStatus::idle, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(text(records()["image_item:" + item.id()]["name"]) == "renamed.png", 20000);

        // A file added while the round uploads another goes out in the same run.
        awaitTask(a->imageLibrary->addFile(group.id(), "first.png", bytesOf(1700, 3)));
        m_service->fault({{"path", "/blob/*"}, {"method", "PUT"}, {"delay", 0.6}});
        m_service->clearRequests();
        bool done = false;
        auto run = [](SyncService *engine, bool *done) -> QCoro::Task<> {
            co_await engine->syncNow();
            *done = true;
        };
        QCoro::Task<> task = run(a->engine.get(), &done);
        QTRY_VERIFY_WITH_TIMEOUT(count("PUT", "/blob/") == 1, 10000);
        const LibraryItem second = awaitTask(a->imageLibrary->addFile(group.id(), "second.png", bytesOf(1800, 4)));
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QCOMPARE(a->engine->status(), SyncStatus::idle);
        QVERIFY(records().contains("image_item:" + second.id()));
    }

    // A record another device may hold but this one cannot (a stored name it refuses, a record it
    // cannot read) is never deleted in the cloud from here, nor changed: it stays as it came,
    // logged once.
    void recordsThisDeviceCannotHold_data()
    {
        QTest::addColumn<QByteArray>("record");
        const QByteArray item = R"({"kind":"image_item","id":"peer1","data":{"id":"peer1","groupId":"GROUP",%1
                                   "size":200,"addedAt":1,"pos":1,"cloudKey":"u1/image/peer1"},"updated_at":5})";
        QTest::newRow("a stored name refused here")
            << QByteArray(item).replace("%1", R"("name":"a.png","file":"peer1.a\\b",)");
        QTest::newRow("an item without a name") << QByteArray(item).replace("%1", R"("file":"peer1.png",)");
        QTest::newRow("an item that does not read") << QByteArray(item).replace("%1", R"("name":"a.png","file":7,)");
        QTest::newRow("a group without a name") << QByteArray(
            R"({"kind":"image_group","id":"peer-group","data":{"id":"peer-group","pos":3},"updated_at":5})");
    }
    void recordsThisDeviceCannotHold()
    {
        QFETCH(QByteArray, record);
        auto a = device();
        const LibraryGroup group = awaitTask(a->images->addGroup("Pics"));
        const LibraryItem mine = awaitTask(a->images->addFile(group.id(), "ok.png", bytesOf(200, 1)));
        a->sync(m_token);
        Json written = Json::parse(record.replace("GROUP", group.id().toUtf8()).toStdString());
        const QString key = text(written["kind"]) + ":" + text(written["id"]);
        writeRecords(Json::array({written}));
        m_service->clearRequests();
        LogCapture log;
        auto b = device();
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(b->failure(m_token), QString());
            QCOMPARE(a->failure(m_token), QString());
        }
        QVERIFY(records().contains(key));
        QCOMPARE(records().value(key).dump(), written["data"].dump());
        for (const Json &push : pushes()) {
            for (const Json &c : push["changes"])
                QVERIFY2(text(c["kind"]) + ":" + text(c["id"]) != key, push.dump().c_str());
        }
        QCOMPARE(log.text().count(key), 2);  // once on each device
        for (LibDevice *d : {a.get(), b.get()}) {
            QVERIFY(!d->images->item("peer1"));
            QVERIFY(d->images->item(mine.id()));
            for (const LibraryGroup &g : d->images->groups())
                QVERIFY(g.id() != "peer-group");
        }
    }

    // Remote file names that are not plain names in the library folder never become paths.
    void unsafeRemoteFileName()
    {
        auto a = device();
        const LibraryGroup group = awaitTask(a->images->addGroup("Pics"));
        const LibraryItem item = awaitTask(a->images->addFile(group.id(), "ok.png", bytesOf(200, 1)));
        a->sync(m_token);
        const QString cloudKey = QStringLiteral("u1/image/evil");
        writeRecords(Json::array({Json{{"kind", "image_item"},
                                       {"id", "evil"},
                                       {"data",
                                        {{"id", "evil"},
                                         {"groupId", group.id().toStdString()},
                                         {"name", "x.png"},
                                         {"file", "../../evil.desktop"},
                                         {"size", 200},
                                         {"addedAt", 1},
                                         {"pos", 1},
                                         {"cloudKey", cloudKey.toStdString()}}},
                                       {"updated_at", 5},
                                       {"deleted", false}}}));
        auto b = device();
        QCOMPARE(b->failure(m_token), QString());
        QVERIFY(!b->images->item("evil"));
        QVERIFY(!QFile::exists(b->folder + "/evil.desktop"));
        QVERIFY(!QFile::exists(m_env->root() + "/evil.desktop"));
        QVERIFY(b->images->item(item.id()));
    }
};

QTEST_MAIN(TstLibrarySync)
#include "tst_library_sync.moc"
