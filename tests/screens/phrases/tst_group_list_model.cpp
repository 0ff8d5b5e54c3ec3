// The group list model, and through it KeyedListModel: a new list of rows reaches the view as the
// removals, moves, insertions and changes that make it, checked by QAbstractItemModelTester.
#include "screens/phrases/group_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Builds one row per character, with the character as both id and name. A character also found in
// renamed keeps its id and gets a different name, so rows("abc", "b") gives the names "a", "new
// b", "c". The same id with new content is what should reach the view as a change instead of a
// removal and an insertion.
QList<GroupListModel::Row> rows(const QString &keys, const QString &renamed = {})
{
    QList<GroupListModel::Row> out;
    for (const QChar c : keys) {
        GroupListModel::Row row;
        row.id = QString(c);
        row.name = renamed.contains(c) ? QStringLiteral("new ") + c : QString(c);
        out << row;
    }
    return out;
}

// Reads the ids back through index() and IdRole, as a view would, so the result can be compared
// with the string given to rows().
QString keys(const GroupListModel &model)
{
    QString out;
    for (int r = 0; r < model.rowCount(); ++r)
        out += model.index(r).data(GroupListModel::IdRole).toString();
    return out;
}
}  // namespace

class TestGroupListModel : public QObject {
    Q_OBJECT
private slots:
    void rowsChangeOneByOne_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("renamed");
        // The four counts are numbers of signals, not of rows: neighbouring rows that come or go
        // together count once.
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("changed");
        QTest::newRow("same") << "abc"
                              << "abc"
                              << "" << 0 << 0 << 0 << 0;
        QTest::newRow("one renamed") << "abc"
                                     << "abc"
                                     << "b" << 0 << 0 << 0 << 1;
        // b and c arrive side by side, so two new rows make one insertion.
        QTest::newRow("run inserted in the middle") << "ad"
                                                    << "abcd"
                                                    << "" << 1 << 0 << 0 << 0;
        QTest::newRow("inserted at both ends") << "bc"
                                               << "abcd"
                                               << "" << 2 << 0 << 0 << 0;
        QTest::newRow("run removed") << "abcde"
                                     << "ae"
                                     << "" << 0 << 1 << 0 << 0;
        // a, c and e have kept rows between them, so they go in three removals.
        QTest::newRow("removed apart") << "abcde"
                                       << "bd"
                                       << "" << 0 << 3 << 0 << 0;
        QTest::newRow("last to first") << "abcd"
                                       << "dabc"
                                       << "" << 0 << 0 << 1 << 0;
        // Three moves, not one: b, c and d are each brought up past a, where moving a down once
        // would give the same order.
        QTest::newRow("first to last") << "abcd"
                                       << "bcda"
                                       << "" << 0 << 0 << 3 << 0;
        QTest::newRow("moved and renamed") << "abc"
                                           << "cab"
                                           << "c" << 0 << 0 << 1 << 1;
        // a, c and e go in three removals, leaving bdf. x and y come in at opposite ends as two
        // insertions, f moves ahead of b, and d keeps its place but changes its name.
        QTest::newRow("everything at once") << "abcdef"
                                            << "xfbdy"
                                            << "d" << 2 << 3 << 1 << 1;
        QTest::newRow("from empty") << ""
                                    << "abc"
                                    << "" << 1 << 0 << 0 << 0;
        QTest::newRow("to empty") << "abc"
                                  << ""
                                  << "" << 0 << 1 << 0 << 0;
    }
    void rowsChangeOneByOne()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, renamed);
        GroupListModel model;
        // Attached while the model is still empty, so the first fill is checked as well as the
        // change under test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rows(before));
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, moved);
        QFETCH(int, changed);
        // The spies start after the first fill, so its signals are not counted.
        QSignalSpy insertions(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setRows(rows(after, renamed));
        QCOMPARE(keys(model), after);
        // keys() compares ids only; without this loop a row that kept its old name would pass.
        for (int r = 0; r < model.rowCount(); ++r)
            QCOMPARE(model.index(r).data(GroupListModel::NameRole), QVariant(rows(after, renamed)[r].name));
        QCOMPARE(insertions.count(), inserted);
        QCOMPARE(removals.count(), removed);
        QCOMPARE(moves.count(), moved);
        QCOMPARE(changes.count(), changed);
        // A reset would also end with the right rows, and in the "same" case, where the other
        // counts are all 0, only this line would notice it.
        QCOMPARE(reset.count(), 0);
    }

    // A long list that changes almost whole is reset rather than changed row by row.
    void mostlyNewListResets()
    {
        GroupListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QString before, after;
        // The two ranges do not overlap (0x4e00 to 0x4e63 and 0x5000 to 0x5063), so the lists
        // share no id.
        for (int i = 0; i < 100; ++i) {
            before += QChar(0x4e00 + i);
            after += QChar(0x5000 + i);
        }
        model.setRows(rows(before));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setRows(rows(after));
        QCOMPARE(reset.count(), 1);
        QCOMPARE(keys(model), after);
    }

    void rolesOfARow()
    {
        GroupListModel model;
        GroupListModel::Row row;
        row.id = QStringLiteral("g1");
        row.name = QStringLiteral("Sub");
        row.label = QStringLiteral("Top / Sub");
        row.depth = 2;
        row.selected = true;
        row.canAddChild = true;
        model.setRows({row});
        // Used again after the second setRows: the id is still g1, so row 0 is still the same row.
        const QModelIndex i = model.index(0);
        QCOMPARE(i.data(GroupListModel::LabelRole).toString(), QStringLiteral("Top / Sub"));
        QCOMPARE(i.data(GroupListModel::DepthRole).toInt(), 2);
        QVERIFY(i.data(GroupListModel::SelectedRole).toBool());
        QVERIFY(i.data(GroupListModel::ExpandedRole).isNull());  // no sub-groups: no arrow
        QVERIFY(i.data(GroupListModel::CanAddChildRole).toBool());
        // Expanded has three states: left unset it reads as null, while false is a real value,
        // meaning closed.
        row.expanded = false;
        model.setRows({row});
        QCOMPARE(i.data(GroupListModel::ExpandedRole), QVariant(false));
    }

    // The selected group's row follows it as rows come and go, and is -1 without one.
    void selectedRowFollowsTheSelection()
    {
        GroupListModel model;
        QSignalSpy changed(&model, &GroupListModel::selectedRowChanged);
        // Takes the list by value and sets the flag on every row, clearing it where the id
        // differs. An empty id matches no row, as the ids here are one character long.
        const auto select = [](QList<GroupListModel::Row> list, const QString &id) {
            for (GroupListModel::Row &row : list)
                row.selected = row.id == id;
            return list;
        };
        QCOMPARE(model.selectedRow(), -1);
        model.setRows(select(rows("abcd"), "c"));
        QCOMPARE(model.selectedRow(), 2);
        model.setRows(select(rows("bcd"), "c"));  // a row above it gone
        QCOMPARE(model.selectedRow(), 1);
        model.setRows(select(rows("bcd", "d"), "c"));  // another row renamed: no change
        // The two signals are -1 to 2 and 2 to 1; the rename left the row at 1. The steps below
        // add 1 to 3 and 3 to -1, which makes four.
        QCOMPARE(changed.count(), 2);
        model.setRows(select(rows("xbcd"), "d"));
        QCOMPARE(model.selectedRow(), 3);
        model.setRows(select(rows("xbcd"), ""));  // while searching nothing is marked
        QCOMPARE(model.selectedRow(), -1);
        QCOMPARE(changed.count(), 4);
    }
};

QTEST_GUILESS_MAIN(TestGroupListModel)
#include "tst_group_list_model.moc"
