// The snapshot container against a plain ordered map, over long random runs of inserts, removals
// and copies (its lookup table moves entries around on every removal and regrows as it fills).
#include "sync/sync_snapshot.h"

#include <QtTest>

#include <cstring>
#include <random>

using Json = nlohmann::ordered_json;

namespace {

// The obvious insertion-ordered map.
struct Model {
    QStringList order;
    QHash<QString, int> values;

    void insert(const QString &key, int v)
    {
        if (!values.contains(key))
            order.append(key);
        values.insert(key, v);
    }
    bool remove(const QString &key)
    {
        if (!values.remove(key))
            return false;
        order.removeOne(key);
        return true;
    }
};

// Compares everything the snapshot says about the keys of the pool.
void check(const SyncSnapshot &s, const Model &m, const QStringList &pool, const QByteArray &where)
{
    QVERIFY2(s.size() == m.values.size(), where);
    QVERIFY2(s.keys() == m.order, where);
    for (const QString &key : pool) {
        const Json *v = s.value(key);
        const auto expected = m.values.constFind(key);
        QVERIFY2(bool(v) == (expected != m.values.constEnd()), (where + " " + key.toUtf8()).constData());
        if (v)
            QVERIFY2(v->get<int>() == *expected, (where + " " + key.toUtf8()).constData());
        QCOMPARE(s.contains(key), bool(v));
        const qsizetype pos = s.find(key);
        QCOMPARE(pos >= 0, bool(v));
        if (pos >= 0)
            QCOMPARE(s.at(pos).key, key);
    }
}

}  // namespace

class TstSyncSnapshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesAnOrderedMap_data()
    {
        QTest::addColumn<int>("poolSize");
        QTest::addColumn<int>("removeShare");  // in percent
        QTest::newRow("small, few removals") << 20 << 20;
        QTest::newRow("large, grows and shrinks") << 1000 << 50;
        QTest::newRow("mostly removals: squeezes") << 400 << 70;
    }
    void matchesAnOrderedMap()
    {
        QFETCH(int, poolSize);
        QFETCH(int, removeShare);
        const quint32 seed = 20261216;
        std::mt19937 random(seed);
        QStringList pool;
        for (int i = 0; i < poolSize; ++i)
            pool << QStringLiteral("%1:%2").arg(i % 3 ? "phrase" : "group").arg(i * 7919 % 100003);
        std::uniform_int_distribution<int> pick(0, poolSize - 1);
        std::uniform_int_distribution<int> percent(0, 99);
        SyncSnapshot s;
        Model m;
        // A copy taken now and then, which the changes after it must leave as it was.
        SyncSnapshot kept;
        Model keptModel;
        for (int step = 0; step < 20 * poolSize; ++step) {
            if (step % 331 == 0) {
                check(kept, keptModel, pool, "kept copy before step " + QByteArray::number(step));
                kept = s;
                keptModel = m;
            }
            const QString key = pool[pick(random)];
            const int roll = percent(random);
            if (roll < removeShare) {
                QCOMPARE(s.remove(key), m.remove(key));
            } else if (roll < 98) {
                s.insert(key, Json(step));
                m.insert(key, step);
            } else {
                // A copy goes on alone; a copy with room too.
                SyncSnapshot copy = roll == 98 ? s : SyncSnapshot(s, 100);
                copy.insert(QStringLiteral("copy:only"), Json(0));
                QVERIFY(!s.contains(QStringLiteral("copy:only")));
                QVERIFY(copy.remove(QStringLiteral("copy:only")));
                s = std::move(copy);
            }
            if (step % 97 == 0 || step % 1000 < 3)
                check(s, m, pool, "seed " + QByteArray::number(seed) + " step " + QByteArray::number(step));
        }
        check(s, m, pool, "at the end");
        check(kept, keptModel, pool, "kept copy at the end");
    }

    // A copy shares the whole until one side changes; then each goes on alone, whichever changed.
    void copiesGoOnAlone()
    {
        SyncSnapshot s;
        for (int i = 0; i < 100; ++i)
            s.insert(QStringLiteral("k:%1").arg(i), Json(i));
        const SyncSnapshot copy = s;
        QVERIFY(copy.isSharedWith(s));
        s.replaceAt(0, std::make_shared<const Json>(-1));
        QVERIFY(!copy.isSharedWith(s));
        s.remove(QStringLiteral("k:1"));
        s.insert(QStringLiteral("k:new"), Json(1));
        QCOMPARE(*copy.value(QStringLiteral("k:0")), Json(0));
        QVERIFY(copy.contains(QStringLiteral("k:1")));
        QVERIFY(!copy.contains(QStringLiteral("k:new")));
        QCOMPARE(copy.size(), 100);
        QCOMPARE(*s.value(QStringLiteral("k:0")), Json(-1));
        QVERIFY(!s.contains(QStringLiteral("k:1")));
        QCOMPARE(s.size(), 100);

        SyncSnapshot empty;
        SyncSnapshot filled = empty;
        filled.insert(QStringLiteral("k:0"), Json(0));
        QVERIFY(empty.isEmpty());
        QVERIFY(!empty.contains(QStringLiteral("k:0")));
        QCOMPARE(filled.size(), 1);
    }

    void largeBlocksAreReused()
    {
        // A released block serves the next request that fits it without wasting half of it.
        void *block = snapshotmemory::allocate(1 << 20);
        std::memset(block, 1, 1 << 20);
        snapshotmemory::release(block, 1 << 20);
        void *again = snapshotmemory::allocate(900 * 1024);
        QCOMPARE(again, block);
        void *small = snapshotmemory::allocate(300 * 1024);  // less than half: a block of its own
        QVERIFY(small != block);
        snapshotmemory::release(small, 300 * 1024);
        snapshotmemory::release(again, 900 * 1024);

        // Snapshots large enough for such blocks, copied, grown, squeezed and dropped.
        SyncSnapshot s;
        for (int i = 0; i < 20000; ++i)
            s.insert(QStringLiteral("phrase:%1").arg(i), Json(i));
        for (int round = 0; round < 3; ++round) {
            SyncSnapshot copy(s, 5000);
            for (int i = 0; i < 15000; ++i)
                copy.remove(QStringLiteral("phrase:%1").arg(i));
            for (int i = 0; i < 5000; ++i)
                copy.insert(QStringLiteral("group:%1").arg(i), Json(i));
            QCOMPARE(copy.size(), 10000);
            QCOMPARE(*copy.value(QStringLiteral("phrase:19999")), Json(19999));
            QCOMPARE(*copy.value(QStringLiteral("group:4999")), Json(4999));
            QVERIFY(!copy.contains(QStringLiteral("phrase:0")));
        }
        QCOMPARE(s.size(), 20000);
        QCOMPARE(*s.value(QStringLiteral("phrase:0")), Json(0));
    }

    void positions()
    {
        SyncSnapshot s;
        for (int i = 0; i < 100; ++i)
            s.insert(QStringLiteral("k:%1").arg(i), Json(i));
        // Positions hold across removals until the holes are squeezed.
        for (int i = 0; i < 90; ++i)
            s.removeAt(s.find(QStringLiteral("k:%1").arg(i)));
        QCOMPARE(s.size(), 10);
        QCOMPARE(s.positionCount(), 100);
        QCOMPARE(s.find(QStringLiteral("k:95")), 95);
        s.replaceAt(95, std::make_shared<const Json>(-1));
        const qsizetype added = s.append(QStringLiteral("k:new"), SyncSnapshot::hashOf(u"k:new"), nullptr);
        QCOMPARE(added, 100);
        QCOMPARE(*s.value(QStringLiteral("k:new")), Json::object());  // no value: an empty object
        s.compact();
        QCOMPARE(s.positionCount(), 11);
        QCOMPARE(s.keys().first(), QStringLiteral("k:90"));
        QCOMPARE(*s.value(QStringLiteral("k:95")), Json(-1));
        QCOMPARE(s.find(QStringLiteral("k:new")), 10);

        // A match is found at the hint when the orders agree, and by its key when they do not.
        SyncSnapshot other;
        other.insert(QStringLiteral("k:new"), Json(1));
        other.insert(QStringLiteral("k:91"), Json(1));
        QCOMPARE(s.findMatch(other, 0, 10), 10);
        QCOMPARE(s.findMatch(other, 0, 3), 10);
        QCOMPARE(s.findMatch(other, 1, 99), 1);
        other.insert(QStringLiteral("k:none"), Json(1));
        QCOMPARE(s.findMatch(other, 2, 0), -1);
    }
};

QTEST_MAIN(TstSyncSnapshot)
#include "tst_sync_snapshot.moc"
