/*
 * Tests two ways of filling a phrase store: seeding the sample groups and phrase on a fresh start,
 * and importing chosen scripts from a catalog. Each test gets its own TestEnv, fake clock, image
 * store and phrase store, which init builds before each test and data row and cleanup takes down
 * again. The asynchronous calls are run through awaitTask. After that the tests check the returned
 * result, the groups and phrases in memory, and the files left in the data folder.
 */
#include "data/free_scripts.h"
#include "data/image_store.h"
#include "data/phrase_store.h"
#include "data/sample_data.h"
#include "data/sample_seed_gate.h"
#include "data/storage_factory.h"
#include "foundation/file_storage.h"

#include "support/await.h"
#include "support/fake_timing.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

// TextOf receives the Chinese text first and the English second. Each of these two helpers returns
// one and drops the other, which fixes the language of the samples.
TextOf english()
{
    return [](const QString &, const QString &en) { return en; };
}
TextOf chinese()
{
    return [](const QString &zh, const QString &) { return zh; };
}

// QVERIFY returns only from this helper: if the file cannot be opened the test is marked as
// failed, but the caller still runs on. The folder is made first because QFile::open does not
// create missing folders.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The texts are chosen for their clashes: s2 holds a double space and a line break, so it can
// match a stored phrase only after normalising, and s3 clashes with nothing.
ScriptIndustry catalog()
{
    return ScriptIndustry("Shop", "Shop", "Selling", {},
                          {
                              {"s1", "cg-greet", "Hello there"},
                              {"s2", "cg-price", "It costs  ten\ndollars"},
                              {"s3", "cg-price", "Discounts on Fridays"},
                              {"s4", "cg-greet", "  Hello   there "},  // s1's text once white space is normalised
                          },
                          {{"cg-greet", "Greetings"}, {"cg-price", "Pricing"}});
}

}  // namespace

class SampleDataTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::shared_ptr<FileImageStore> m_images;
    std::unique_ptr<PhraseStore> m_store;

    QString dataFile(const QString &name) const { return m_env->appDataDir() + "/" + name; }
    // QDir lists nothing for a folder that does not exist, so an empty result covers both a
    // missing folder and an empty one.
    QStringList pictures() const { return QDir(m_images->directory()).entryList(QDir::Files); }

private slots:
    void init()
    {
        // The environment has to exist before the stores: neither factory is given a path, and the
        // tests expect the files under the environment's data folder.
        m_env = std::make_unique<TestEnv>();
        auto clock = std::make_shared<FakeClock>();
        m_images = createImageStore(clock);
        m_store = awaitTask(PhraseStore::open(createPhraseStorage(), m_images, clock));
    }
    void cleanup()
    {
        // The reverse of init: the store goes before the images it was opened with, and the
        // environment goes last, when no member needs its folder any more.
        m_store.reset();
        m_images.reset();
        m_env.reset();
    }

    void freshStartSeedsInTheInterfaceLanguage_data()
    {
        QTest::addColumn<bool>("inChinese");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("text");
        QTest::newRow("English") << false << QStringList{"Default", "Customer inquiries", "Product info", "Pricing"}
                                 << "Hello, this is our company's product";
        QTest::newRow("Chinese") << true << QStringList{"默认", "客户咨询", "产品介绍", "价格说明"}
                                 << "你好，这是我们公司的产品";
    }
    void freshStartSeedsInTheInterfaceLanguage()
    {
        QFETCH(bool, inChinese);
        QFETCH(QStringList, names);
        QFETCH(QString, text);
        SampleSeedGate gate;
        QVERIFY(awaitTask(seedSamplesIfFresh(m_store.get(), m_images, &gate, inChinese ? chinese() : english())));

        QStringList got;
        QStringList ids;
        for (const PhraseGroup &g : m_store->groups()) {
            got << g.name();
            ids << g.id();
        }
        QCOMPARE(got, names);
        // The ids are the same in both languages, so they are not a data column.
        QCOMPARE(ids, (QStringList{"sample-g0", "sample-g1", "sample-g2", "sample-g3"}));
        QCOMPARE(m_store->groupDepth(*m_store->groupById("sample-g3")), 3);
        QCOMPARE(m_store->phrases().size(), 1);
        const Phrase phrase = m_store->phrases().first();
        QCOMPARE(phrase.id(), QString("sample-p1"));
        QCOMPARE(phrase.groupId(), QString("sample-g0"));
        QCOMPARE(phrase.content(), text);
        QCOMPARE(phrase.images(), QStringList{"sample-product.jpg"});

        QVERIFY(QFile::exists(dataFile("phrases.json")));
        // The picture is the bundled asset, byte for byte, and a real photograph-sized JPEG.
        QFile asset(samples::kAsset);
        QVERIFY(asset.open(QIODevice::ReadOnly));
        QFile stored(m_images->file("sample-product.jpg"));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray bytes = stored.readAll();
        QCOMPARE(bytes, asset.readAll());
        const QImage image = QImage::fromData(bytes, "JPEG");
        QVERIFY(image.width() >= 200 && image.height() >= 200);
    }

    void gateDecidesOnAnEmptyStore_data()
    {
        QTest::addColumn<QByteArray>("marker");  // "-": no marker file
        QTest::addColumn<bool>("seeded");
        QTest::newRow("no marker") << QByteArray("-") << true;
        QTest::newRow("blank marker") << QByteArray("  \n\t") << true;
        // An empty byte array still writes a file, one without bytes, which is why "no file" needs
        // the separate value "-".
        QTest::newRow("empty marker") << QByteArray() << true;
        QTest::newRow("blocked") << QByteArray("{\"blocked\":true}") << false;
        // Text other than white space blocks seeding, even when it is not the JSON that block
        // writes.
        QTest::newRow("any other text") << QByteArray("x") << false;
    }
    void gateDecidesOnAnEmptyStore()
    {
        QFETCH(QByteArray, marker);
        QFETCH(bool, seeded);
        if (marker != "-")
            writeText(dataFile("sample_seed_blocked.json"), marker);
        SampleSeedGate gate;
        QCOMPARE(awaitTask(seedSamplesIfFresh(m_store.get(), m_images, &gate, english())), seeded);
        QCOMPARE(m_store->groups().size(), seeded ? 4 : 0);
        QCOMPARE(QFile::exists(dataFile("phrases.json")), seeded);
        QCOMPARE(pictures().contains("sample-product.jpg"), seeded);
    }

    void gateBlocksClearsAndReadsFailuresAsOpen()
    {
        SampleSeedGate gate;
        QVERIFY(!awaitTask(gate.blocked()));
        awaitTask(gate.block());
        QFile marker(dataFile("sample_seed_blocked.json"));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QCOMPARE(marker.readAll(), QByteArray("{\"blocked\":true}"));
        QVERIFY(awaitTask(gate.blocked()));
        awaitTask(gate.clear());
        QVERIFY(!awaitTask(gate.blocked()));

        // A marker that cannot be read (a folder in its place) is not blocked, and clear swallows
        // its own failure while block reports it.
        QFile::remove(dataFile("sample_seed_blocked.json"));
        QVERIFY(QDir().mkpath(dataFile("sample_seed_blocked.json")));
        QVERIFY(!awaitTask(gate.blocked()));
        // An exception from the task would come out of awaitTask and fail the test, so getting
        // past this line is the check.
        awaitTask(gate.clear());
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(gate.block()));
    }

    void aStoreWithAGroupIsNeverSeeded()
    {
        awaitTask(m_store->addGroup("Mine"));
        const QByteArray before = [&] {
            QFile f(dataFile("phrases.json"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // The spy is made after the group was added, so it counts only signals from the seeding
        // call.
        QSignalSpy changed(m_store.get(), &PhraseRepository::changed);
        SampleSeedGate gate;
        QVERIFY(!awaitTask(seedSamplesIfFresh(m_store.get(), m_images, &gate, english())));
        QCOMPARE(changed.count(), 0);
        QFile f(dataFile("phrases.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QVERIFY(pictures().isEmpty());
    }

    // Calls seedSampleData directly, without the gate, because it takes the asset path as an
    // argument. A missing asset is not a failure: the result is still true and the phrase names no
    // picture.
    void aMissingAssetGivesTheSamplesWithoutPicture()
    {
        QVERIFY(awaitTask(seedSampleData(m_store.get(), m_images, english(), ":/no/such/asset.jpg")));
        QCOMPARE(m_store->groups().size(), 4);
        QCOMPARE(m_store->phrases().size(), 1);
        QVERIFY(m_store->phrases().first().images().isEmpty());
        QVERIFY(pictures().isEmpty());
    }

    // ---- catalog script import ----

    void scriptsSkipTextsTheLibraryHoldsAfterWhiteSpaceIsNormalised()
    {
        const PhraseGroup mine = awaitTask(m_store->addGroup("Mine"));
        awaitTask(m_store->addPhrase(mine.id(), "It costs ten dollars"));
        // s1 and s3 are new, s2 meets the stored phrase and s4 meets s1 from the same run, so two
        // are added and two skipped. Greetings and Pricing are both new groups, since "Mine" has
        // neither name.
        const ImportResult r = awaitTask(importScripts(m_store.get(), catalog(), {"s1", "s2", "s3", "s4"}));
        // s2 matches the library's text apart from spaces and a line break, s4 matches s1.
        QCOMPARE(r.duplicatesSkipped, 2);
        QCOMPARE(r.phrasesAdded, 2);
        QCOMPARE(r.groupsAdded, 2);
        QCOMPARE(r.missingImages, 0);
        QStringList texts;
        for (const Phrase &p : m_store->phrases())
            texts << p.content();
        QVERIFY(texts.contains("Hello there"));
        QVERIFY(texts.contains("Discounts on Fridays"));
        QVERIFY(!texts.contains("It costs  ten\ndollars"));
    }

    void scriptsGoToTheGroupOfTheSameName_data()
    {
        QTest::addColumn<bool>("subGroup");  // "Pricing" under "Shop"
        QTest::addColumn<bool>("topLevel");  // a top-level "Pricing"
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("groupsAdded");
        QTest::newRow("only a sub-group") << true << false << "sub" << 0;
        // With both present the top-level group wins, and the sub-group is used when it is the
        // only one of that name.
        QTest::newRow("top-level and sub-group") << true << true << "top" << 0;
        QTest::newRow("neither") << false << false << "new" << 1;
    }
    void scriptsGoToTheGroupOfTheSameName()
    {
        QFETCH(bool, subGroup);
        QFETCH(bool, topLevel);
        QFETCH(QString, expected);
        QFETCH(int, groupsAdded);
        QHash<QString, QString> ids;
        if (subGroup) {
            const PhraseGroup shop = awaitTask(m_store->addGroup("Shop"));
            ids["sub"] = awaitTask(m_store->addGroup("Pricing", shop.id())).id();
        }
        if (topLevel)
            ids["top"] = awaitTask(m_store->addGroup("Pricing")).id();
        // s3 belongs to cg-price, which the catalog names "Pricing", so the target is found by
        // that name and not by the catalog's group id.
        const ImportResult r = awaitTask(importScripts(m_store.get(), catalog(), {"s3"}));
        QCOMPARE(r.groupsAdded, groupsAdded);
        QCOMPARE(r.phrasesAdded, 1);
        QString target;
        for (const Phrase &p : m_store->phrases())
            if (p.content() == "Discounts on Fridays")
                target = p.groupId();
        const PhraseGroup group = *m_store->groupById(target);
        QCOMPARE(group.name(), QString("Pricing"));
        if (expected == "new")
            QVERIFY(group.isTopLevel() && !ids.values().contains(target));
        else
            QCOMPARE(target, ids[expected]);
    }

    void anEmptySelectionWritesNothing()
    {
        QSignalSpy changed(m_store.get(), &PhraseRepository::changed);
        const ImportResult r = awaitTask(importScripts(m_store.get(), catalog(), {}));
        QCOMPARE(r.groupsAdded + r.phrasesAdded + r.duplicatesSkipped + r.missingImages, 0);
        QCOMPARE(changed.count(), 0);
        // Opening the empty store in init has not written the file either, so its absence shows
        // that the import saved nothing.
        QVERIFY(!QFile::exists(dataFile("phrases.json")));
    }

    // Two imports started together run one after the other: the second sees the first one's texts.
    void importsIntoOneStoreRunOneAfterTheOther()
    {
        // QCoro tasks start running when they are called, so both imports are started before
        // either is awaited. Waiting for the second one first shows that it does not rely on the
        // caller having collected the first.
        QCoro::Task<ImportResult> first = importScripts(m_store.get(), catalog(), {"s1", "s3"});
        QCoro::Task<ImportResult> second = importScripts(m_store.get(), catalog(), {"s1", "s2", "s3"});
        const ImportResult b = awaitTask(std::move(second));
        const ImportResult a = awaitTask(std::move(first));
        QCOMPARE(a.phrasesAdded, 2);
        QCOMPARE(b.phrasesAdded, 1);
        // The second run finds s1 and s3 stored and adds only s2, which makes 2 + 1 = 3 phrases.
        QCOMPARE(b.duplicatesSkipped, 2);
        QCOMPARE(m_store->phrases().size(), 3);
    }

    // A failed import completes with its error and does not hold up the next one.
    void aFailedImportDoesNotBlockTheNext()
    {
        QVERIFY(QDir().mkpath(dataFile("phrases.json.tmp")));  // the write cannot make its temporary file
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(importScripts(m_store.get(), catalog(), {"s1"})));
        // The folder has to go, or the next save would fail for the same reason.
        QDir(dataFile("phrases.json.tmp")).removeRecursively();
        const ImportResult r = awaitTask(importScripts(m_store.get(), catalog(), {"s3"}), 5000);
        QCOMPARE(r.phrasesAdded, 1);
    }
};

// Runs with a QCoreApplication, so no display is needed; QImage works without a GUI application.
// The moc output is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(SampleDataTest)
#include "tst_sample_data.moc"
