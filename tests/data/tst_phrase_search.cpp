// Search over the phrase list: the scan split over the thread pool, and narrowing from earlier
// queries, which must never hide a phrase changed in between.
#include "data/phrase_search.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QtTest>

namespace {

QList<qsizetype> oneByOne(const QList<Phrase> &phrases, const std::optional<QString> &scope, const QString &needle)
{
    QList<qsizetype> hits;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        if ((!scope || phrases[i].groupId() == *scope) && phrases[i].lowerContent().contains(needle))
            hits.append(i);
    }
    return hits;
}

QStringList contents(const QList<Phrase> &phrases)
{
    QStringList out;
    for (const Phrase &p : phrases)
        out << p.content();
    return out;
}

}  // namespace

class TestPhraseSearch : public QObject {
    Q_OBJECT
private slots:
    void scanInPartsFindsWhatOneByOneFinds_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("needle");
        QTest::newRow("all, common") << QString() << QStringLiteral("a");
        QTest::newRow("all, rare") << QString() << QStringLiteral("x7");
        QTest::newRow("all, none") << QString() << QStringLiteral("zzz");
        QTest::newRow("one group") << QStringLiteral("g3") << QStringLiteral("b");
        QTest::newRow("no such group") << QStringLiteral("nope") << QStringLiteral("a");
    }
    void scanInPartsFindsWhatOneByOneFinds()
    {
        QFETCH(QString, scope);
        QFETCH(QString, needle);
        // Enough phrases for several parts, and an uneven last one.
        QList<Phrase> phrases;
        for (int i = 0; i < 50'003; ++i)
            phrases.append(Phrase(QString::number(i), QStringLiteral("g%1").arg(i % 7),
                                  QStringLiteral("Ab %1 x%2").arg(i * 31 % 1000).arg(i % 10)));
        const std::optional<QString> group = scope.isEmpty() ? std::nullopt : std::optional<QString>(scope);
        QCOMPARE(matchingPhrases(phrases, group, needle), oneByOne(phrases, group, needle));
        PhraseSearchMemo memo;
        QCOMPARE(memo.search(phrases, group, needle.left(1)), oneByOne(phrases, group, needle.left(1)));
        QCOMPARE(memo.search(phrases, group, needle), oneByOne(phrases, group, needle));  // narrowed
    }

    // Once the list's texts are folded into one, a match still lies within one phrase: not across
    // the end of one and the start of the next, and not shifted by a text that folding lengthened.
    void foldedTextsFindWhatOneByOneFinds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("needle");
        // A long list is folded into one text, a shorter one is read phrase by phrase.
        for (const int count : {40'000, 20'000}) {
            const QByteArray size = QByteArray::number(count);
            QTest::newRow(size + " across two phrases") << count << QStringLiteral("or");
            QTest::newRow(size + " after a lengthened text") << count << QStringLiteral("ab");
            QTest::newRow(size + " the lengthened text") << count << QStringLiteral("i\u0307x");
            QTest::newRow(size + " one character") << count << QStringLiteral("r");
            QTest::newRow(size + " whole phrase") << count << QStringLiteral("rab");
            QTest::newRow(size + " longer than any") << count << QStringLiteral("rabrabrab");
        }
    }
    void foldedTextsFindWhatOneByOneFinds()
    {
        QFETCH(int, count);
        QFETCH(QString, needle);
        // U+0130 folds to two characters.
        const QStringList texts = {QStringLiteral("Fo"),     QStringLiteral("Rab"), QStringLiteral("\u0130X"),
                                   QStringLiteral("ab"),     QString(),             QStringLiteral("o"),
                                   QStringLiteral("r ab O")};
        QList<Phrase> phrases;
        for (int i = 0; i < count; ++i)
            phrases.append(Phrase(QString::number(i), QStringLiteral("g"), texts[i % texts.size()]));
        PhraseSearchMemo memo;
        memo.prepare(phrases);
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(memo.search(phrases, std::nullopt, needle), oneByOne(phrases, std::nullopt, needle));
        // Narrowed from the first character's hits.
        PhraseSearchMemo typed;
        typed.prepare(phrases);
        QThreadPool::globalInstance()->waitForDone();
        typed.search(phrases, std::nullopt, needle.left(1));
        QCOMPARE(typed.search(phrases, std::nullopt, needle), oneByOne(phrases, std::nullopt, needle));
    }

    // Typed forward, erased, typed again, with changes to the list in between.
    void narrowingFollowsChanges()
    {
        TestEnv env;
        auto store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        const PhraseGroup g = awaitTask(store->addGroup(QStringLiteral("G")));
        const Phrase ship = awaitTask(store->addPhrase(g.id(), QStringLiteral("Shipping today")));
        const Phrase shop = awaitTask(store->addPhrase(g.id(), QStringLiteral("shop")));
        awaitTask(store->addPhrase(g.id(), QStringLiteral("other")));

        QCOMPARE(contents(store->search(std::nullopt, QStringLiteral("sh"))), QStringList({"shop", "Shipping today"}));
        QCOMPARE(contents(store->search(std::nullopt, QStringLiteral("shi"))), QStringList({"Shipping today"}));
        // A phrase that comes to match after the shorter query is found.
        PhraseChanges edit;
        edit.content = QStringLiteral("ship it");
        awaitTask(store->updatePhrase(shop.id(), edit));
        QCOMPARE(contents(store->search(std::nullopt, QStringLiteral("ship"))),
                 QStringList({"ship it", "Shipping today"}));
        // Erasing goes back to the wider results; a deleted phrase is gone from them.
        awaitTask(store->deletePhrase(ship.id()));
        QCOMPARE(contents(store->search(std::nullopt, QStringLiteral("shi"))), QStringList({"ship it"}));
        QCOMPARE(contents(store->search(std::nullopt, QStringLiteral("s"))), QStringList({"ship it"}));
        // The scope is part of what is remembered.
        QVERIFY(store->search(QStringLiteral("other group"), QStringLiteral("s")).isEmpty());
        QCOMPARE(store->search(g.id(), QStringLiteral("  SHIP ")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPhraseSearch)
#include "tst_phrase_search.moc"
