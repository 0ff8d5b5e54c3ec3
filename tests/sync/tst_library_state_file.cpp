// "library_sync_state.json": each account's state read back as written, other members kept,
// members of the wrong type read as absent, and no write that would leave the file as it is.
#include "sync/library_state_file.h"

#include "support/await.h"
#include "support/memory_storage.h"

#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// A stored document whose next write can be made to fail.
class FailingStorage final : public PhraseStorage {
public:
    // Holds the stored text and the write count, so a test can inspect both without going through
    // the failing wrapper.
    MemoryStorage inner;
    bool failNext = false;
    QCoro::Task<std::optional<QString>> read() override { co_return inner.text; }
    QCoro::Task<> write(QString text) override
    {
        // The exchange clears the flag as it reads it, so exactly one write fails. The throw comes
        // before the count and the text change, so a failed write leaves both as they were.
        if (std::exchange(failNext, false))
            throw std::runtime_error("disk gone");
        ++inner.writes;
        inner.text = text;
        co_return;
    }
};

// Fills each field that the tests compare. The keys of files and confirmed go in with b before a,
// so a sorted result cannot come from insertion order alone.
LibraryAccountState sample()
{
    LibraryAccountState state;
    state.cursor = 42;
    state.base.insert("image_group:g", Json{{"id", "g"}, {"name", "G"}, {"pos", 0}});
    state.files.insert("image_item:b", "cloud/b");
    state.files.insert("image_item:a", "cloud/a");
    state.confirmed = {"image_item:b", "image_item:a"};
    state.deleted = {"file_item:z"};
    state.defaultAliases["image_group:d-b"] = {{"id", "d-a"}, {"name", "默认"}};
    return state;
}

}  // namespace

class TstLibraryStateFile : public QObject {
    Q_OBJECT

private slots:
    void accountsReadBackAsWritten()
    {
        auto storage = std::make_shared<MemoryStorage>();
        // Two things here must survive the save of me@x: the whole entry of other@x, and the
        // member "note", which is not part of the account state.
        storage->text = R"({"other@x":{"cursor":7},"me@x":{"cursor":1,"note":"kept"}})";
        LibraryStateFile file(storage);
        QVERIFY(!file.recordsFile("me@x", {"image_item:a"}));  // not read yet
        awaitTask(file.load());
        awaitTask(file.save("me@x", sample()));
        const Json written = Json::parse(storage->text->toStdString());
        QCOMPARE(written["other@x"], Json({{"cursor", 7}}));
        QCOMPARE(written["me@x"]["note"], Json("kept"));
        // The sample names b first, yet the array is expected as a, b: the written order does not
        // follow the order of insertion.
        QCOMPARE(written["me@x"]["confirmed"], Json({"image_item:a", "image_item:b"}));

        // A second object on the same storage has to take its values from the stored text, not
        // from what the first one holds in memory.
        LibraryStateFile again(storage);
        awaitTask(again.load());
        const LibraryAccountState read = again.account("me@x");
        QCOMPARE(read.cursor, qint64(42));
        QCOMPARE(read.files, sample().files);
        QCOMPARE(read.confirmed, sample().confirmed);
        QCOMPARE(read.deleted, sample().deleted);
        QCOMPARE(read.defaultAliases, sample().defaultAliases);
        QCOMPARE(snapshotJson(read.base), snapshotJson(sample().base));
        // One recorded key is enough: image_item:x is unknown, image_item:b is in the sample.
        QVERIFY(again.recordsFile("me@x", {"image_item:x", "image_item:b"}));
        // The same key under another account gives false, so the lookup is per account.
        QVERIFY(!again.recordsFile("other@x", {"image_item:b"}));
        QCOMPARE(again.account("nobody@x").cursor, qint64(0));
    }

    // Qt Test runs wrongTypesReadAsAbsent once for each row added here.
    void wrongTypesReadAsAbsent_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::newRow("cursor a text") << QByteArray(R"({"cursor":"5"})");
        QTest::newRow("cursor a fraction") << QByteArray(R"({"cursor":5.5})");
        QTest::newRow("base a list") << QByteArray(R"({"base":[1]})");
        QTest::newRow("cloud key a number") << QByteArray(R"({"files":{"image_item:a":3}})");
        QTest::newRow("confirmed keys not texts") << QByteArray(R"({"confirmed":[1,null],"deleted":{"a":1}})");
        QTest::newRow("alias without a text id")
            << QByteArray(R"({"defaultAliases":{"image_group:a":{"id":1},"image_group:b":"x"}})");
    }
    void wrongTypesReadAsAbsent()
    {
        QFETCH(QByteArray, object);
        const LibraryAccountState state = LibraryStateFile::decode(Json::parse(object.toStdString()));
        // No conversion is attempted: the text "5" and the fraction 5.5 both give 0, not 5.
        QCOMPARE(state.cursor, qint64(0));
        QVERIFY(state.base.isEmpty());
        QVERIFY(state.files.isEmpty());
        QVERIFY(state.confirmed.isEmpty() && state.deleted.isEmpty());
        // The fallback is an empty object; a null value would not compare equal.
        QCOMPARE(state.defaultAliases, Json::object());
    }

    // A save that changes nothing writes nothing; after a failed write the next save writes again.
    void writesOnlyWhatChanged()
    {
        auto storage = std::make_shared<FailingStorage>();
        LibraryStateFile file(storage);
        awaitTask(file.load());
        awaitTask(file.save("me@x", sample()));
        awaitTask(file.save("me@x", sample()));
        // The first save wrote and the second, with an equal state, did not.
        QCOMPARE(storage->inner.writes, 1);
        LibraryAccountState next = sample();
        next.cursor = 43;
        storage->failNext = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(file.save("me@x", next)));
        // The same state again must reach the storage, so the failed save may not count as stored.
        // The count goes from 1 to 2 because the failed attempt was never counted.
        awaitTask(file.save("me@x", next));
        QCOMPARE(storage->inner.writes, 2);
        QCOMPARE(Json::parse(storage->inner.text->toStdString())["me@x"]["cursor"], 43);
    }
};

QTEST_MAIN(TstLibraryStateFile)
#include "tst_library_state_file.moc"
