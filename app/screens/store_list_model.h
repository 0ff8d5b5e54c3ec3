#pragma once

#include "data/grouped_store.h"
#include "widgets/keyed_list_model.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <optional>
#include <utility>

// What a list over a store shows.
struct StoreListView {
    std::optional<QString> groupId;     // nothing: an empty list
    QString query;                      // matched against every group when allGroups is set
    bool allGroups = false;             // search every group (a search outside batch mode)
    bool groupLine = false;             // rows name their group
    std::optional<QSet<QString>> only;  // batch mode: only these ids
};

// A list model over the records of one grouped store (GroupedStore), the rows a view picks: one
// search of the store (Store::search(groupId, query)) when the view changes; afterwards the rows follow the store's
// signals row by row. A record (Record: id(), groupId(), ==) keeps its row while its group stays;
// anything else that changes is worked out against a new search. The rows are the records the
// search returned, nothing more, so that a search over a large library (every keystroke in the
// search field) builds one list of them. A Cache holds what a row's roles work out when a view
// first asks, for the rows a view has asked about (the ones it shows); any change of the rows
// starts them afresh.
//
// A subclass adds the roles, says how a record matches the query and how the store finds one by
// id, and calls follow() with the store's record signals.
template <typename Store, typename Record, typename Cache> class StoreListModel : public KeyedListModel {
public:
    using View = StoreListView;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    // Shows another view: one search, whose rows take the places of the rows listed (replaceRows:
    // a view fills the items it has with them). A change of scope (group, search begun or ended,
    // batch mode) also says rescoped().
    void setView(View view);
    const View &view() const { return m_view; }
    // The row listing a record, or -1.
    int rowOf(const QString &id) const;

protected:
    explicit StoreListModel(QObject *parent);

    // Lists the records of `store` (none: no store) from now on, following its signals: the record
    // signals it names, and its groupsChanged() and replaced().
    template <typename IdsSignal, typename GroupSignal>
    void follow(Store *store, IdsSignal removed, IdsSignal inserted, IdsSignal updated, GroupSignal moved);

    // Whether a record matches the query of the view, trimmed and in lower case (never empty).
    virtual bool matches(const Record &record, const QString &needle) const = 0;
    // The record with this id as the store has it now (none: gone).
    virtual std::optional<Record> stored(const QString &id) const = 0;
    // The store's group list changed.
    virtual void onGroupsChanged() = 0;
    // The view now lists other records: the rows are about to be reset.
    virtual void scopeChanged() {}

    // Takes the view without looking at the rows (refresh() brings them to it).
    void takeView(View view);
    // Brings the rows to a new search, row by row.
    void refresh();
    // Puts the rows of a new search in place of all rows.
    void resetRows();
    // Tells the view that `role` changed on the rows that came into or left `flags`.
    void setFlags(QSet<QString> &flags, const QSet<QString> &ids, int role);

    const QList<Record> &records() const { return m_rows; }
    // What the roles of the row listing this record worked out so far.
    Cache &cacheOf(const Record &record) const { return m_caches[record.id()]; }
    // The rows worked out so far, by id.
    QHash<QString, Cache> &caches() const { return m_caches; }

    QPointer<Store> m_store;

private:
    QList<Record> rowsFor(const View &view) const;
    bool shows(const Record &record) const;
    void onRemoved(const QStringList &ids);
    void onUpdated(const QStringList &ids);

    static bool sameRecord(const Record &a, const Record &b) { return a == b; }
    static const QString &keyOf(const Record &r) { return r.id(); }

    View m_view;
    QString m_needle;  // the query as matched
    QList<Record> m_rows;
    mutable QHash<QString, Cache> m_caches;
    // id -> row, built when first asked after the rows changed.
    mutable QHash<QString, int> m_index;
    mutable bool m_indexed = false;
};

template <typename Store, typename Record, typename Cache>
StoreListModel<Store, Record, Cache>::StoreListModel(QObject *parent) : KeyedListModel(parent)
{
    static_assert(GroupedStore<Store>);
    // Every change of the rows' order or number ends in one of these (rows that change in place
    // keep their ids).
    const auto stale = [this] { m_indexed = false; };
    connect(this, &QAbstractItemModel::rowsInserted, this, stale);
    connect(this, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(this, &QAbstractItemModel::rowsMoved, this, stale);
    connect(this, &QAbstractItemModel::modelReset, this, stale);
}

template <typename Store, typename Record, typename Cache> template <typename IdsSignal, typename GroupSignal>
void StoreListModel<Store, Record, Cache>::follow(Store *store, IdsSignal removed, IdsSignal inserted,
                                                  IdsSignal updated, GroupSignal moved)
{
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (!store)
        return;
    connect(store, removed, this, &StoreListModel::onRemoved);
    connect(store, updated, this, &StoreListModel::onUpdated);
    connect(store, inserted, this, &StoreListModel::refresh);
    connect(store, moved, this, &StoreListModel::refresh);
    connect(store, &Store::replaced, this, &StoreListModel::refresh);
    connect(store, &Store::groupsChanged, this, &StoreListModel::onGroupsChanged);
}

template <typename Store, typename Record, typename Cache> void StoreListModel<Store, Record, Cache>::setView(View view)
{
    const bool sameScope = view.groupId == m_view.groupId && view.allGroups == m_view.allGroups
        && view.groupLine == m_view.groupLine && view.only == m_view.only;
    // Rows that begin or stop naming their group change even where their record stays.
    const bool groupLine = view.groupLine != m_view.groupLine;
    takeView(std::move(view));
    if (!sameScope)
        scopeChanged();
    m_caches.clear();
    m_indexed = false;
    replaceRows(m_rows, rowsFor(m_view), sameRecord, groupLine);
    if (!sameScope)
        Q_EMIT rescoped();
}

template <typename Store, typename Record, typename Cache>
void StoreListModel<Store, Record, Cache>::takeView(View view)
{
    m_view = std::move(view);
    m_needle = m_view.query.trimmed().toLower();
}

template <typename Store, typename Record, typename Cache>
int StoreListModel<Store, Record, Cache>::rowOf(const QString &id) const
{
    if (!m_indexed) {
        m_index.clear();
        m_index.reserve(m_rows.size());
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            m_index.insert(m_rows[i].id(), int(i));
        m_indexed = true;
    }
    return m_index.value(id, -1);
}

template <typename Store, typename Record, typename Cache>
QList<Record> StoreListModel<Store, Record, Cache>::rowsFor(const View &view) const
{
    if (!m_store || !view.groupId)
        return {};
    QList<Record> found = m_store->search(view.allGroups ? std::nullopt : view.groupId, view.query);
    if (view.only)
        found.removeIf([&view](const Record &r) { return !view.only->contains(r.id()); });
    return found;
}

template <typename Store, typename Record, typename Cache>
bool StoreListModel<Store, Record, Cache>::shows(const Record &record) const
{
    if (!m_view.groupId)
        return false;
    if (!m_view.allGroups && record.groupId() != *m_view.groupId)
        return false;
    if (m_view.only && !m_view.only->contains(record.id()))
        return false;
    return m_needle.isEmpty() || matches(record, m_needle);
}

template <typename Store, typename Record, typename Cache> void StoreListModel<Store, Record, Cache>::refresh()
{
    m_caches.clear();
    syncRows(m_rows, rowsFor(m_view), keyOf, sameRecord);
}

template <typename Store, typename Record, typename Cache> void StoreListModel<Store, Record, Cache>::resetRows()
{
    scopeChanged();
    QList<Record> rows = rowsFor(m_view);
    beginResetModel();
    m_caches.clear();
    m_rows = std::move(rows);
    endResetModel();
}

template <typename Store, typename Record, typename Cache>
void StoreListModel<Store, Record, Cache>::setFlags(QSet<QString> &flags, const QSet<QString> &ids, int role)
{
    const QSet<QString> before = std::exchange(flags, ids);
    flagRowsChanged(before, flags, role, [this](const QString &id) { return rowOf(id); });
}

template <typename Store, typename Record, typename Cache>
void StoreListModel<Store, Record, Cache>::onRemoved(const QStringList &ids)
{
    const QSet<QString> gone(ids.begin(), ids.end());
    QList<Record> next = m_rows;
    next.removeIf([&gone](const Record &r) { return gone.contains(r.id()); });
    if (next.size() == m_rows.size())
        return;
    for (const QString &id : ids)
        m_caches.remove(id);
    syncRows(m_rows, std::move(next), keyOf, [](const Record &, const Record &) { return true; });
}

template <typename Store, typename Record, typename Cache>
void StoreListModel<Store, Record, Cache>::onUpdated(const QStringList &ids)
{
    if (!m_store)
        return;
    // A record that keeps its group changes in its row (a new text or name, a downloaded file);
    // anything else (it comes into or leaves the list, or moves to the end) is worked out anew.
    for (const QString &id : ids) {
        const std::optional<Record> now = stored(id);
        const int row = rowOf(id);
        const bool listed = row >= 0;
        if (!now || listed != shows(*now) || (listed && m_rows[row].groupId() != now->groupId())) {
            refresh();
            return;
        }
        if (listed) {
            m_rows[row] = *now;
            m_caches.remove(id);
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
}
