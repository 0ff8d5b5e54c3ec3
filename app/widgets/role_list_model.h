#pragma once

#include "widgets/keyed_list_model.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>

#include <functional>
#include <utility>

// A list of rows known by a key, shown through named roles, each reading one value of a row. For
// the small lists of a page (its cards, its files) that need no model of their own: setRows()
// tells the view what changed, row by row.
template <typename Row> class RoleListModel final : public KeyedListModel {
public:
    using Role = std::pair<QByteArray, std::function<QVariant(const Row &)>>;

    RoleListModel(QList<Role> roles, std::function<QString(const Row &)> keyOf, QObject *parent = nullptr)
        : KeyedListModel(parent), m_roles(std::move(roles)), m_keyOf(std::move(keyOf))
    {
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const qsizetype r = role - Qt::UserRole - 1;
        if (!index.isValid() || index.row() >= m_rows.size() || r < 0 || r >= m_roles.size())
            return {};
        return m_roles.at(r).second(m_rows.at(index.row()));
    }

    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names;
        for (qsizetype r = 0; r < m_roles.size(); ++r)
            names.insert(Qt::UserRole + 1 + int(r), m_roles.at(r).first);
        return names;
    }

    // The role number of a role's name, -1 for none.
    int role(const QByteArray &name) const
    {
        for (qsizetype r = 0; r < m_roles.size(); ++r)
            if (m_roles.at(r).first == name)
                return Qt::UserRole + 1 + int(r);
        return -1;
    }

    void setRows(QList<Row> rows) { syncRows(m_rows, std::move(rows), m_keyOf, std::equal_to<Row>()); }
    const QList<Row> &rows() const { return m_rows; }

private:
    QList<Role> m_roles;
    std::function<QString(const Row &)> m_keyOf;
    QList<Row> m_rows;
};
