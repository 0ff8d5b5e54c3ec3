/*
 * Runs LibraryStore on files in a test environment and compares three things after each operation:
 * the records in memory, the JSON index and the folder of stored files. Each test gets a fresh
 * environment, clock and list of forgotten paths from init, may write an index by hand, and then
 * opens a store, which loads and if needed rewrites that index. Asynchronous calls are run to
 * their end by awaitTask, so the checks that follow see the finished state. Several tests make
 * writing impossible or put files outside the folder to show what the store leaves alone.
 */
#include "data/library_files.h"
#include "data/library_store.h"
#include "foundation/file_storage.h"
#include "platform/file_actions.h"

#include "support/await.h"
#include "support/fake_timing.h"
#include "support/test_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

namespace {

// Hidden and System are included so that dot files and special files such as FIFOs show up too; an
// "is empty" check would otherwise miss them. A directory that does not exist gives an empty list.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

class LibraryStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Shared with the stores that openStore creates, so the test and the store hold the same clock
    // object.
    std::shared_ptr<FakeClock> m_clock;
    // Paths handed to forgetCopies, in call order. The stores write to it through a raw pointer,
    // so it has to outlive them; as they are locals of the test functions, it does.
    QStringList m_forgotten;

    QString dataDir() const { return m_env->appDataDir(); }
    // The index sits beside the folder under the same base name: image_library.json next to
    // image_library. Hence "../x" inside the folder means dataDir() + "/x", which a later test
    // relies on.
    QString indexPath(LibraryKind kind = LibraryKind::image) const
    {
        return dataDir() + QLatin1Char('/') + libraryBaseName(kind) + QStringLiteral(".json");
    }
    QString folder(LibraryKind kind = LibraryKind::image) const
    {
        return dataDir() + QLatin1Char('/') + libraryBaseName(kind);
    }

    // Opens a store on whatever the data directory holds at that moment and returns once loading
    // is over. A failed open throws out of awaitTask. It can be called again while another store
    // is open, to see what was really saved.
    std::unique_ptr<LibraryStore> openStore(LibraryKind kind = LibraryKind::image)
    {
        LibraryStore::Options options;
        options.clock = m_clock;
        // The body has no co_await, so it is done with its capture before it returns and does not
        // depend on how long the closure lives afterwards.
        options.forgetCopies = [list = &m_forgotten](QString path) -> QCoro::Task<> {
            list->append(path);
            co_return;
        };
        return awaitTask(createLibraryStore(kind, std::move(options)));
    }

private slots:
    // Qt Test calls this before every test function and every data row, so rows cannot see each
    // other's files. The directory is made here because many tests write an index before a store
    // exists.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_clock = std::make_shared<FakeClock>();
        m_forgotten.clear();
        QDir().mkpath(dataDir());
    }
    void cleanup() { m_env.reset(); }

    // With no index on disk the store starts empty, sets the sync boundary and asks for a restore.
    // The comparison is byte for byte, so key order counts as well.
    void firstStartWritesIndexAtOnce()
    {
        auto store = openStore();
        QVERIFY(store->syncNeedsRestore());
        QVERIFY(!store->syncLoadFailed());
        QCOMPARE(
            readFile(indexPath()),
            QByteArray(R"({"groups":[],"items":[],"syncBoundarySet":true,"localOnlyIds":[],"syncNeedsRestore":true})"));
        // The folder for files is not created until there is something to put in it.
        QVERIFY(!QFileInfo::exists(folder()));
        // Once sync is initialized the syncNeedsRestore key disappears from the index instead of
        // being written as false.
        awaitTask(store->markSyncInitialized());
        QCOMPARE(readFile(indexPath()),
                 QByteArray(R"({"groups":[],"items":[],"syncBoundarySet":true,"localOnlyIds":[]})"));
    }

    void indexAlreadyNormalisedIsNotWrittenAgain()
    {
        // This index has no boundary, so the first open has to rewrite it; the second open then
        // finds nothing to add.
        writeFile(indexPath(), R"({"groups":[{"id":"g","name":"G"}],"items":[]})");
        openStore().reset();
        const QByteArray normalised = readFile(indexPath());
        QVERIFY(normalised.contains(R"("syncBoundarySet":true)"));
        // A write would now fail the open.
        QVERIFY(QDir().mkpath(indexPath() + ".tmp/blocker"));
        // A directory now occupies the temporary file's name, and its child keeps it from being
        // removed as an empty directory. Getting a store back therefore shows that no write was
        // tried.
        auto store = openStore();
        QCOMPARE(store->groups().size(), 1);
        QCOMPARE(readFile(indexPath()), normalised);
    }

    // Items found in an index without a boundary are marked local only, since nothing says they
    // were ever synced. An item added after the boundary is set is not marked, and the old marks
    // stay.
    void indexWithoutBoundaryMakesItsItemsLocalOnly()
    {
        writeFile(indexPath(),
                  R"({"groups":[{"id":"g","name":"G"}],"items":[)"
                  R"({"id":"i1","groupId":"g","name":"a.png","file":"i1.png","size":3.9,"addedAt":null},)"
                  R"({"id":"i2","groupId":"g","name":"b","file":"i2"}]})");
        auto store = openStore();
        QCOMPARE(store->localOnlyIds(), QStringList({"i1", "i2"}));
        // Numbers are read leniently: the size 3.9 is cut to 3, and an addedAt of null becomes 0
        // without costing the record.
        QCOMPARE(store->items().at(0).size(), 3);
        QCOMPARE(store->items().at(0).addedAt(), 0);
        QVERIFY(readFile(indexPath()).contains(R"("syncBoundarySet":true,"localOnlyIds":["i1","i2"])"));
        const LibraryItem added = awaitTask(store->addFile("g", "c.png", "xyz"));
        QVERIFY(!store->isLocalOnly(added.id()));
        QVERIFY(store->isLocalOnly("i1"));
    }

    // The display name is trimmed, and a blank one becomes "file". The suffix is the lower-cased
    // tail starting at the dot, and is used when it has something after the dot, no slash, and at
    // most 12 characters with the dot counted: ".averylongex" has 12 and stays, ".averylongext"
    // has 13 and is left out.
    void storedNames_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedSuffix");  // after the id
        QTest::newRow("upper-case extension") << "Report.PDF"
                                              << "Report.PDF"
                                              << ".pdf";
        QTest::newRow("photo") << " photo.JPG "
                               << "photo.JPG"
                               << ".jpg";
        QTest::newRow("spaces only") << "   "
                                     << "file"
                                     << "";
        QTest::newRow("no dot") << "notes"
                                << "notes"
                                << "";
        QTest::newRow("trailing dot") << "notes."
                                      << "notes."
                                      << "";
        QTest::newRow("tail of 13") << "x.averylongext"
                                    << "x.averylongext"
                                    << "";
        QTest::newRow("tail of 12") << "x.averylongex"
                                    << "x.averylongex"
                                    << ".averylongex";
        QTest::newRow("slash in tail") << "x.a/b"
                                       << "x.a/b"
                                       << "";
    }

    void storedNames()
    {
        QFETCH(QString, display);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedSuffix);
        auto store = openStore(LibraryKind::doc);
        const LibraryItem item = awaitTask(store->addFile("g", display, "data"));
        QCOMPARE(item.name(), expectedName);
        // The name on disk is built from the id and the suffix alone, so two items with equal
        // display names do not collide and a slash in a name cannot change the path.
        QCOMPARE(item.file(), item.id() + expectedSuffix);
        QCOMPARE(readFile(store->fileOf(item)), QByteArray("data"));
        QCOMPARE(store->fileOf(item), folder(LibraryKind::doc) + "/" + item.file());
    }

    // An item's extension survives a rename, in lower case. " Budget.Pdf " is trimmed, loses its
    // typed extension and gets ".pdf" back, giving "Budget.pdf". If nothing is left before the
    // extension, the old name stays as it was, capitals included. An item without an extension
    // takes the typed name whole.
    void renameKeepsExtension_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Plan.PDF"
                               << "Budget"
                               << "Budget.pdf";
        QTest::newRow("extension typed") << "Plan.PDF"
                                         << " Budget.Pdf "
                                         << "Budget.pdf";
        QTest::newRow("only extension") << "Plan.PDF"
                                        << ".pdf"
                                        << "Plan.PDF";
        QTest::newRow("blank") << "Plan.PDF"
                               << "  "
                               << "Plan.PDF";
        QTest::newRow("no extension") << "notes"
                                      << "a.txt"
                                      << "a.txt";
    }

    void renameKeepsExtension()
    {
        QFETCH(QString, current);
        QFETCH(QString, newName);
        QFETCH(QString, expected);
        auto store = openStore(LibraryKind::doc);
        const LibraryItem item = awaitTask(store->addFile("g", current, "x"));
        awaitTask(store->renameItem(item.id(), newName));
        QCOMPARE(store->items().at(0).name(), expected);
        // Renaming changes the display name alone; the stored file keeps its name, so paths
        // already handed out stay valid.
        QCOMPARE(store->items().at(0).file(), item.file());
        QVERIFY(QFileInfo::exists(store->fileOf(item)));
    }

    void groupsAndItemsMoveAndReorder()
    {
        auto store = openStore();
        const LibraryGroup a = awaitTask(store->addGroup(" A "));
        const LibraryGroup b = awaitTask(store->addGroup("B"));
        QCOMPARE(a.name(), QString("A"));
        const LibraryItem a1 = awaitTask(store->addFile(a.id(), "a1.png", "1"));
        const LibraryItem b1 = awaitTask(store->addFile(b.id(), "b1.png", "2"));
        const LibraryItem a2 = awaitTask(store->addFile(a.id(), "a2.png", "3"));
        const LibraryItem a3 = awaitTask(store->addFile(a.id(), "a3.png", "4"));
        QCOMPARE(store->items().size(), 4);
        QVERIFY(a1.id() != a2.id());

        // Attached after the setup, so the groups and files added above are not part of the count
        // checked at the end.
        QSignalSpy spy(store.get(), &LibraryStore::changed);
        // Into a group that does not exist: nothing changes, nothing is written.
        awaitTask(store->moveItem(a1.id(), "missing"));
        QCOMPARE(spy.count(), 0);
        // Beyond the end: last within its group, b1 keeps its place in the whole list.
        awaitTask(store->reorderItems(a.id(), 0, 99));
        auto ids = [&] {
            QStringList out;
            for (const LibraryItem &i : store->items())
                out << i.id();
            return out;
        };
        // The list was a1, b1, a2, a3, so group A held places 0, 2 and 3. Index 99 is cut to the
        // last of these, and a2, a3, a1 are put back into the same three places around b1.
        QCOMPARE(ids(), QStringList({a2.id(), b1.id(), a3.id(), a1.id()}));
        // Into its own group: moves to the end of the whole list.
        awaitTask(store->moveItem(a2.id(), a.id()));
        QCOMPARE(ids(), QStringList({b1.id(), a3.id(), a1.id(), a2.id()}));
        awaitTask(store->moveItem(b1.id(), a.id()));
        QCOMPARE(store->itemsIn(a.id()).size(), 4);
        // The query is trimmed and matched without regard to case anywhere in the name, so " A3.P
        // " finds "a3.png". No group means searching all of them.
        QCOMPARE(store->search(std::nullopt, " A3.P ").size(), 1);
        // An empty query does not filter, so the zero comes from group B having lost b1 to group A
        // just above.
        QCOMPARE(store->search(b.id(), "").size(), 0);

        // A blank name is ignored without a signal, unlike the real rename on the next line.
        awaitTask(store->renameGroup(b.id(), "  "));
        awaitTask(store->renameGroup(b.id(), "Bee"));
        // A target below zero is cut to 0, so B moves to the front.
        awaitTask(store->reorderGroups(1, -5));
        QCOMPARE(store->groups().at(0), LibraryGroup(b.id(), "Bee"));
        // One signal for each real change: the item reorder, two moves, the rename to "Bee" and
        // the group reorder. The move to a missing group and the blank rename add none.
        QCOMPARE(spy.count(), 5);

        // What was saved is what a new store object reads.
        auto again = openStore();
        QCOMPARE(again->groups(), store->groups());
        QCOMPARE(again->items(), store->items());
    }

    void deletionsRemoveFilesAndTheirCopies()
    {
        auto store = openStore();
        const LibraryGroup a = awaitTask(store->addGroup("A"));
        const LibraryGroup b = awaitTask(store->addGroup("B"));
        const LibraryItem a1 = awaitTask(store->addFile(a.id(), "a1.png", "1"));
        const LibraryItem a2 = awaitTask(store->addFile(a.id(), "a2.png", "2"));
        const LibraryItem b1 = awaitTask(store->addFile(b.id(), "b1.png", "3"));

        // Deleting a group takes its items, their files and any copies of them along, while the
        // other group's file stays.
        awaitTask(store->deleteGroup(a.id()));
        QCOMPARE(store->groups().size(), 1);
        QCOMPARE(store->items().size(), 1);
        QVERIFY(!QFileInfo::exists(store->fileOf(a1)));
        QVERIFY(!QFileInfo::exists(store->fileOf(a2)));
        QVERIFY(QFileInfo::exists(store->fileOf(b1)));
        // forgetCopies gets the full stored path, once per removed file and in list order. Copies
        // made elsewhere are found by that path, so a bare file name would not do.
        QCOMPARE(m_forgotten, QStringList({store->fileOf(a1), store->fileOf(a2)}));

        awaitTask(store->deleteItem(b1.id()));
        QVERIFY(store->items().isEmpty());
        QVERIFY(entries(folder()).isEmpty());
        QCOMPARE(m_forgotten.size(), 3);
    }

    void deletingAFileDropsItsStagedCopies()
    {
        // The store as start-up opens it: staged copies go through the program's FileActions.
        FileActions actions(FileActions::Dependencies{});
        LibraryStore::Options options;
        // The callback holds actions by reference. It is declared before the store, so it is
        // destroyed after it and the reference stays valid for the store's whole life.
        options.forgetCopies = [&actions](QString path) { return actions.forgetCopies(std::move(path)); };
        auto store = awaitTask(createLibraryStore(LibraryKind::doc, std::move(options)));
        const LibraryItem item = awaitTask(store->addFile("g", "Plan.pdf", "pdf"));
        const QString staged = awaitTask(actions.prepare(store->fileOf(item), "Plan.pdf"));
        QVERIFY(QFileInfo::exists(staged));
        awaitTask(store->deleteItem(item.id()));
        QVERIFY(!QFileInfo::exists(staged));
        // The staged copy's own directory has to go too, or empty directories would pile up with
        // each shared file.
        QVERIFY(!QFileInfo::exists(QFileInfo(staged).absolutePath()));
    }

    // The caps are 10 MiB for images (10 * 1024 * 1024 = 10,485,760 bytes) and 50 MiB for docs. A
    // file of exactly that size is accepted, one byte more is refused.
    void fileFromPathRespectsCap_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("image at cap") << int(LibraryKind::image) << qint64(10'485'760) << true;
        QTest::newRow("image over cap") << int(LibraryKind::image) << qint64(10'485'761) << false;
        QTest::newRow("doc at cap") << int(LibraryKind::doc) << qint64(52'428'800) << true;
        QTest::newRow("doc over cap") << int(LibraryKind::doc) << qint64(52'428'801) << false;
    }

    void fileFromPathRespectsCap()
    {
        QFETCH(int, kind);
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        const auto k = LibraryKind(kind);
        auto store = openStore(k);
        const QString source = m_env->root() + "/source.bin";
        {
            // The inner scope closes the file before the store looks at it. resize sets the length
            // without the test having to build 50 MiB in memory.
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(size));
        }
        if (accepted) {
            const LibraryItem item = awaitTask(store->addFileFromPath("g", "Plan.PDF", source));
            QCOMPARE(item.size(), size);
            QCOMPARE(QFileInfo(store->fileOf(item)).size(), size);
            QVERIFY(item.file().endsWith(".pdf"));
        } else {
            // Written out instead of using the exception macro because the message is checked as
            // well: it must name the cap of this kind.
            try {
                awaitTask(store->addFileFromPath("g", "Plan.PDF", source));
                QFAIL("accepted a file over the cap");
            } catch (const LibraryArgumentError &e) {
                QCOMPARE(QString(e.what()), QStringLiteral("Library file exceeds %1 bytes").arg(libraryFileCap(k)));
            }
            // A refused file leaves neither a record nor a partly copied file behind.
            QVERIFY(store->items().isEmpty());
            QVERIFY(entries(folder(k)).isEmpty());
        }
    }

    void sourceGrowingPastCapLeavesNothing()
    {
        // The length looked at first was within the cap; the copy itself stops once it passes.
        const QString grown = m_env->root() + "/grown.png";
        writeFile(grown, QByteArray(1025, 'x'));
        const QString target = m_env->root() + "/copy.png";
        // Called directly because the store would not get this far with a file already over the
        // cap. 1025 bytes against a cap of 1024 passes it by one, and the part copied so far must
        // be removed.
        const libraryfiles::Outcome out = libraryfiles::copyCapped(grown, target, 1024);
        QCOMPARE(out.status, libraryfiles::Outcome::tooBig);
        QVERIFY(!QFileInfo::exists(target));
        auto store = openStore();
        // A missing source is a storage failure, a different exception type from the argument
        // error for a file over the cap.
        QVERIFY_THROWS_EXCEPTION(StorageError,
                                 awaitTask(store->addFileFromPath("g", "m.png", m_env->root() + "/missing")));
        QVERIFY(store->items().isEmpty());
    }

    // After a replace, a stored file survives if some new record still names it. The match goes by
    // file name and not by item id, since the remote side may use other ids for the same content.
    void replaceAllKeepsFilesStillNamed()
    {
        auto store = openStore();
        const LibraryItem keep = awaitTask(store->addFile("g", "keep.png", "k"));
        const LibraryItem drop = awaitTask(store->addFile("g", "drop.png", "d"));
        int notified = 0;
        bool dropStillThereWhenNotified = false;
        connect(store.get(), &LibraryStore::changed, this, [&] {
            ++notified;
            // Listeners are told while the old files still exist; deletion comes after the signal.
            // A view showing a dropped picture can thus let go of it first.
            dropStillThereWhenNotified = QFileInfo::exists(store->fileOf(drop));
        });
        // The remote copy carries another id for the same stored file.
        const LibraryItem renamed("other-id", "g2", "Keep.png", keep.file(), 1, 5);
        const QList<LibraryGroup> groups{LibraryGroup("g2", "Remote")};
        awaitTask(store->replaceAll(groups, {renamed}));
        QCOMPARE(store->groups(), groups);
        QCOMPARE(store->items(), QList<LibraryItem>{renamed});
        QCOMPARE(notified, 1);
        QVERIFY(dropStillThereWhenNotified);
        QVERIFY(QFileInfo::exists(store->fileOf(keep)));
        QVERIFY(!QFileInfo::exists(store->fileOf(drop)));
    }

    // Downloaded bytes are written just for an item the store still holds, because the item may
    // have been deleted while the download ran.
    void syncedFileLandsOnlyForLiveItems()
    {
        auto store = openStore();
        const LibraryItem live = awaitTask(store->addFile("g", "live.png", "old"));
        QSignalSpy spy(store.get(), &LibraryStore::changed);
        const QByteArray indexBefore = readFile(indexPath());
        awaitTask(store->saveSyncedFile(live, "new bytes"));
        QCOMPARE(readFile(store->fileOf(live)), QByteArray("new bytes"));
        QCOMPARE(spy.count(), 1);
        // New content signals a change so that views load it again, but the records are the same,
        // so the index is not rewritten.
        QCOMPARE(readFile(indexPath()), indexBefore);

        const LibraryItem gone("gone", "g", "gone.png", "gone.png", 3, 0);
        awaitTask(store->saveSyncedFile(gone, "abc"));
        // The bytes for the unknown item are dropped without an error, and no temporary file
        // remains, hidden ones included.
        QCOMPARE(entries(folder()), QStringList({live.file()}));
    }

    void recordsNamingOtherPathsNeverReachTheFileSystem()
    {
        // Files the records point at, outside the library folder.
        const QString outside = dataDir() + "/x";
        // Both "../x" and the absolute path below lead to this file. The second one, a level
        // higher, catches a path resolved from the wrong base.
        writeFile(outside, "precious");
        writeFile(m_env->root() + "/x", "precious");
        writeFile(indexPath(),
                  R"({"groups":[{"id":"g","name":"G"}],"items":[)"
                  R"({"id":"ok","groupId":"g","name":"ok.png","file":"ok.png"},)"
                  R"({"id":"up","groupId":"g","name":"x","file":"../x"},)"
                  R"({"id":"abs","groupId":"g","name":"x","file":")"
                      + outside.toUtf8()
                      + R"("},)"
                        R"({"id":"dot","groupId":"g","name":"x","file":".."}],"syncBoundarySet":true})");
        auto store = openStore();
        QCOMPARE(store->items().size(), 1);
        // Records that cannot be read are not erased: the index counts as unreadable and is kept.
        QVERIFY(store->syncLoadFailed());
        QVERIFY(!store->keptIndexCopy().isEmpty());

        const LibraryItem up("up", "g", "x", "../x", 8, 0);
        const LibraryItem abs("abs", "g", "x", outside, 8, 0);
        // Asking for the path already throws, so callers cannot get hold of a location outside the
        // folder.
        QVERIFY_THROWS_EXCEPTION(LibraryArgumentError, store->fileOf(up));
        QVERIFY_THROWS_EXCEPTION(LibraryArgumentError, awaitTask(store->saveSyncedFile(up, "evil")));
        QVERIFY_THROWS_EXCEPTION(LibraryArgumentError, awaitTask(store->saveSyncedFile(abs, "evil")));
        // In a bulk replace such records are left out silently instead of failing the whole call,
        // so one bad remote record does not block the rest.
        awaitTask(store->replaceAll({}, {up, abs}));
        QVERIFY(store->items().isEmpty());
        awaitTask(store->replaceAll({}, {}));
        awaitTask(store->deleteGroup("g"));
        QCOMPARE(readFile(outside), QByteArray("precious"));
        QCOMPARE(readFile(m_env->root() + "/x"), QByteArray("precious"));
        // The ".download" names are checked as well, since a refusal that came after the download
        // had begun would leave such a file next to the target.
        QVERIFY(!QFileInfo::exists(outside + ".download"));
        QVERIFY(!QFileInfo::exists(m_env->root() + "/x.download"));
    }

    // Two kinds of damage: if the text as a whole cannot be parsed, nothing is read, even the
    // intact entry in the truncated row. If single entries are bad, the good ones around them are
    // kept, which gives 2.
    void unreadableIndexKeepsTheUsersFiles_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<int>("itemsRead");
        const QByteArray good = R"({"id":"i1","groupId":"g","name":"a.png","file":"i1.png","size":1})";
        // The replacement hits both places, so this entry gets id i2 and file i2.png.
        const QByteArray second = QByteArray(good).replace("i1", "i2");
        QTest::newRow("truncated") << QByteArray(R"({"groups":[{"id":"g","name":"G"}],"items":[)" + good) << 0;
        QTest::newRow("invalid utf-8") << QByteArray("{\"groups\":[],\"items\":[],\"x\":\"\xff\"}") << 0;
        QTest::newRow("number out of range") << QByteArray(R"({"groups":[],"items":[],"n":1e400})") << 0;
        QTest::newRow("nested too deep") << QByteArray(R"({"groups":[],"items":[],"x":)" + QByteArray(70, '[')
                                                       + QByteArray(70, ']') + "}")
                                         << 0;
        QTest::newRow("one bad entry") << QByteArray(R"({"groups":[{"id":"g","name":"G"}],"items":[)" + good
                                                     + R"(,{"id":7},)" + second + R"(],"syncBoundarySet":true})")
                                       << 2;
        QTest::newRow("a name that climbs out") << QByteArray(
            R"({"groups":[{"id":"g","name":"G"}],"items":[)" + good
            + R"(,{"id":"up","groupId":"g","name":"x","file":"../x"},)" + second + R"(],"syncBoundarySet":true})")
                                                << 2;
    }

    void unreadableIndexKeepsTheUsersFiles()
    {
        QFETCH(QByteArray, index);
        QFETCH(int, itemsRead);
        writeFile(indexPath(), index);
        // These files may belong to records the store could not read, so they must not be cleared
        // away as leftovers.
        writeFile(folder() + "/i1.png", "1");
        writeFile(folder() + "/i2.png", "2");

        auto store = openStore();
        QVERIFY(store->syncLoadFailed());
        QVERIFY(store->openedUnreadable());
        QCOMPARE(store->items().size(), itemsRead);
        QCOMPARE(readFile(indexPath()), index);  // untouched at open
        // A copy is kept at once, so that the user can be told where it is.
        const QStringList copies = QDir(dataDir()).entryList({"image_library.json.corrupt-*"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(store->keptIndexCopy(), dataDir() + "/" + copies.first());
        QCOMPARE(readFile(store->keptIndexCopy()), index);

        awaitTask(store->addGroup("new"));
        // The first change does overwrite the index, which is why the copy had to exist before.
        // The flag is saved with it, or the next start would take the shortened index for a
        // complete one.
        QVERIFY(readFile(indexPath()).contains(R"("syncLoadFailed":true)"));
        awaitTask(store->addGroup("another"));
        // The second save finds the index readable again and must not add another copy.
        QCOMPARE(QDir(dataDir()).entryList({"image_library.json.corrupt-*"}, QDir::Files).size(), 1);
        QCOMPARE(readFile(folder() + "/i1.png"), QByteArray("1"));
        QCOMPARE(readFile(folder() + "/i2.png"), QByteArray("2"));

        // A reload of the saved index keeps the flag until the data is discarded.
        awaitTask(store->reload());
        QVERIFY(store->syncLoadFailed());
        // Rows with readable entries also kept group G, so with the two new groups there are 3;
        // the other rows have just the 2 new ones.
        QCOMPARE(store->groups().size(), itemsRead ? 3 : 2);
    }

    // A leading dot is an ordinary name, unlike "..", and must not get a record dropped. The index
    // is given in exactly the form the store writes, so a lost or altered record would show as a
    // byte difference.
    void namesWithALeadingDotAreKept()
    {
        const QByteArray index = R"({"groups":[{"id":"g","name":"G"}],"items":[)"
                                 R"({"id":"a","groupId":"g","name":".profile","file":".profile","size":1,"addedAt":0},)"
                                 R"({"id":"b","groupId":"g","name":"x.png","file":".b.png","size":1,"addedAt":0}],)"
                                 R"("syncBoundarySet":true,"localOnlyIds":[]})";
        writeFile(indexPath(), index);
        writeFile(folder() + "/.b.png", "b");
        auto store = openStore();
        QVERIFY(!store->syncLoadFailed());
        QCOMPARE(store->items().size(), 2);
        QCOMPARE(readFile(indexPath()), index);  // the save at open keeps both
        QCOMPARE(readFile(store->fileOf(store->items().at(1))), QByteArray("b"));
        awaitTask(store->deleteItem("b"));
        QVERIFY(!QFileInfo::exists(folder() + "/.b.png"));
    }

    void indexThatCannotBeWrittenFailsTheOpen()
    {
        // It reads fine and needs the save at open (no boundary yet), but the write cannot happen.
        const QByteArray index = R"({"groups":[],"items":[]})";
        writeFile(indexPath(), index);
        QVERIFY(QDir().mkpath(indexPath() + ".tmp/blocker"));
        LibraryStore::Options options;
        options.clock = m_clock;
        // The open throws instead of handing out a store whose later changes could not be saved.
        // The index was readable, so it stays as it is and no corrupt copy is made.
        QVERIFY_THROWS_EXCEPTION(StorageError, awaitTask(createLibraryStore(LibraryKind::image, options)));
        QCOMPARE(readFile(indexPath()), index);
        QVERIFY(QDir(dataDir()).entryList({"image_library.json.corrupt-*"}, QDir::Files).isEmpty());
    }

    void onlyRegularFilesAreAdded()
    {
        auto store = openStore();
        const QString fifo = m_env->root() + "/picked.png";
        // Opening a FIFO for reading normally waits until someone writes to it, which would hang
        // the store. The type therefore has to be settled without such a wait, whatever the name
        // ends in.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY_THROWS_EXCEPTION(StorageError, awaitTask(store->addFileFromPath("g", "picked.png", fifo)));
        QVERIFY(store->items().isEmpty());
        QVERIFY(entries(folder()).isEmpty());
    }

    void aLinkedFolderIsNeverEmptied()
    {
        auto store = openStore();
        const LibraryItem item = awaitTask(store->addFile("g", "a.png", "1"));
        // The library folder is replaced by a link to the user's own folder holding the same name.
        const QString elsewhere = m_env->root() + "/elsewhere";
        writeFile(elsewhere + "/" + item.file(), "the user's");
        // The real folder has to go first, because a link cannot be created over an existing name.
        QVERIFY(QDir(folder()).removeRecursively());
        QVERIFY(QFile::link(elsewhere, folder()));
        // The record is removed without an error, but the deletion does not follow the link, so
        // the file of the same name behind it stays.
        awaitTask(store->deleteItem(item.id()));
        QCOMPARE(readFile(elsewhere + "/" + item.file()), QByteArray("the user's"));
    }

    // A reload that cannot be parsed keeps the groups in memory and sends no signal, since nothing
    // visible changed. It does set the failure flag, so that the unreadable index is not mistaken
    // for an empty library.
    void reloadOfBrokenIndexChangesNothing()
    {
        auto store = openStore();
        awaitTask(store->addGroup("G"));
        writeFile(indexPath(), "{\"groups\":");
        QSignalSpy spy(store.get(), &LibraryStore::changed);
        awaitTask(store->reload());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(store->groups().size(), 1);
        QVERIFY(store->syncLoadFailed());
    }

    void discardLocalDataEmptiesEverything()
    {
        auto store = openStore();
        // Clears syncNeedsRestore first, so that finding it set after the discard proves the
        // discard did it.
        awaitTask(store->markSyncInitialized());
        awaitTask(store->addFile("g", "a.png", "1"));
        awaitTask(store->discardLocalData());
        QVERIFY(store->items().isEmpty());
        QVERIFY(store->syncNeedsRestore());
        QVERIFY(!QFileInfo::exists(folder()));
        // Byte for byte the index of a first start: discarding leads back to that state and a
        // restore is asked for again.
        QCOMPARE(
            readFile(indexPath()),
            QByteArray(R"({"groups":[],"items":[],"syncBoundarySet":true,"localOnlyIds":[],"syncNeedsRestore":true})"));
    }
};

QTEST_GUILESS_MAIN(LibraryStoreTest)
#include "tst_library_store.moc"
