#include "data/library_ingest.h"
#include "data/library_store.h"
#include "foundation/app_error.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

// Adding picked files several at a time: they are listed in the order picked whatever order they
// finish in, the count goes up to all of them, and a failure leaves no file behind that no item
// names.
class TestLibraryIngest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<LibraryStore> library;
    QString group;

    // A picture file whose size differs with i, so that the workers finish out of order.
    QString picture(int i)
    {
        QImage image(20 + 37 * (i % 5), 20 + 11 * (i % 3), QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 29) % 360, 200, 200));
        const QString path = env->root() + QStringLiteral("/pick-%1.png").arg(i, 2, 10, QLatin1Char('0'));
        return image.save(path) ? path : QString();
    }

    QStringList libraryFiles() const
    {
        QStringList names = QDir(library->directory()).entryList(QDir::Files);
        names.removeIf([](const QString &n) { return n.endsWith(QLatin1String(".json")); });
        return names;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        library = awaitTask(createLibraryStore(LibraryKind::image, {}));
        group = awaitTask(library->addGroup(QStringLiteral("G"))).id();
    }
    void cleanup()
    {
        library.reset();
        env.reset();
    }

    void listsInPickedOrderAndCounts_data()
    {
        QTest::addColumn<int>("parallel");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("four at a time") << 4;
        QTest::newRow("more workers than files") << 64;
    }
    void listsInPickedOrderAndCounts()
    {
        QFETCH(int, parallel);
        QStringList paths;
        QStringList names;
        for (int i = 0; i < 23; ++i) {
            paths << picture(i);
            names << QFileInfo(paths.last()).fileName();
        }
        // One over the pick limit, in the middle: skipped, not listed.
        QFile big(env->root() + QStringLiteral("/big.png"));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(2000));
        big.close();
        paths.insert(7, big.fileName());

        LibraryIngestOptions options;
        options.pictures = true;
        options.pickLimit = 1500;
        options.storedLimit = 1'000'000;
        options.parallel = parallel;
        QList<int> done;
        options.progress = [&done](int d, int total) {
            QCOMPARE(total, 24);
            done << d;
        };
        const LibraryIngestResult result = awaitTask(ingestLibraryFiles(library.get(), group, paths, options));
        QCOMPARE(result.added, 23);
        QCOMPARE(result.skipped, 1);
        QStringList listed;
        for (const LibraryItem &item : library->itemsIn(group))
            listed << item.name();
        QCOMPARE(listed, names);
        QVERIFY(!done.isEmpty());
        QCOMPARE(done.last(), 24);
        QVERIFY(std::is_sorted(done.begin(), done.end()));
        QCOMPARE(libraryFiles().size(), 23);
    }

    // A file that cannot be read: the ingest fails once the others in work are done; the files
    // listed before it stay, and no stored file is left that no item names.
    void failureLeavesNoStrayFiles()
    {
        QStringList paths;
        for (int i = 0; i < 12; ++i)
            paths << picture(i);
        // Gone between the pick and the read.
        paths.insert(5, env->root() + QStringLiteral("/gone.png"));

        LibraryIngestOptions options;
        options.pictures = true;
        options.pickLimit = 1'000'000;
        options.storedLimit = 1'000'000;
        options.parallel = 4;
        bool failed = false;
        try {
            awaitTask(ingestLibraryFiles(library.get(), group, paths, options));
        } catch (const AppError &) {
            failed = true;
        }
        QVERIFY(failed);
        const QList<LibraryItem> items = library->itemsIn(group);
        QVERIFY(items.size() <= 5);
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(items[i].name(), QFileInfo(paths[i]).fileName());
        QStringList named;
        for (const LibraryItem &item : items)
            named << item.file();
        QStringList stored = libraryFiles();
        stored.sort();
        named.sort();
        QCOMPARE(stored, named);
    }
};

QTEST_MAIN(TestLibraryIngest)
#include "tst_library_ingest.moc"
