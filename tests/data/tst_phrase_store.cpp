#include "data/phrase_attachments.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "l10n/lang.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A test's own data folder with a store opened on it.
struct Fixture {
    TestEnv env;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FileImageStore> images = createImageStore(clock);
    std::unique_ptr<PhraseStore> store;

    QString dataFile() const { return env.appDataDir() + QStringLiteral("/phrases.json"); }
    QString imagePath(const QString &name) const { return env.appDataDir() + QStringLiteral("/images/") + name; }
    void open() { store = awaitTask(PhraseStore::open(createPhraseStorage(), images, clock)); }
    void putImage(const QString &name) { writeFile(imagePath(name), "img"); }
    nlohmann::ordered_json onDisk() const
    {
        const QByteArray b = readAll(dataFile());
        return nlohmann::ordered_json::parse(b.constData(), b.constData() + b.size());
    }
};

} // namespace

class TestPhraseStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    void missingFileOpensEmptyAndWritesNothing()
    {
        Fixture f;
        f.open();
        QVERIFY(f.store->groups().isEmpty());
        QVERIFY(f.store->phrases().isEmpty());
        QVERIFY(!QFile::exists(f.dataFile()));

        QSignalSpy spy(f.store.get(), &PhraseRepository::changed);
        const PhraseGroup group = awaitTask(f.store->addGroup(QStringLiteral("Work")));
        const Phrase x = awaitTask(f.store->addPhrase(group.id(), QStringLiteral("X")));
        const Phrase y = awaitTask(f.store->addPhrase(group.id(), QStringLiteral("Y")));
        QCOMPARE(spy.count(), 3);
        QCOMPARE(f.store->phrases().first().id(), y.id());
        QVERIFY(x.id() != y.id());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+_\\d+$")).match(x.id()).hasMatch());
        QVERIFY(!QFile::exists(f.dataFile() + QStringLiteral(".tmp")));
        QCOMPARE(QString::fromUtf8(readAll(f.dataFile())),
                 QStringLiteral(R"({"groups":[{"id":"%1","name":"Work"}],"phrases":[)"
                                R"({"id":"%2","groupId":"%1","content":"Y"},{"id":"%3","groupId":"%1","content":"X"}]})")
                     .arg(group.id(), y.id(), x.id()));

        // What was written opens again the same.
        auto again = awaitTask(PhraseStore::open(createPhraseStorage(), f.images, f.clock));
        QCOMPARE(again->phrases().size(), 2);
        QCOMPARE(again->phrases()[1].content(), QStringLiteral("X"));
    }

    void malformedFileFailsAndStaysUntouched_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{\"groups\":[");
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("phrases missing") << QByteArray("{\"groups\":[]}");
        QTest::newRow("phrase without content") << QByteArray(R"({"groups":[],"phrases":[{"id":"a","groupId":"g"}]})");
        QTest::newRow("invalid utf-8") << QByteArray("{\"groups\":[],\"phrases\":[{\"id\":\"a\",\"groupId\":\"g\",\"content\":\"\xff\xfe\"}]}");
        QTest::newRow("empty") << QByteArray("");
    }
    void malformedFileFailsAndStaysUntouched()
    {
        QFETCH(QByteArray, content);
        Fixture f;
        writeFile(f.dataFile(), content);
        try {
            f.open();
            QFAIL("open should fail");
        } catch (const PhraseStoreLoadError &e) {
            QCOMPARE(e.path(), f.dataFile());
            QVERIFY(!e.reason().isEmpty());
        }
        QCOMPARE(readAll(f.dataFile()), content);
        QVERIFY(!QFile::exists(f.dataFile() + QStringLiteral(".tmp")));
    }

    void repairedTreeInMemoryFileUntilNextSave()
    {
        Fixture f;
        const QByteArray doc = R"({"groups":[{"id":"A","name":"A"},{"id":"B","name":"B","parentId":"A"},)"
                               R"({"id":"C","name":"C","parentId":"B"},{"id":"D","name":"D","parentId":"C"},)"
                               R"({"id":"S","name":"S","parentId":"S"}],"phrases":[]})";
        writeFile(f.dataFile(), doc);
        f.open();
        QCOMPARE(f.store->groups()[3].parentId().value_or(QString()), QStringLiteral("B"));
        QVERIFY(f.store->groups()[4].isTopLevel());
        QCOMPARE(readAll(f.dataFile()), doc);
        awaitTask(f.store->renameGroup(QStringLiteral("A"), QStringLiteral("A2")));
        QCOMPARE(QString::fromStdString(f.onDisk()["groups"][3].dump()), QStringLiteral(R"({"id":"D","name":"D","parentId":"B"})"));
    }
};

QTEST_GUILESS_MAIN(TestPhraseStore)
#include "tst_phrase_store.moc"
