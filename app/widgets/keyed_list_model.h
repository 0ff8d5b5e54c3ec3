#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

// A list model whose rows are known by a key (an id). syncRows() brings the rows to a new list the
// way a view wants it told: rows that went are removed and new ones inserted (each in runs), rows
// that moved are moved, rows whose value changed report dataChanged. A view keeps its items and
// its place. When most rows change it resets instead, which is cheaper for a long list.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

Q_SIGNALS:
    // The rows now list something else (another group, a search begun or ended): a view shows
    // them from the top, as after a reset. The rows themselves changed row by row, so a view keeps
    // the items it made and gives them to the new rows.
    void rescoped();

protected:
    // keyOf(row) gives a row's key; same(a, b) whether two rows of one key show the same.
    template <typename Row, typename KeyOf, typename Same>
    void syncRows(QList<Row> &rows, QList<Row> next, KeyOf keyOf, Same same);
    // The cheapest change for a list that may differ anywhere (another search, another group):
    // row i now shows next[i]. Rows both lists have report dataChanged where they differ (all of
    // them when `allChanged`), the rest are inserted or removed at the end. A view keeps its items
    // where they stand and fills them anew; nothing is made, hidden or moved. Costs one comparison
    // per row both lists have.
    template <typename Row, typename Same>
    void replaceRows(QList<Row> &rows, QList<Row> next, Same same, bool allChanged = false);
    // Tells the view that `role` changed on the rows whose key is in one of the two sets and not in
    // the other (a row ticked or unticked, expanded or collapsed). rowOf(key) gives a key's row, or
    // -1 for one not listed.
    template <typename RowOf>
    void flagRowsChanged(const QSet<QString> &before, const QSet<QString> &after, int role, RowOf rowOf);
};

template <typename RowOf>
void KeyedListModel::flagRowsChanged(const QSet<QString> &before, const QSet<QString> &after, int role, RowOf rowOf)
{
    QSet<QString> changed = before;
    changed.unite(after);
    changed.subtract(QSet<QString>(before).intersect(after));
    const int count = rowCount();
    if (changed.isEmpty() || count == 0)
        return;
    if (changed.size() > 32) {
        Q_EMIT dataChanged(index(0), index(count - 1), {role});
        return;
    }
    for (const QString &key : std::as_const(changed)) {
        const int row = rowOf(key);
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {role});
    }
}

template <typename Row, typename Same>
void KeyedListModel::replaceRows(QList<Row> &rows, QList<Row> next, Same same, bool allChanged)
{
    const qsizetype common = std::min(rows.size(), next.size());
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < common; ++i) {
        if (allChanged || !same(rows[i], next[i])) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    if (next.size() < rows.size()) {
        beginRemoveRows({}, int(next.size()), int(rows.size() - 1));
        rows = std::move(next);
        endRemoveRows();
    } else if (next.size() > rows.size()) {
        beginInsertRows({}, int(rows.size()), int(next.size() - 1));
        rows = std::move(next);
        endInsertRows();
    } else {
        rows = std::move(next);
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(int(first)), index(int(last)));
}

template <typename Row, typename KeyOf, typename Same>
void KeyedListModel::syncRows(QList<Row> &rows, QList<Row> next, KeyOf keyOf, Same same)
{
    QSet<QString> nextKeys;
    nextKeys.reserve(next.size());
    for (const Row &r : std::as_const(next))
        nextKeys.insert(keyOf(r));
    qsizetype kept = 0;
    for (const Row &r : std::as_const(rows))
        kept += nextKeys.contains(keyOf(r)) ? 1 : 0;
    const qsizetype steps = (rows.size() - kept) + (next.size() - kept);
    if (steps > 64 && steps > (rows.size() + next.size()) / 2) {
        beginResetModel();
        rows = std::move(next);
        endResetModel();
        return;
    }
    // Rows gone, in runs from the end.
    for (qsizetype i = rows.size() - 1; i >= 0;) {
        if (nextKeys.contains(keyOf(rows[i]))) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !nextKeys.contains(keyOf(rows[first - 1])))
            --first;
        beginRemoveRows({}, int(first), int(i));
        rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // Every row left is in `next`: walk it, moving rows up into place and inserting new runs.
    QSet<QString> present;
    present.reserve(rows.size());
    for (const Row &r : std::as_const(rows))
        present.insert(keyOf(r));
    for (qsizetype i = 0; i < next.size(); ++i) {
        const QString key = keyOf(next[i]);
        if (present.contains(key)) {
            if (keyOf(rows[i]) != key) {
                qsizetype from = i + 1;
                while (keyOf(rows[from]) != key)
                    ++from;
                beginMoveRows({}, int(from), int(from), {}, int(i));
                rows.move(from, i);
                endMoveRows();
            }
            if (!same(rows[i], next[i])) {
                rows[i] = next[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        qsizetype last = i;
        while (last + 1 < next.size() && !present.contains(keyOf(next[last + 1])))
            ++last;
        beginInsertRows({}, int(i), int(last));
        for (qsizetype k = i; k <= last; ++k)
            rows.insert(k, next[k]);
        endInsertRows();
        i = last;
    }
}
