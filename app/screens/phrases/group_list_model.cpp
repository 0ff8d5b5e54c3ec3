/*
 * Turns the store's groups into flat rows and serves them to a view. groupTreeRows() and
 * allGroupRows() build a complete new list on each call, and setRows() merges such a list into the
 * model. The set of open ids belongs to the caller: toggleGroupOpen() changes it and
 * groupTreeRows() both reads and extends it. A toggle alone therefore shows nothing until the rows
 * are built again and handed to setRows().
 */
#include "screens/phrases/group_list_model.h"

#include "data/phrase_repository.h"

#include <QHash>

#include <algorithm>

// Rows have no children, as the list is flat; nesting shows only through DepthRole.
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
    // Looked up after the sync, so the signal's receivers already see the new rows. Only the
    // position is compared: another group selected at the same row emits nothing.
    const auto selected = std::find_if(m_rows.cbegin(), m_rows.cend(), [](const Row &r) { return r.selected; });
    const int row = selected == m_rows.cend() ? -1 : int(selected - m_rows.cbegin());
    if (row != m_selectedRow) {
        m_selectedRow = row;
        emit selectedRowChanged();
    }
}

namespace {
GroupListModel::Row rowOf(const PhraseRepository &store, const PhraseGroup &g)
{
    GroupListModel::Row row;
    row.id = g.id();
    row.name = g.name();
    row.label = store.groupLabel(g);
    row.depth = store.groupDepth(g);
    // Depths 1 and 2 accept a sub-group, depth 3 does not.
    row.canAddChild = row.depth < 3;
    return row;
}
}  // namespace

QList<GroupListModel::Row> allGroupRows(const PhraseRepository &store)
{
    QList<GroupListModel::Row> rows;
    for (const PhraseGroup &g : store.groups())
        rows << rowOf(store, g);
    return rows;
}

QList<GroupListModel::Row> groupTreeRows(const PhraseRepository &store, const std::optional<QString> &selected,
                                         bool highlight, QSet<QString> &open)
{
    const QList<PhraseGroup> groups = store.groups();
    QHash<QString, std::optional<QString>> parentOf;
    QSet<QString> parents;
    for (const auto &g : groups) {
        parentOf.insert(g.id(), g.parentId());
        if (g.parentId())
            parents.insert(*g.parentId());
    }
    // With C under B under A and C selected, B and then A are opened, but not C itself. A closed
    // ancestor thus reopens on the next build while C is still passed as selected.
    if (selected && parentOf.contains(*selected)) {
        auto parent = parentOf.value(*selected);
        // The limit of ten steps ends the walk even if parent ids form a loop.
        for (int guard = 0; parent && guard < 10; ++guard) {
            open.insert(*parent);
            if (!parentOf.contains(*parent))
                break;
            parent = parentOf.value(*parent);
        }
    }
    QList<GroupListModel::Row> visible;
    for (const auto &g : groups) {
        bool listed = true;
        auto parent = g.parentId();
        // An open parent is not enough: with B open inside a closed A, B's sub-groups stay hidden.
        for (int guard = 0; parent && guard < 10; ++guard) {
            if (!parentOf.contains(*parent))
                break;  // an id that names no group: listed
            if (!open.contains(*parent)) {
                listed = false;
                break;
            }
            parent = parentOf.value(*parent);
        }
        if (!listed)
            continue;
        GroupListModel::Row row = rowOf(store, g);
        row.selected = highlight && selected == g.id();
        if (parents.contains(g.id()))
            row.expanded = open.contains(g.id());
        visible << row;
    }
    return visible;
}

void toggleGroupOpen(const PhraseRepository &store, const QString &id, QSet<QString> &open)
{
    bool hasChildren = false;
    for (const auto &g : store.groups())
        if (g.parentId() == id)
            hasChildren = true;
    if (!hasChildren)
        return;
    if (open.contains(id)) {
        // Forgetting the descendants too means that reopening the group shows its direct
        // sub-groups closed.
        for (const auto &descendant : store.groupAndDescendantIds(id))
            open.remove(descendant);
    } else {
        open.insert(id);
    }
}
