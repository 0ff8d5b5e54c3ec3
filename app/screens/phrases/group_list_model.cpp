#include "screens/phrases/group_list_model.h"

int GroupListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant GroupListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case IdRole:
        return row.id;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case LabelRole:
        return row.label;
    case DepthRole:
        return row.depth;
    case SelectedRole:
        return row.selected;
    case ExpandedRole:
        return row.expanded ? QVariant(*row.expanded) : QVariant();
    case CanAddChildRole:
        return row.canAddChild;
    default:
        return {};
    }
}

QHash<int, QByteArray> GroupListModel::roleNames() const
{
    return {{IdRole, "groupId"},
            {NameRole, "name"},
            {LabelRole, "label"},
            {DepthRole, "depth"},
            {SelectedRole, "selected"},
            {ExpandedRole, "expanded"},
            {CanAddChildRole, "canAddChild"}};
}

void GroupListModel::setRows(QList<Row> rows)
{
    syncRows(
        m_rows, std::move(rows), [](const Row &r) -> const QString & { return r.id; },
        [](const Row &a, const Row &b) { return a == b; });
}
