#include "screens/library/library_item_model.h"

#include "data/library_store.h"
#include "screens/library/library_format.h"

#include <QFileInfo>

LibraryItemListModel::LibraryItemListModel(QObject *parent) : KeyedListModel(parent)
{
    connect(this, &QAbstractItemModel::rowsInserted, this, &LibraryItemListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &LibraryItemListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &LibraryItemListModel::countChanged);
}

void LibraryItemListModel::setStore(LibraryStore *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store) {
        connect(store, &LibraryStore::itemsRemoved, this, &LibraryItemListModel::onRemoved);
        connect(store, &LibraryStore::itemsUpdated, this, &LibraryItemListModel::onUpdated);
        connect(store, &LibraryStore::itemsInserted, this, &LibraryItemListModel::refresh);
        connect(store, &LibraryStore::itemsMoved, this, &LibraryItemListModel::refresh);
        connect(store, &LibraryStore::replaced, this, &LibraryItemListModel::refresh);
        connect(store, &LibraryStore::groupsChanged, this, &LibraryItemListModel::onGroupsChanged);
    }
    beginResetModel();
    m_rows = rowsFor(m_view);
    reindex();
    m_inCloud = cloudAnswers();
    endResetModel();
}

int LibraryItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LibraryItemListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    const LibraryItem &item = row.item;
    switch (role) {
    case IdRole:
        return item.id();
    case Qt::DisplayRole:
    case NameRole:
        return item.name();
    case SubtitleRole:
        if (!row.subtitle) {
            QStringList parts;
            if (m_view.groupLine && m_store) {
                for (const LibraryGroup &g : m_store->groups()) {
                    if (g.id() == item.groupId()) {
                        parts << g.name();
                        break;
                    }
                }
            }
            parts << formatFileSize(item.size()) << libraryDate(item.addedAt());
            row.subtitle = parts.join(QStringLiteral(" · "));
        }
        return *row.subtitle;
    case ExtRole:
        return item.ext();
    case PathRole:
        if (!row.path) {
            try {
                row.path = m_store ? m_store->fileOf(item) : QString();
            } catch (const std::exception &) {
                row.path = QString();  // a stored name the store refuses shows as a broken file
            }
        }
        return *row.path;
    case OnDeviceRole:
        if (!row.onDevice) {
            const QString path = data(index, PathRole).toString();
            row.onDevice = !path.isEmpty() && QFileInfo::exists(path);
        }
        return *row.onDevice;
    case InCloudRole:
        return m_inCloud.contains(item.id());
    case DownloadingRole:
        return m_downloading.contains(item.id());
    case IconRole:
        return fileIcon(item.ext()).glyph;
    case IconColorRole:
        return fileIcon(item.ext()).colour;
    case CheckedRole:
        return m_checked.contains(item.id());
    case ExpandedRole:
        return m_expanded.contains(item.id());
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryItemListModel::roleNames() const
{
    return {{IdRole, "itemId"},           {NameRole, "name"},
            {SubtitleRole, "subtitle"},   {ExtRole, "ext"},
            {PathRole, "path"},           {IconRole, "icon"},
            {IconColorRole, "iconColor"}, {CheckedRole, "checked"},
            {ExpandedRole, "expanded"},   {InCloudRole, "inCloud"},
            {OnDeviceRole, "onDevice"},   {DownloadingRole, "downloading"}};
}

void LibraryItemListModel::setView(View view)
{
    const bool sameScope = view.groupId == m_view.groupId && view.allGroups == m_view.allGroups
        && view.groupLine == m_view.groupLine && view.only == m_view.only;
    m_view = std::move(view);
    m_needle = m_view.query.trimmed().toLower();
    QList<Row> rows = rowsFor(m_view);
    if (sameScope) {
        // Typing in the search field: the cards that stay keep their items.
        spliceRows(m_rows, std::move(rows), [](const Row &a, const Row &b) { return a.item == b.item; });
        reindex();
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    reindex();
    endResetModel();
}

QList<LibraryItem> LibraryItemListModel::items() const
{
    QList<LibraryItem> out;
    out.reserve(m_rows.size());
    for (const Row &r : m_rows)
        out.append(r.item);
    return out;
}

QStringList LibraryItemListModel::ids() const
{
    QStringList out;
    out.reserve(m_rows.size());
    for (const Row &r : m_rows)
        out.append(r.item.id());
    return out;
}

int LibraryItemListModel::rowOf(const QString &id) const { return m_index.value(id, -1); }

void LibraryItemListModel::reindex()
{
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_index.insert(m_rows[i].item.id(), int(i));
}

QList<LibraryItemListModel::Row> LibraryItemListModel::rowsFor(const View &view) const
{
    if (!m_store || !view.groupId)
        return {};
    const QList<LibraryItem> found = m_store->search(view.allGroups ? std::nullopt : view.groupId, view.query);
    QList<Row> rows;
    rows.reserve(found.size());
    for (const LibraryItem &i : found) {
        if (!view.only || view.only->contains(i.id()))
            rows.append(Row{i, {}, {}, {}});
    }
    return rows;
}

bool LibraryItemListModel::shows(const LibraryItem &item) const
{
    if (!m_view.groupId)
        return false;
    if (!m_view.allGroups && item.groupId() != *m_view.groupId)
        return false;
    if (m_view.only && !m_view.only->contains(item.id()))
        return false;
    return m_needle.isEmpty() || item.name().toLower().contains(m_needle);
}

void LibraryItemListModel::refresh()
{
    syncRows(
        m_rows, rowsFor(m_view), [](const Row &r) -> const QString & { return r.item.id(); },
        [](const Row &a, const Row &b) { return a.item == b.item; });
    reindex();
}

void LibraryItemListModel::onRemoved(const QStringList &ids)
{
    const QSet<QString> gone(ids.begin(), ids.end());
    QList<Row> next;
    next.reserve(m_rows.size());
    for (const Row &r : std::as_const(m_rows)) {
        if (!gone.contains(r.item.id()))
            next.append(r);
    }
    if (next.size() == m_rows.size())
        return;
    syncRows(
        m_rows, std::move(next), [](const Row &r) -> const QString & { return r.item.id(); },
        [](const Row &, const Row &) { return true; });
    reindex();
}

void LibraryItemListModel::onUpdated(const QStringList &ids)
{
    if (!m_store)
        return;
    // An item that keeps its group changes in its row (a new name, a downloaded file); anything
    // else (it comes into or leaves the list, or moves to the end) is worked out anew.
    for (const QString &id : ids) {
        const std::optional<LibraryItem> now = m_store->item(id);
        const int row = rowOf(id);
        const bool listed = row >= 0;
        if (!now || listed != shows(*now) || (listed && m_rows[row].item.groupId() != now->groupId())) {
            refresh();
            return;
        }
        if (listed) {
            m_rows[row] = Row{*now, {}, {}, {}};
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
}

void LibraryItemListModel::onGroupsChanged()
{
    if (!m_view.groupLine || m_rows.isEmpty())
        return;
    for (const Row &r : std::as_const(m_rows))
        r.subtitle.reset();
    Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {SubtitleRole});
}

void LibraryItemListModel::setExpanded(const QSet<QString> &ids)
{
    const QSet<QString> before = std::exchange(m_expanded, ids);
    flagRowsChanged(before, m_expanded, ExpandedRole, [this](const QString &id) { return rowOf(id); });
}

void LibraryItemListModel::setChecked(const QSet<QString> &ids)
{
    const QSet<QString> before = std::exchange(m_checked, ids);
    flagRowsChanged(before, m_checked, CheckedRole, [this](const QString &id) { return rowOf(id); });
}

void LibraryItemListModel::setDownloading(const QSet<QString> &ids)
{
    const QSet<QString> before = std::exchange(m_downloading, ids);
    flagRowsChanged(before, m_downloading, DownloadingRole, [this](const QString &id) { return rowOf(id); });
}

void LibraryItemListModel::setCloudCheck(CloudCheck check)
{
    m_cloudCheck = std::move(check);
    refreshCloud();
}

QSet<QString> LibraryItemListModel::cloudAnswers() const
{
    QSet<QString> yes;
    if (!m_store || !m_cloudCheck)
        return yes;
    for (const LibraryItem &i : m_store->items())
        if (m_cloudCheck(i))
            yes.insert(i.id());
    return yes;
}

void LibraryItemListModel::refreshCloud()
{
    const QSet<QString> before = std::exchange(m_inCloud, cloudAnswers());
    flagRowsChanged(before, m_inCloud, InCloudRole, [this](const QString &id) { return rowOf(id); });
    // Files may have come or gone meanwhile (the store names a download, not a file moved away).
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        if (!r.onDevice)
            continue;
        const bool present = r.path && !r.path->isEmpty() && QFileInfo::exists(*r.path);
        if (std::exchange(*r.onDevice, present) != present)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {OnDeviceRole});
    }
}
