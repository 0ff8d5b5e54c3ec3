// The on-device backup of entries a first sync dropped: its files, its name, and the scan that
// dates it under a wrong clock.
#include "sync/sync_drop_backup.h"

#include "support/test_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// Milliseconds since the epoch, in UTC. Two lie before 2020 and two after, because the scan rows
// treat a clock or a stored date differently on each side of that year.
const qint64 k2015 = 1'420'070'400'000LL;  // 2015-01-01
const qint64 k2019 = 1'546'300'800'000LL;  // 2019-01-01
const qint64 k2025 = 1'735'689'600'000LL;  // 2025-01-01
const qint64 k2030 = 1'893'456'000'000LL;  // 2030-01-01

// Json::parse throws on empty or broken text, so a damaged backup ends the test here rather than
// giving an empty document.
Json readJson(const QString &path) { return Json::parse(readFile(path).toStdString()); }

// The file has to be open for setFileTime to work. A failing QVERIFY returns only from this
// helper, and the calling test runs on.
void setModified(const QString &path, qint64 ms)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::fromMSecsSinceEpoch(ms), QFileDevice::FileModificationTime));
}

// Local state with its edge cases built in: "offers" sits under "work", "orphan" names a parent
// that has no entry, and each phrase lists one picture that can be copied and one that cannot.
SyncSnapshot localSnapshot()
{
    SyncSnapshot s;
    s.insert("group:work", Json{{"name", "Work"}, {"pos", 0}});
    s.insert("group:offers", Json{{"name", "Offers"}, {"pos", 1}, {"parent", "work"}});
    s.insert("group:orphan", Json{{"name", "Loose"}, {"pos", 2}, {"parent", "gone"}});
    s.insert("phrase:b",
             Json{{"groupId", "offers"}, {"content", "b"}, {"images", {"b1.jpg", "missing.jpg"}}, {"pos", 0}});
    s.insert("phrase:a", Json{{"groupId", "orphan"}, {"content", "a"}, {"images", {"a1.jpg", "../x.jpg"}}, {"pos", 0}});
    return s;
}

// Entries are appended out of key order on purpose, so the sorted items in the document cannot
// come from the input order. updatedAt goes into each dropped entry, which lets a caller make a
// plan that differs in nothing else.
FirstSyncPlan planOf(qint64 updatedAt = 77)
{
    FirstSyncPlan plan;
    const SyncSnapshot local = localSnapshot();
    plan.dropped.append(
        {"phrase:b", "cloud-replaced", *local.value("phrase:b"), Json{{"content", "cloud b"}}, updatedAt});
    // With no cloud version given, the written item must have no "cloud" key at all.
    plan.dropped.append({"group:offers", "cloud-deleted", *local.value("group:offers"), std::nullopt, updatedAt});
    plan.dropped.append({"phrase:a", "cloud-deleted", *local.value("phrase:a"), std::nullopt, updatedAt});
    plan.relocated.append({"phrase:new", QString("recovered-items")});
    return plan;
}

}  // namespace

class TstSyncDropBackup : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> m_env;

private Q_SLOTS:
    // QtTest calls this before each test function and each data row, so no backup folder is
    // carried from one to the next.
    void init() { m_env = std::make_unique<TestEnv>(); }
    void cleanup() { m_env.reset(); }

    void writesDocumentAndCopies()
    {
        const QString images = m_env->root() + "/images";
        for (const char *name : {"b1.jpg", "a1.jpg", "att_1.pdf"})
            writeFile(images + "/" + name, QByteArray("bytes of ") + name);
        // "../x.jpg" seen from the images folder leads to this real file. Its absence from the
        // copies therefore shows that the name was refused, not that the file was missing.
        writeFile(m_env->root() + "/x.jpg", "outside the picture folder");
        // The id arrives without its "phrase:" prefix, and only "b" has an attachment.
        auto attachmentsOf = [](const QString &id) {
            return id == "b"
                ? QList<PhraseAttachment>{PhraseAttachment("att_1.pdf", AttachmentKind::file, "Offer.pdf", 12)}
                : QList<PhraseAttachment>{};
        };
        auto imageFileOf = [&](const QString &name) { return images + "/" + name; };
        const QString folder = m_env->root() + "/backup";
        const QString path = writeDroppedBackup(attachmentsOf, 5120, k2025, folder, QString("me@example.com"),
                                                imageFileOf, localSnapshot(), planOf());
        // The name carries the cursor (5120), eight hex digits and the number of dropped entries
        // (3).
        QVERIFY2(QRegularExpression("/dropped_c5120_[0-9a-f]{8}_3\\.json$").match(path).hasMatch(), qPrintable(path));
        // The same outcome gives the same files again.
        QCOMPARE(writeDroppedBackup(attachmentsOf, 5120, k2025, folder, QString("me@example.com"), imageFileOf,
                                    localSnapshot(), planOf()),
                 path);
        // Counted before the next call, which adds a second document under another name.
        QCOMPARE(QDir(folder).entryList(QStringList{"*.json"}).size(), 1);
        // Cursor and count stay the same while account and update time change, so the difference
        // must lie in the hex digits.
        QVERIFY(writeDroppedBackup(attachmentsOf, 5120, k2025, folder, std::nullopt, imageFileOf, localSnapshot(),
                                   planOf(78))
                != path);

        const QByteArray text = readFile(path);
        // Checked on the raw text, since indentation is lost once the document is parsed.
        QVERIFY(text.startsWith("{\n  \"format\": \"quipstow-sync-dropped-v1\",\n  \"note\": "));
        const Json doc = readJson(path);
        QStringList keys;
        // ordered_json iterates in file order, so this compares the sequence of the keys as well
        // as their presence.
        for (auto it = doc.begin(); it != doc.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys,
                 (QStringList{"format", "note", "createdAt", "account", "cloudCursor", "count", "imagesDir",
                              "attachmentsDir", "relocatedNewItems", "items"}));
        QCOMPARE(doc["createdAt"].get<qint64>(), k2025);
        QCOMPARE(doc["count"].get<int>(), 3);
        QCOMPARE(doc["relocatedNewItems"], (Json{{"phrase:new", "recovered-items"}}));
        const QString base = QFileInfo(path).completeBaseName();
        QCOMPARE(QString::fromStdString(doc["imagesDir"].get<std::string>()), base + ".images");
        QCOMPARE(QString::fromStdString(doc["attachmentsDir"].get<std::string>()), base + ".attachments");

        // Items sorted by key, each with what its kind carries.
        const Json &items = doc["items"];
        QCOMPARE(items.size(), size_t(3));
        QCOMPARE(items[0]["key"], "group:offers");
        QCOMPARE(items[1]["key"], "phrase:a");
        QCOMPARE(items[2]["key"], "phrase:b");
        QVERIFY(!items[0].contains("groupPath") && !items[0].contains("attachments") && !items[0].contains("cloud"));
        // A parent id without an entry appears in parentheses in place of a name.
        QCOMPARE(items[1]["groupPath"], "(gone) / Loose");
        QCOMPARE(items[2]["groupPath"], "Work / Offers");
        QCOMPARE(items[2]["cloud"]["content"], "cloud b");
        // The size is the 12 recorded in the attachment, not a measurement: the file written above
        // holds 18 bytes.
        QCOMPARE(items[2]["attachments"],
                 (Json::array({{{"name", "att_1.pdf"}, {"kind", "file"}, {"title", "Offer.pdf"}, {"size", 12}}})));
        QCOMPARE(items[2]["cloudUpdatedAt"].get<qint64>(), 77);

        // Pictures and attachment files copied beside it; a missing file or a name that is no
        // plain file name is not.
        const QString copies = folder + "/" + base + ".images";
        QCOMPARE(QDir(copies).entryList(QDir::Files, QDir::Name), (QStringList{"a1.jpg", "b1.jpg"}));
        QCOMPARE(readFile(copies + "/b1.jpg"), QByteArray("bytes of b1.jpg"));
        QCOMPARE(readFile(folder + "/" + base + ".attachments/att_1.pdf"), QByteArray("bytes of att_1.pdf"));
    }

    void hashAndGroupPath()
    {
        // Empty input gives the 32-bit FNV start value unchanged. The result for "a" is that of
        // FNV-1a, which mixes in the byte before multiplying.
        QCOMPARE(droppedbackup::fnv(""), QString("811c9dc5"));
        QCOMPARE(droppedbackup::fnv("a"), QString("e40c292c"));
        QCOMPARE(droppedbackup::fnv("k120"), QString("0493fd3b"));  // leading zero kept
        QCOMPARE(droppedbackup::groupPath(localSnapshot(), QString("offers")), QString("Work / Offers"));
        QCOMPARE(droppedbackup::groupPath(localSnapshot(), std::nullopt), QString());
    }

    // createdAt as written, the clock of the scan, the time it counts as, and what the file holds after.
    void scanDates_data()
    {
        // createdAt is raw JSON text, so a row can supply either a bare number or a quoted string.
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("modified");
        QTest::addColumn<qint64>("counted");
        QTest::addColumn<qint64>("stored");  // -1: the document keeps its value
        QTest::newRow("a plain time") << QString::number(k2025 - 5000) << k2025 << k2025 << k2025 - 5000 << qint64(-1);
        QTest::newRow("in the future: now, written back") << QString::number(k2030) << k2025 << k2025 << k2025 << k2025;
        QTest::newRow("before 2020 under a trusted clock: the clock, written back")
            << QString::number(k2015) << k2025 << k2025 << k2025 << k2025;
        // A clock that is itself before 2020 is not used to correct the date, so 2015 stands.
        QTest::newRow("before 2020 under a clock before 2020: kept")
            << QString::number(k2015) << k2019 << k2019 << k2015 << qint64(-1);
        QTest::newRow("a text holding a number")
            << QString("\"%1\"").arg(k2025 - 9) << k2025 << k2025 << k2025 - 9 << qint64(-1);
        // The file's time lies 100 ms before the clock, so falling back to the clock instead would
        // show.
        QTest::newRow("a text that is no number: the file's time")
            << "\"soon\"" << k2025 << k2025 - 100 << k2025 - 100 << qint64(-1);
        // This is 1999-01-01. Unlike the 2015 row, the document keeps its value and only the
        // counted time changes.
        QTest::newRow("before 2000: the file's time")
            << "915148800000" << k2025 << k2025 - 100 << k2025 - 100 << qint64(-1);
    }
    void scanDates()
    {
        QFETCH(QString, createdAt);
        QFETCH(qint64, now);
        QFETCH(qint64, modified);
        QFETCH(qint64, counted);
        QFETCH(qint64, stored);
        const QString folder = m_env->root() + "/backup";
        const QString path = folder + "/dropped_c1_00000000_1.json";
        writeFile(path, QString("{\"format\":\"x\",\"createdAt\":%1,\"count\":1}").arg(createdAt).toUtf8());
        // Must follow the write, which would itself set a new modification time.
        setModified(path, modified);
        const std::optional<DroppedBackupInfo> info = scanDroppedBackup(folder, QDateTime::fromMSecsSinceEpoch(now));
        QVERIFY(info);
        QCOMPARE(info->createdAt.toMSecsSinceEpoch(), counted);
        // 30 days in milliseconds, measured from the counted time rather than the stored one.
        QCOMPARE(info->expiresAt().toMSecsSinceEpoch(), counted + 2'592'000'000LL);
        const Json doc = readJson(path);
        if (stored >= 0)
            QCOMPARE(doc["createdAt"].get<qint64>(), stored);
        else
            QCOMPARE(QString::fromStdString(doc["createdAt"].dump()), createdAt);
        QVERIFY(!QFile::exists(path + ".tmp"));
    }

    void scanFolders()
    {
        const QString folder = m_env->root() + "/backup";
        QVERIFY(!scanDroppedBackup(folder));
        // Neither a pictures folder nor a .json.tmp file counts as a backup, even with a valid
        // createdAt inside. This call also creates the backup folder.
        QDir().mkpath(folder + "/dropped_c1_x_1.images");
        writeFile(folder + "/dropped_c1_x_1.json.tmp", "{\"createdAt\":1735689600000}");
        QVERIFY(!scanDroppedBackup(folder, QDateTime::fromMSecsSinceEpoch(k2025)));
        // Names without the usual pattern are scanned too, and the later of the two dates is
        // reported.
        writeFile(folder + "/a.json", QString("{\"createdAt\":%1}").arg(k2025 - 1000).toUtf8());
        writeFile(folder + "/b.json", QString("{\"createdAt\":%1}").arg(k2025 - 10).toUtf8());
        QCOMPARE(scanDroppedBackup(folder, QDateTime::fromMSecsSinceEpoch(k2025))->createdAt.toMSecsSinceEpoch(),
                 k2025 - 10);

        // Deleting goes no further than the folder; a folder already gone is fine.
        writeFile(m_env->root() + "/keep/precious.txt", "mine");
        // A link inside the folder leads to a directory outside it. Deletion has to remove the
        // link without following it, or precious.txt would be lost.
        QVERIFY(QFile::link(m_env->root() + "/keep", folder + "/link"));
        deleteDroppedBackupDir(folder);
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(readFile(m_env->root() + "/keep/precious.txt"), QByteArray("mine"));
        deleteDroppedBackupDir(folder);
    }
};

// Q_OBJECT is used in a .cpp here, so the .moc file must be included after the class. It supplies
// the meta-object through which QtTest finds the private slots.
QTEST_MAIN(TstSyncDropBackup)
#include "tst_sync_drop_backup.moc"
