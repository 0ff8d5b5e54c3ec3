// What an account's first sync leaves behind, as plain values: the untouched samples that stay on
// this device only, and the base the next pass diffs against.
#include "sync/first_sync_reconciler.h"

#include "support/snapshot_text.h"

#include <QtTest>

class TstFirstSyncReconciler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void samplesKeptBack_data()
    {
        QTest::addColumn<QStringList>("withheld");
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("keptIn");  // empty: not given
        QTest::addColumn<QStringList>("kept");

        const QString none = QStringLiteral("[]");
        const QStringList both{QStringLiteral("phrase:s1"), QStringLiteral("group:s0")};
        QTest::newRow("nothing withheld") << QStringList() << none << QString() << QStringList();
        // In the snapshot's order, whatever the order of the withheld set.
        QTest::newRow("all kept, snapshot order") << both << none << QString()
                                                  << QStringList{QStringLiteral("group:s0"), QStringLiteral("phrase:s1")};
        QTest::newRow("the cloud holds one")
            << both << QStringLiteral(R"([["group:s0", {"name": "S"}]])") << QString()
            << QStringList{QStringLiteral("phrase:s1")};
        QTest::newRow("the cloud deleted what it held")
            << both << QStringLiteral(R"([["group:s0", {"name": "S"}], ["group:s0", null]])") << QString()
            << QStringList{QStringLiteral("group:s0"), QStringLiteral("phrase:s1")};
        QTest::newRow("only those the merge keeps")
            << both << none << QStringLiteral(R"({"phrase:s1": {}})") << QStringList{QStringLiteral("phrase:s1")};
    }
    void samplesKeptBack()
    {
        QFETCH(QStringList, withheld);
        QFETCH(QString, records);
        QFETCH(QString, keptIn);
        QFETCH(QStringList, kept);
        const SyncSnapshot snapshot =
            snap(QStringLiteral(R"({"group:s0": {"name": "S"}, "group:g1": {"name": "Mine"}, "phrase:s1": {"groupId": "s0"}})"));
        const SyncSnapshot within = keptIn.isEmpty() ? SyncSnapshot() : snap(keptIn);
        const QStringList got = FirstSyncReconciler::samplesKeptBack(
            snapshot, QSet<QString>(withheld.begin(), withheld.end()), changesOf(records),
            keptIn.isEmpty() ? nullptr : &within);
        QCOMPARE(got, kept);
    }

    // The cloud's entries make the base; an entry whose placement this device repaired takes the
    // applied value, so that the repair differs from the base and goes out with the next pass.
    void baseAfter()
    {
        FirstSyncPlan plan;
        plan.remote = snap(QStringLiteral(
            R"({"group:a": {"name": "A", "pos": 0}, "phrase:p": {"groupId": "gone", "pos": 0}, "phrase:q": {"groupId": "a", "pos": 1}})"));
        plan.touched = {QStringLiteral("phrase:p"), QStringLiteral("phrase:missing")};
        const SyncSnapshot applied = snap(QStringLiteral(
            R"({"group:a": {"name": "A renamed", "pos": 0}, "phrase:p": {"groupId": "a", "pos": 0}, "phrase:q": {"groupId": "a", "pos": 1}, "phrase:mine": {"groupId": "a"}})"));
        QCOMPARE(show(FirstSyncReconciler::baseAfter(plan, applied)),
                 show(QStringLiteral(
                     R"({"group:a": {"name": "A", "pos": 0}, "phrase:p": {"groupId": "a", "pos": 0}, "phrase:q": {"groupId": "a", "pos": 1}})")));
    }
};

QTEST_GUILESS_MAIN(TstFirstSyncReconciler)
#include "tst_first_sync_reconciler.moc"
