#pragma once

#include "widgets/keyed_list_model.h"

#include <optional>

// A list of phrase groups as a list model: the sidebar's visible groups, or every group in the
// manage sheet. Its owner works out the rows; setRows() tells the view what changed, row by row.
class GroupListModel : public KeyedListModel {
    Q_OBJECT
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

private:
    QList<Row> m_rows;
};
