/*
 * Drives a phrase store against real files in a data folder of the test's own, checking memory,
 * disk and signals together. Each test builds a Fixture, places the files it needs, opens the
 * store, then waits for one change at a time and compares the lists in memory, the JSON file, the
 * picture files and the notifications. Files that must exist at load time are written before
 * open(), and signal spies are attached after the setup they should not count. The fake clock is
 * shared by the store and its image store, so ages of files are exact.
 */
#include "data/phrase_attachments.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "foundation/app_error.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/test_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {

// A test's own data folder with a store opened on it.
struct Fixture {
    // Members are built in this order and destroyed in reverse, so the environment is there before
    // the stores and outlives them.
    TestEnv env;
    // Must stay above images, whose initializer takes this clock.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FileImageStore> images = createImageStore(clock);
    // Null until open() succeeds, which lets a test put a data file in place first.
    std::unique_ptr<PhraseStore> store;

    QString dataFile() const { return env.appDataDir() + QStringLiteral("/phrases.json"); }
    QString imagePath(const QString &name) const { return env.appDataDir() + QStringLiteral("/images/") + name; }
    // If loading fails, awaitTask throws before the assignment, so store keeps what it held.
    void open() { store = awaitTask(PhraseStore::open(createPhraseStorage(), images, clock)); }
    void putImage(const QString &name) { writeFile(imagePath(name), "img"); }
    // Reads the file afresh on each call, so it shows what was saved and not what is in memory.
    // The ordered variant keeps keys as written, which lets dump() be compared with exact text; a
    // damaged file throws here.
    nlohmann::ordered_json onDisk() const
    {
        const QByteArray b = readFile(dataFile());
        return nlohmann::ordered_json::parse(b.constData(), b.constData() + b.size());
    }
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table of rows for
// the slot of the same name without the ending. Every test makes its own Fixture, so none depends
// on what another left behind.
class TestPhraseStore : public QObject {
    Q_OBJECT
private slots:

    // A missing data file is a normal first start: the store opens empty, and the file appears
    // only with the first change.
    void missingFileOpensEmptyAndWritesNothing()
    {
        Fixture f;
        f.open();
        QVERIFY(f.store->groups().isEmpty());
        QVERIFY(f.store->phrases().isEmpty());
        QVERIFY(!QFile::exists(f.dataFile()));

        // Attached after open(), so the count of 3 below is one group and two phrases, one
        // notification for each.
        QSignalSpy spy(f.store.get(), &PhraseRepository::changed);
        const PhraseGroup group = awaitTask(f.store->addGroup(QStringLiteral("Work")));
        const Phrase x = awaitTask(f.store->addPhrase(group.id(), QStringLiteral("X")));
        const Phrase y = awaitTask(f.store->addPhrase(group.id(), QStringLiteral("Y")));
        QCOMPARE(spy.count(), 3);
        // A new phrase goes to the front of the list: X was added first, then Y, so Y is at index
        // 0. The file below has the same order.
        QCOMPARE(f.store->phrases().first().id(), y.id());
        QVERIFY(x.id() != y.id());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+_\\d+$")).match(x.id()).hasMatch());
        // Writing goes through a .tmp file beside the data file, and it must be gone once the
        // change has finished.
        QVERIFY(!QFile::exists(f.dataFile() + QStringLiteral(".tmp")));
        // Compares the whole text, so it also fixes the key order, the lack of spaces, and that an
        // absent parent, pictures or attachments write no key at all. The single arg() call fills
        // all places in one pass, with the group's id at three of them.
        QCOMPARE(
            QString::fromUtf8(readFile(f.dataFile())),
            QStringLiteral(R"({"groups":[{"id":"%1","name":"Work"}],"phrases":[)"
                           R"({"id":"%2","groupId":"%1","content":"Y"},{"id":"%3","groupId":"%1","content":"X"}]})")
                .arg(group.id(), y.id(), x.id()));

        // What was written opens again the same.
        auto again = awaitTask(PhraseStore::open(createPhraseStorage(), f.images, f.clock));
        QCOMPARE(again->phrases().size(), 2);
        QCOMPARE(again->phrases()[1].content(), QStringLiteral("X"));
    }

    // Each row is a file that open() must refuse as a whole; none may be read as a partly filled
    // library.
    void malformedFileFailsAndStaysUntouched_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{\"groups\":[");
        // Valid JSON, but the root is an array where an object is needed.
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("phrases missing") << QByteArray("{\"groups\":[]}");
        QTest::newRow("phrase without content") << QByteArray(R"({"groups":[],"phrases":[{"id":"a","groupId":"g"}]})");
        // The bytes ff and fe never occur in UTF-8. This is an ordinary literal and not a raw one,
        // because the escapes have to become real bytes.
        QTest::newRow("invalid utf-8") << QByteArray(
            "{\"groups\":[],\"phrases\":[{\"id\":\"a\",\"groupId\":\"g\",\"content\":\"\xff\xfe\"}]}");
        // An empty file is an error, unlike a missing one, which opens as an empty library.
        QTest::newRow("empty") << QByteArray("");
    }
    void malformedFileFailsAndStaysUntouched()
    {
        QFETCH(QByteArray, content);
        Fixture f;
        writeFile(f.dataFile(), content);
        // Only the load error is caught, so failing with another exception type also fails the
        // test.
        try {
            f.open();
            QFAIL("open should fail");
        } catch (const PhraseStoreLoadError &e) {
            QCOMPARE(e.path(), f.dataFile());
            QVERIFY(!e.cause().isEmpty());
        }
        // The refused file must keep its exact bytes, since it may be the only copy of the user's
        // phrases. A store that saved its empty state after a failed load would be caught here.
        QCOMPARE(readFile(f.dataFile()), content);
        QVERIFY(!QFile::exists(f.dataFile() + QStringLiteral(".tmp")));
    }

    // Groups may nest three levels deep. The chain A, B, C, D has four, so D is moved up to be a
    // child of B, and S, which names itself as parent, becomes top level.
    void repairedTreeInMemoryFileUntilNextSave()
    {
        Fixture f;
        const QByteArray doc = R"({"groups":[{"id":"A","name":"A"},{"id":"B","name":"B","parentId":"A"},)"
                               R"({"id":"C","name":"C","parentId":"B"},{"id":"D","name":"D","parentId":"C"},)"
                               R"({"id":"S","name":"S","parentId":"S"}],"phrases":[]})";
        writeFile(f.dataFile(), doc);
        f.open();
        // Index 3 is D, as repairing leaves the order alone. value_or makes a missing parent fail
        // the comparison instead of reading an empty optional.
        QCOMPARE(f.store->groups()[3].parentId().value_or(QString()), QStringLiteral("B"));
        QVERIFY(f.store->groups()[4].isTopLevel());
        // Loading alone does not write the repair back.
        QCOMPARE(readFile(f.dataFile()), doc);
        // The change is to A, yet D's new parent reaches the disk too, because a save writes the
        // whole library.
        awaitTask(f.store->renameGroup(QStringLiteral("A"), QStringLiteral("A2")));
        QCOMPARE(QString::fromStdString(f.onDisk()["groups"][3].dump()),
                 QStringLiteral(R"({"id":"D","name":"D","parentId":"B"})"));
    }

    void updateMovesAndDeletesReplacedFilesAfterNotify()
    {
        Fixture f;
        f.open();
        const PhraseGroup a = awaitTask(f.store->addGroup(QStringLiteral("A")));
        const PhraseGroup b = awaitTask(f.store->addGroup(QStringLiteral("B")));
        // The phrase only records names, so the files are put in place by hand to make their
        // removal visible.
        f.putImage(QStringLiteral("a.jpg"));
        f.putImage(QStringLiteral("b.jpg"));
        const Phrase p1 = awaitTask(f.store->addPhrase(a.id(), QStringLiteral("one"), {}, {"a.jpg", "b.jpg"}));
        const Phrase p2 = awaitTask(f.store->addPhrase(a.id(), QStringLiteral("two")));
        // phrases: [p2, p1]

        bool fileAtNotify = false;
        // Records whether the dropped picture still exists while listeners run. They may still be
        // showing it, so the file has to go after the notification and not before.
        auto conn = connect(f.store.get(), &PhraseRepository::changed, this,
                            [&] { fileAtNotify = QFile::exists(f.imagePath(QStringLiteral("a.jpg"))); });
        // The given list replaces the old one: from a.jpg and b.jpg only b.jpg is left, so a.jpg
        // is no longer named by any phrase. Fields not set in the changes stay as they were.
        awaitTask(f.store->updatePhrase(p1.id(), {.images = QStringList{"b.jpg"}}));
        // The lambda writes to a local variable, and later changes would overwrite the recorded
        // answer.
        disconnect(conn);
        QVERIFY(fileAtNotify);
        QVERIFY(!QFile::exists(f.imagePath(QStringLiteral("a.jpg"))));
        QVERIFY(QFile::exists(f.imagePath(QStringLiteral("b.jpg"))));
        // p1 is at index 1 because p2 was added later and went in front of it.
        QCOMPARE(f.onDisk()["phrases"][1]["images"].size(), size_t(1));

        // An unknown group keeps place and group; the own group keeps place; another group moves to the end.
        awaitTask(f.store->updatePhrase(p2.id(), {.groupId = QStringLiteral("nowhere")}));
        QCOMPARE(f.store->phrases()[0].id(), p2.id());
        QCOMPARE(f.store->phrases()[0].groupId(), a.id());
        awaitTask(f.store->updatePhrase(p2.id(), {.content = QStringLiteral("2"), .groupId = a.id()}));
        QCOMPARE(f.store->phrases()[0].content(), QStringLiteral("2"));
        awaitTask(f.store->updatePhrase(p2.id(), {.groupId = b.id()}));
        QCOMPARE(f.store->phrases().last().id(), p2.id());
        QCOMPARE(f.store->phrases().last().groupId(), b.id());

        // Nothing given for images: no file touched. Unknown id: no write, no notification.
        QSignalSpy spy(f.store.get(), &PhraseRepository::changed);
        awaitTask(f.store->updatePhrase(QStringLiteral("missing"), {.content = QStringLiteral("x")}));
        awaitTask(f.store->deletePhrase(QStringLiteral("missing")));
        awaitTask(f.store->renameGroup(QStringLiteral("missing"), QStringLiteral("x")));
        QCOMPARE(spy.count(), 0);
    }

    // Two phrases may name the same file. It is deleted only when the last phrase naming it goes.
    void sharedPictureSurvivesWhileNamed()
    {
        Fixture f;
        f.open();
        f.putImage(QStringLiteral("shared.jpg"));
        // The group "g" was never created; a phrase is accepted with an unknown group id.
        const Phrase p1 = awaitTask(f.store->addPhrase(QStringLiteral("g"), QStringLiteral("1"), {}, {"shared.jpg"}));
        const Phrase p2 = awaitTask(f.store->addPhrase(QStringLiteral("g"), QStringLiteral("2"), {}, {"shared.jpg"}));
        awaitTask(f.store->deletePhrase(p1.id()));
        QVERIFY(QFile::exists(f.imagePath(QStringLiteral("shared.jpg"))));
        // Asking directly for the deletion does nothing either while p2 names the file, and it
        // raises no error.
        awaitTask(f.store->deleteImageFile(QStringLiteral("shared.jpg")));
        QVERIFY(QFile::exists(f.imagePath(QStringLiteral("shared.jpg"))));
        awaitTask(f.store->deletePhrase(p2.id()));
        QVERIFY(!QFile::exists(f.imagePath(QStringLiteral("shared.jpg"))));
    }

    void groupsAddDepthRenameDeleteReorder()
    {
        Fixture f;
        f.open();
        const PhraseGroup top = awaitTask(f.store->addGroup(QStringLiteral(" Top ")));
        const PhraseGroup mid = awaitTask(f.store->addGroup(QStringLiteral("Mid"), top.id()));
        const PhraseGroup low = awaitTask(f.store->addGroup(QStringLiteral("Low"), mid.id()));
        // The name is stored as given, with its outer spaces.
        QCOMPARE(f.store->groups()[0].name(), QStringLiteral(" Top "));
        // Two spaces follow "Top": one belongs to the name, the other to the " / " separator.
        QCOMPARE(f.store->groupLabel(low), QStringLiteral(" Top  / Mid / Low"));
        try {
            // Low is already on the third level, so a child would be on a fourth. Adding refuses
            // this with an error, while loading a file repairs it.
            awaitTask(f.store->addGroup(QStringLiteral("Too deep"), low.id()));
            QFAIL("expected a state error");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::state);
            QCOMPARE(e.reason(), AppError::Reason::groupDepth);
        }
        // The refused group must not have been left in memory.
        QCOMPARE(f.store->groups().size(), 3);
        // An unknown parent is no error: the group is made at top level.
        const PhraseGroup loose = awaitTask(f.store->addGroup(QStringLiteral("Loose"), QStringLiteral("unknown")));
        QVERIFY(loose.isTopLevel());
        const PhraseGroup other = awaitTask(f.store->addGroup(QStringLiteral("Other")));

        // Reordering moves a group with its subtree among its siblings.
        awaitTask(f.store->reorderGroups(0, 4));
        QStringList names;
        for (const PhraseGroup &g : f.store->groups())
            names.append(g.name());
        // The list was Top, Mid, Low, Loose, Other. Moving index 0 to index 4 puts Top after
        // Other, and Mid and Low travel with it, so a parent still comes before its children.
        QCOMPARE(names, QStringList({"Loose", "Other", " Top ", "Mid", "Low"}));
        QSignalSpy spy(f.store.get(), &PhraseRepository::changed);
        awaitTask(f.store->reorderGroups(0, 99));  // out of range: nothing
        QCOMPARE(spy.count(), 0);

        f.putImage(QStringLiteral("low.jpg"));
        f.putImage(QStringLiteral("other.jpg"));
        awaitTask(f.store->addPhrase(low.id(), QStringLiteral("deep"), {}, {"low.jpg"}));
        awaitTask(f.store->addPhrase(other.id(), QStringLiteral("keep"), {}, {"other.jpg"}));
        // Takes Mid and Low along with Top, and with them the phrase "deep" and its picture. Of
        // five groups Loose and Other remain, and of two phrases only "keep".
        awaitTask(f.store->deleteGroup(top.id()));
        QCOMPARE(f.store->groups().size(), 2);
        QCOMPARE(f.store->phrases().size(), 1);
        QVERIFY(!QFile::exists(f.imagePath(QStringLiteral("low.jpg"))));
        QVERIFY(QFile::exists(f.imagePath(QStringLiteral("other.jpg"))));

        // A group without phrases is still deleted and written.
        awaitTask(f.store->deleteGroup(loose.id()));
        QCOMPARE(f.onDisk()["groups"].size(), size_t(1));
    }

    void reorderPhrasesKeepsOtherGroupsInPlace()
    {
        Fixture f;
        f.open();
        // The first letter serves as the group id. Additions go to the front, so the list ends up
        // in the reverse of this order.
        for (const char *c : {"b2", "a3", "b1", "a2", "a1"})
            awaitTask(f.store->addPhrase(QString::fromLatin1(c).left(1), QString::fromLatin1(c)));
        // [a1, a2, b1, a3, b2]
        awaitTask(f.store->reorderPhrases(QStringLiteral("a"), 0, 2));
        QStringList order;
        for (const Phrase &p : f.store->phrases())
            order.append(p.content());
        // The indexes 0 and 2 count only the phrases of group a: a1, a2, a3 becomes a2, a3, a1.
        // These are put back into the places group a held, 0, 1 and 3, so b1 and b2 do not move.
        QCOMPARE(order, QStringList({"a2", "a3", "b1", "a1", "b2"}));
        awaitTask(f.store->reorderPhrases(QStringLiteral("a"), 3, 0));  // out of range: nothing
    }

    void search()
    {
        Fixture f;
        f.open();
        awaitTask(f.store->addPhrase(QStringLiteral("a"), QStringLiteral("Hello World")));
        awaitTask(f.store->addPhrase(QStringLiteral("b"), QStringLiteral("hello there")));
        awaitTask(f.store->addPhrase(QStringLiteral("a"), QStringLiteral("你好，世界")));
        // A query of blanks alone filters nothing, so all three phrases come back.
        QCOMPARE(f.store->search(std::nullopt, QStringLiteral("   ")).size(), 3);
        // The query is trimmed and case is ignored on both sides.
        QCOMPARE(f.store->search(std::nullopt, QStringLiteral(" HELLO ")).size(), 2);
        QCOMPARE(f.store->search(QStringLiteral("a"), QStringLiteral("hello")).size(), 1);
        QCOMPARE(f.store->search(QStringLiteral("a"), QStringLiteral("世界")).first().content(),
                 QStringLiteral("你好，世界"));
        // Without a query the scope still applies, so this lists the phrases of group b.
        QCOMPARE(f.store->search(QStringLiteral("b"), QString()).size(), 1);
    }

    void attachments_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("outcome");  // "ok:<ext>", "big", "unsupported"
        // Exactly 50 × 1024 × 1024 bytes, so the limit itself is still accepted. The kept
        // extension is in lower case.
        QTest::newRow("video at cap") << "Clip.MOV" << qint64(52'428'800) << "ok:.mov";
        // One byte more than 20 × 1024 × 1024. Documents have a lower limit than videos, so the
        // kind has to be known before the size is judged.
        QTest::newRow("document over cap") << "a.pdf" << qint64(20'971'521) << "big";
        QTest::newRow("text file") << "notes.txt" << qint64(3) << "unsupported";
        QTest::newRow("long extension") << "a.docx" << qint64(10) << "ok:.docx";
    }
    void attachments()
    {
        QFETCH(QString, source);
        QFETCH(qint64, size);
        QFETCH(QString, outcome);
        Fixture f;
        f.open();
        // The file on disk is always called source.bin; the type is decided by the title passed
        // along with the path.
        const QString path = f.env.root() + QStringLiteral("/source.bin");
        {
            // resize() gives the file its length without writing the data out by hand. The block
            // closes it before the store reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size));
        }
        try {
            const PhraseAttachment a = awaitTask(f.store->addAttachmentFromPath(path, source));
            QVERIFY(outcome.startsWith(QStringLiteral("ok:")));
            // mid(3) drops "ok:", so the first row expects att_, digits, _0 and then .mov. The
            // extension is escaped because its dot would otherwise match any character.
            QVERIFY(QRegularExpression(QStringLiteral("^att_\\d+_0") + QRegularExpression::escape(outcome.mid(3)) + '$')
                        .match(a.name())
                        .hasMatch());
            QCOMPARE(a.size(), size);
            QCOMPARE(a.title(), source);
            QCOMPARE(QFileInfo(f.imagePath(a.name())).size(), size);
        } catch (const AttachmentRejected &e) {
            // A row that should succeed but is rejected fails here too, since its outcome is
            // neither of these words.
            QCOMPARE(e.tooBig() ? QStringLiteral("big") : QStringLiteral("unsupported"), outcome);
        }
        // A rejected file must leave nothing behind. Hidden entries are listed as well, so a
        // leftover whose name starts with a dot would show.
        if (!outcome.startsWith(QStringLiteral("ok")))
            QVERIFY(
                QDir(f.env.appDataDir() + QStringLiteral("/images")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void attachmentNames()
    {
        Fixture f;
        f.open();
        const QString path = f.env.root() + QStringLiteral("/a");
        QFile file(path);
        // Opening for writing creates the file with no content; an empty file is accepted as an
        // attachment.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // "mp4" is a video; a 9-character extension is not kept (and not supported).
        const PhraseAttachment a = awaitTask(f.store->addAttachmentFromPath(path, QStringLiteral("x.MP4")));
        QVERIFY(a.name().endsWith(QStringLiteral("_0.mp4")));
        QCOMPARE(a.kind(), AttachmentKind::video);
        // The .pdf title is of a supported type, so the failure comes from the source being a
        // folder and is a storage error, not a rejection.
        QVERIFY_THROWS_EXCEPTION(StorageError,
                                 awaitTask(f.store->addAttachmentFromPath(f.env.root(), QStringLiteral("dir.pdf"))));
    }

    // From the images folder, "../x.jpg" leads to a file in the data folder above it. Reading and
    // saving under such a name throw, while deleting ignores it.
    void refusedNamesEverywhere()
    {
        Fixture f;
        f.open();
        writeFile(f.env.appDataDir() + QStringLiteral("/x.jpg"), "keep");
        QVERIFY_THROWS_EXCEPTION(ArgumentError, f.store->imageFile(QStringLiteral("../x.jpg")));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, awaitTask(f.store->saveImageFile(QStringLiteral("../x.jpg"), "evil")));
        awaitTask(f.store->deleteImageFile(QStringLiteral("../x.jpg")));
        // A record naming it: deleting the phrase leaves the outside file alone.
        const Phrase p = awaitTask(f.store->addPhrase(QStringLiteral("g"), QStringLiteral("p"), {}, {"../x.jpg"}));
        // Deleting a phrase also removes its pictures, so this path needs the same check of names
        // as a direct deletion.
        awaitTask(f.store->deletePhrase(p.id()));
        QCOMPARE(readFile(f.env.appDataDir() + QStringLiteral("/x.jpg")), QByteArray("keep"));
    }

    // A reload replaces the library only when it has read a good file. With a damaged or missing
    // file the phrases in memory stay and no one is notified.
    void reloadReplacesOrKeeps()
    {
        Fixture f;
        f.open();
        awaitTask(f.store->addPhrase(QStringLiteral("g"), QStringLiteral("mine")));
        QSignalSpy spy(f.store.get(), &PhraseRepository::changed);
        writeFile(f.dataFile(), "not json");
        QVERIFY_THROWS_EXCEPTION(PhraseStoreLoadError, awaitTask(f.store->reload()));
        QCOMPARE(f.store->phrases().size(), 1);
        // A missing file means empty at first opening, but on reload it must not clear what is
        // loaded.
        QFile::remove(f.dataFile());
        awaitTask(f.store->reload());
        QCOMPARE(f.store->phrases().size(), 1);
        QCOMPARE(spy.count(), 0);
        writeFile(f.dataFile(), R"({"groups":[],"phrases":[{"id":"1","groupId":"g","content":"theirs"}]})");
        awaitTask(f.store->reload());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(f.store->phrases().first().content(), QStringLiteral("theirs"));
    }

    void failedWriteKeepsChangeAndNotifiesNobody()
    {
        Fixture f;
        f.open();
        // A folder where the temporary file would go makes the write fail.
        QDir().mkpath(f.dataFile() + QStringLiteral(".tmp"));
        // With a file inside, the folder cannot be removed as an empty one to make way for the
        // temporary file.
        writeFile(f.dataFile() + QStringLiteral(".tmp/x"), "x");
        QSignalSpy spy(f.store.get(), &PhraseRepository::changed);
        QVERIFY_THROWS_EXCEPTION(StorageError, awaitTask(f.store->addPhrase(QStringLiteral("g"), QStringLiteral("p"))));
        QCOMPARE(spy.count(), 0);
        // The phrase stays in memory although saving failed, so the user's text is not lost; the
        // caller learns of it from the exception.
        QCOMPARE(f.store->phrases().size(), 1);
    }

    void overlappingSavesEndWithNewestState()
    {
        Fixture f;
        f.open();
        // Start many changes without waiting; the file must end with all of them.
        std::vector<QCoro::Task<Phrase>> running;
        // All thirty changes are under way before the first is waited for, so their saves overlap.
        // An older state written last would lose phrases from the file.
        for (int i = 0; i < 30; ++i)
            running.push_back(f.store->addPhrase(QStringLiteral("g"), QString::number(i)));
        for (auto &t : running)
            awaitTask(std::move(t));
        QCOMPARE(f.onDisk()["phrases"].size(), size_t(30));
        // Additions go to the front, so the last one started, 29, is first.
        QCOMPARE(QString::fromStdString(f.onDisk()["phrases"][0]["content"].get<std::string>()), QStringLiteral("29"));
        QSet<QString> ids;
        for (const Phrase &p : f.store->phrases())
            ids.insert(p.id());
        // Ids must differ even when phrases are made in quick succession.
        QCOMPARE(ids.size(), 30);
    }

    void replaceAll()
    {
        Fixture f;
        f.open();
        for (const char *n : {"old.jpg", "att_old.pdf", "att_new.pdf", "unrelated.jpg"})
            f.putImage(QString::fromLatin1(n));
        // The size 3 is the length of "img", which putImage writes.
        const PhraseAttachment oldAtt(QStringLiteral("att_old.pdf"), AttachmentKind::file, QStringLiteral("Old.pdf"),
                                      3);
        const Phrase keeps =
            awaitTask(f.store->addPhrase(QStringLiteral("g"), QStringLiteral("k"), {oldAtt}, {"old.jpg"}));
        const Phrase swaps = awaitTask(f.store->addPhrase(QStringLiteral("g"), QStringLiteral("s"), {oldAtt}));

        // "keeps" arrives without attachments and keeps its own; "swaps" brings another one.
        const PhraseAttachment newAtt(QStringLiteral("att_new.pdf"), AttachmentKind::file, QStringLiteral("New.pdf"),
                                      3);
        QList<PhraseGroup> groups{PhraseGroup("A", "A"), PhraseGroup("B", "B", QStringLiteral("A")),
                                  PhraseGroup("C", "C", QStringLiteral("B")),
                                  PhraseGroup("D", "D", QStringLiteral("C"))};
        // Phrases are matched to the old ones by id. Missing attachments are taken over from the
        // old phrase, but missing pictures are not, so "keeps" loses old.jpg and it is deleted.
        awaitTask(
            f.store->replaceAll(groups, {Phrase(keeps.id(), "A", "k2"), Phrase(swaps.id(), "A", "s2", {}, {newAtt})}));
        // The given groups are four levels deep and get the same repair as a loaded file: D moves
        // from C to B.
        QCOMPARE(f.store->groups()[3].parentId().value_or(QString()), QStringLiteral("B"));
        QCOMPARE(f.store->phrases()[0].attachments(), QList<PhraseAttachment>{oldAtt});
        QVERIFY(QFile::exists(f.imagePath(QStringLiteral("att_old.pdf"))));  // still named by "keeps"
        QVERIFY(!QFile::exists(f.imagePath(QStringLiteral("old.jpg"))));

        // Clearing the library deletes the files its phrases named. unrelated.jpg was never named
        // by a phrase, so it is not touched.
        awaitTask(f.store->replaceAll({}, {}));
        QCOMPARE(f.onDisk().dump(), std::string(R"({"groups":[],"phrases":[]})"));
        QVERIFY(!QFile::exists(f.imagePath(QStringLiteral("att_old.pdf"))));
        QVERIFY(!QFile::exists(f.imagePath(QStringLiteral("att_new.pdf"))));
        QVERIFY(QFile::exists(f.imagePath(QStringLiteral("unrelated.jpg"))));
    }

    void mergeImport()
    {
        Fixture f;
        f.open();
        const PhraseGroup sales = awaitTask(f.store->addGroup(QStringLiteral("Sales")));
        const PhraseGroup nested = awaitTask(f.store->addGroup(QStringLiteral("Nested"), sales.id()));
        f.putImage(QStringLiteral("mine.jpg"));
        awaitTask(f.store->addPhrase(sales.id(), QStringLiteral("Hi"), {}, {"mine.jpg"}));

        auto att = [](int i) {
            return PhraseAttachment(QStringLiteral("att_%1.pdf").arg(i), AttachmentKind::file, QStringLiteral("t"), 1);
        };
        // 12 pictures and 3 attachments, against a limit of 9 for both together. Pictures count
        // first, so 9 stay and no room is left for attachments.
        ImportPhrase many{QStringLiteral("many"), {}, {}, {}};
        for (int i = 0; i < 12; ++i)
            many.images.append(QStringLiteral("p%1.jpg").arg(i));
        many.attachments = {att(1), att(2), att(3)};
        // 4 pictures and the 7 attachments added below: 9 - 4 = 5, so att_10 to att_14 stay and
        // att_15 and att_16 are cut.
        ImportPhrase mixed{QStringLiteral("mixed"), {"m0.jpg", "m1.jpg", "m2.jpg", "m3.jpg"}, {}, {}};
        for (int i = 10; i < 17; ++i)
            mixed.attachments.append(att(i));
        // Every named file exists beforehand, so those cut by the limit can be seen to be deleted.
        for (const QString &n : many.images + mixed.images)
            f.putImage(n);
        for (const PhraseAttachment &a : many.attachments + mixed.attachments)
            f.putImage(a.name());

        const QList<ImportGroup> input{
            // Same content as an existing phrase, reusing the library's own picture name: skipped,
            // and the picture stays because the existing phrase names it.
            ImportGroup{QStringLiteral("Sales"),
                        {},
                        {ImportPhrase{QStringLiteral("Hi"), {"mine.jpg"}, {}, {}},
                         ImportPhrase{QStringLiteral(" Hi"), {}, {}, {}},
                         ImportPhrase{QStringLiteral(" Hi"), {}, {}, {}}, many, mixed}},
            // "Nested" exists only below Sales, so a new top-level group is made.
            ImportGroup{QStringLiteral("Nested"), {}, {}},
            ImportGroup{QStringLiteral("L3"),
                        {QStringLiteral("New"), QStringLiteral("L2")},
                        {ImportPhrase{"deep", {}, {}, {}}}},
        };
        const ImportResult r = awaitTask(f.store->mergeImport(input));
        // The top-level Nested, then New, L2 and L3. Sales already exists and is reused.
        QCOMPARE(r.groupsAdded, 4);
        // One " Hi", many, mixed and deep.
        QCOMPARE(r.phrasesAdded, 4);
        // "Hi" is already in Sales, and the second " Hi" repeats the first from the same import.
        // Contents are compared without trimming, so " Hi" and "Hi" are different phrases.
        QCOMPARE(r.duplicatesSkipped, 2);
        QCOMPARE(r.missingImages, 0);
        QCOMPARE(r.withMissingImages(3).missingImages, 3);
        QVERIFY(QFile::exists(f.imagePath(QStringLiteral("mine.jpg"))));

        // The phrase is copied out of the temporary result list, which is gone after this
        // statement.
        const Phrase manyP = *f.store->search(std::nullopt, QStringLiteral("many")).begin();
        QCOMPARE(manyP.images().size(), 9);
        QVERIFY(manyP.attachments().isEmpty());
        QVERIFY(!QFile::exists(f.imagePath(QStringLiteral("att_1.pdf"))));
        QVERIFY(!QFile::exists(f.imagePath(QStringLiteral("p11.jpg"))));
        const Phrase mixedP = *f.store->search(std::nullopt, QStringLiteral("mixed")).begin();
        QCOMPARE(mixedP.attachments().size(), 5);
        QVERIFY(QFile::exists(f.imagePath(QStringLiteral("att_14.pdf"))));
        QVERIFY(!QFile::exists(f.imagePath(QStringLiteral("att_15.pdf"))));
        QCOMPARE(f.store->phrases().last().content(), QStringLiteral("deep"));  // appended

        QStringList shape;
        for (const PhraseGroup &g : f.store->groups())
            shape.append(f.store->groupLabel(g));
        // The path of an imported group lists its ancestors from the outermost in, and the missing
        // ones are created: New, then L2, then L3 itself.
        QCOMPARE(shape, QStringList({"Sales", "Sales / Nested", "Nested", "New", "New / L2", "New / L2 / L3"}));
        Q_UNUSED(nested);

        QSignalSpy spy(f.store.get(), &PhraseRepository::changed);
        const ImportResult none = awaitTask(f.store->mergeImport({}));
        QCOMPARE(none.phrasesAdded + none.groupsAdded + none.duplicatesSkipped, 0);
        // Even an empty import notifies once, unlike other changes that find nothing to do.
        QCOMPARE(spy.count(), 1);
    }

    // Removes attachment files that no phrase names once they are old enough. A fresh one is
    // spared, as its phrase may not be saved yet.
    void sweepOrphanAttachments()
    {
        Fixture f;
        f.open();
        const auto now = f.clock->now();
        // Ages are counted back from the fake clock, so they do not shift while the test runs. Qt
        // can set a file's time only while the file is open.
        auto put = [&](const QString &name, qint64 minutesAgo) {
            f.putImage(name);
            QFile file(f.imagePath(name));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(now.addSecs(-60 * minutesAgo), QFileDevice::FileModificationTime));
        };
        put(QStringLiteral("att_young.pdf"), 59);
        // 59 minutes is kept and 60 is removed, so the limit of one hour is inclusive.
        put(QStringLiteral("att_old.pdf"), 60);
        put(QStringLiteral("att_named.pdf"), 120);
        // Two days old and named by no phrase, but without the att_ prefix the sweep leaves it
        // alone.
        put(QStringLiteral("111_0.jpg"), 60 * 48);
        awaitTask(f.store->addPhrase(
            QStringLiteral("g"), QStringLiteral("p"),
            {PhraseAttachment(QStringLiteral("att_named.pdf"), AttachmentKind::file, QStringLiteral("n"))}));
        QCOMPARE(awaitTask(f.store->sweepOrphanAttachments()), 1);
        QVERIFY(!QFile::exists(f.imagePath(QStringLiteral("att_old.pdf"))));
        for (const char *kept : {"att_young.pdf", "att_named.pdf", "111_0.jpg"})
            QVERIFY2(QFile::exists(f.imagePath(QString::fromLatin1(kept))), kept);
    }

    // Each saved change says what it did, in the order the signals are declared, then changed();
    // a reload says everything may have changed.
    void changesSayWhatChanged()
    {
        Fixture f;
        f.open();
        const PhraseGroup a = awaitTask(f.store->addGroup(QStringLiteral("A")));
        const PhraseGroup b = awaitTask(f.store->addGroup(QStringLiteral("B")));
        const Phrase p1 = awaitTask(f.store->addPhrase(a.id(), QStringLiteral("one")));
        const Phrase p2 = awaitTask(f.store->addPhrase(a.id(), QStringLiteral("two")));
        const Phrase p3 = awaitTask(f.store->addPhrase(b.id(), QStringLiteral("three")));

        // The setup above ran before anything was connected, so the log starts empty.
        QStringList log;
        PhraseStore *store = f.store.get();
        connect(store, &PhraseRepository::groupsChanged, this, [&] { log << QStringLiteral("groups"); });
        connect(store, &PhraseRepository::phrasesRemoved, this,
                [&](const QStringList &ids) { log << QStringLiteral("removed ") + ids.join(u','); });
        connect(store, &PhraseRepository::phrasesInserted, this,
                [&](const QStringList &ids) { log << QStringLiteral("inserted ") + ids.join(u','); });
        connect(store, &PhraseRepository::phrasesUpdated, this,
                [&](const QStringList &ids) { log << QStringLiteral("updated ") + ids.join(u','); });
        connect(store, &PhraseRepository::phrasesMoved, this,
                [&](const QString &group) { log << QStringLiteral("moved in ") + group; });
        connect(store, &PhraseRepository::replaced, this, [&] { log << QStringLiteral("replaced"); });
        connect(store, &PhraseRepository::changed, this, [&] { log << QStringLiteral("changed"); });
        // Compares the full list in order and then empties it, so each step sees only its own
        // signals and an extra one fails as well.
        auto expect = [&](const QStringList &wanted) {
            QCOMPARE(log, wanted);
            log.clear();
        };

        const Phrase p4 = awaitTask(f.store->addPhrase(b.id(), QStringLiteral("four")));
        expect({"inserted " + p4.id(), "changed"});
        PhraseChanges text;
        text.content = QStringLiteral("ONE");
        awaitTask(f.store->updatePhrase(p1.id(), text));
        expect({"updated " + p1.id(), "changed"});
        PhraseChanges toB;
        toB.groupId = b.id();
        // Moving to another group counts as an update of the phrase; the moved signal is for a new
        // order within one group.
        awaitTask(f.store->updatePhrase(p1.id(), toB));
        expect({"updated " + p1.id(), "changed"});
        awaitTask(f.store->reorderPhrases(b.id(), 0, 1));
        expect({"moved in " + b.id(), "changed"});
        awaitTask(f.store->deletePhrase(p3.id()));
        expect({"removed " + p3.id(), "changed"});
        awaitTask(f.store->renameGroup(b.id(), QStringLiteral("Bee")));
        expect({"groups", "changed"});
        awaitTask(f.store->deleteGroup(a.id()));
        // p1 has moved to B, so p2 is the only phrase removed with the group.
        expect({"groups", "removed " + p2.id(), "changed"});
        ImportPhrase five;
        five.content = QStringLiteral("five");
        ImportGroup c;
        c.name = QStringLiteral("C");
        c.phrases = {five};
        const ImportResult imported = awaitTask(f.store->mergeImport({c}));
        QCOMPARE(imported.phrasesAdded, 1);
        expect({"groups", "inserted " + f.store->phrases().last().id(), "changed"});
        awaitTask(f.store->reload());
        // The file holds just what is in memory, yet a reload still reports everything as replaced
        // and does not work out the differences.
        expect({"replaced", "changed"});
        // A change that changes nothing says nothing.
        awaitTask(f.store->deletePhrase(QStringLiteral("no such id")));
        // Group b holds only p4 and p1 by now, so index 7 is out of range.
        awaitTask(f.store->reorderPhrases(b.id(), 0, 7));
        expect({});
    }
};

// Provides main() with a QCoreApplication, so tasks have an event loop and no display is needed.
// The .moc file has to be included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPhraseStore)
#include "tst_phrase_store.moc"
