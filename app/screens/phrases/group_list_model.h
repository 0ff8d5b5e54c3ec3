#pragma once

#include "widgets/keyed_list_model.h"

#include <QSet>

#include <optional>

class PhraseRepository;

// A list of phrase groups as a list model: the sidebar's visible groups, or every group in the
// manage sheet. Its owner works out the rows; setRows() tells the view what changed, row by row.
class GroupListModel : public KeyedListModel {
    Q_OBJECT
    // The row of the group marked selected, or -1.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        LabelRole,        // names from the top-level group down, joined with " / "
        DepthRole,        // 1 for a top-level group
        SelectedRole,     // the group whose phrases are listed
        ExpandedRole,     // null without sub-groups, else whether they are shown
        CanAddChildRole,  // a sub-group may still go under it
    };
    Q_ENUM(Role)

    struct Row {
        QString id;
        QString name;
        QString label;
        int depth = 1;
        bool selected = false;
        std::optional<bool> expanded;
        bool canAddChild = false;
        bool operator==(const Row &) const = default;
    };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }
    int selectedRow() const { return m_selectedRow; }

Q_SIGNALS:
    void selectedRowChanged();

private:
    QList<Row> m_rows;
    int m_selectedRow = -1;
};

// The rows of a group column over a phrase store's tree: every group whose ancestors are all in
// `open`, in tree order (a parent id that names no group counts as open). The ancestors of
// `selected` are added to `open` first, so the selected group is always listed; it is marked
// selected when `highlight` is set (not while searching). A group with sub-groups says whether it
// is open; one without says nothing.
QList<GroupListModel::Row> groupTreeRows(const PhraseRepository &store, const std::optional<QString> &selected,
                                         bool highlight, QSet<QString> &open);
// One row per group, in tree order, none selected and none open (every group listed).
QList<GroupListModel::Row> allGroupRows(const PhraseRepository &store);
// A tap on a group with sub-groups: an open one closes with every group below it, a closed one
// opens alone (its sub-groups stay as they were). A group without sub-groups changes nothing.
void toggleGroupOpen(const PhraseRepository &store, const QString &id, QSet<QString> &open);
