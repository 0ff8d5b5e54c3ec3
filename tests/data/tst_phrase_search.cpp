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
    // A keystroke's search over a long list runs on the pool; its answer is that of search() for
    // the list as it is when the answer arrives, even when the list changed meanwhile.
    void searchSoonAnswersForTheListAsItIsThen()
    {
        TestEnv env;
        auto store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        const PhraseGroup g = awaitTask(store->addGroup(QStringLiteral("G")));
        QList<Phrase> many;
        for (int i = 0; i < 3 * kSearchPartSize; ++i)
            many << Phrase(QStringLiteral("p%1").arg(i), g.id(), QStringLiteral("Item %1").arg(i));
        awaitTask(store->replaceAll(store->groups(), many));
        QObject context;
        // The answer of searchSoon, and whether it came at once.
        struct Answer {
            bool atOnce = false;
            QStringList found;
        };
        const auto ask = [&](const QString &query, const std::function<void()> &meanwhile = {}) {
            std::optional<QStringList> got;
            store->searchSoon(std::nullopt, query, &context, [&got](QList<Phrase> rows) { got = contents(rows); });
            Answer answer;
            answer.atOnce = got.has_value();
            if (meanwhile)
                meanwhile();
            if (QTest::qWaitFor([&got] { return got.has_value(); }))
                answer.found = *got;
            return answer;
        };

        Answer a = ask(QStringLiteral(" ITEM 1234"));
        QVERIFY(!a.atOnce);  // a long scan
        QCOMPARE(a.found, contents(store->search(std::nullopt, QStringLiteral("item 1234"))));
        QCOMPARE(a.found.size(), 11);
        // Remembered, or narrowed to a short scan: answered at once.
        QVERIFY(ask(QStringLiteral("item 1234")).atOnce);
        QVERIFY(ask(QStringLiteral("item 12345")).atOnce);

        // A phrase changed while the scan runs (the change is made before the store's first await).
        std::optional<QCoro::Task<>> editing;
        a = ask(QStringLiteral("item 2"), [&] {
            PhraseChanges edit;
            edit.content = QStringLiteral("item 2 and more");
            editing.emplace(store->updatePhrase(QStringLiteral("p1"), edit));
        });
        awaitTask(std::move(*editing));
        QVERIFY(a.found.contains(QStringLiteral("item 2 and more")));
        QCOMPARE(a.found, contents(store->search(std::nullopt, QStringLiteral("item 2"))));

        // No answer once the asker is gone.
        bool called = false;
        {
            QObject gone;
            store->searchSoon(std::nullopt, QStringLiteral("item 3"), &gone, [&called](QList<Phrase>) { called = true; });
        }
        QTest::qWait(100);
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestPhraseSearch)
#include "tst_phrase_search.moc"
