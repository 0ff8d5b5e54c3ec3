/*
 * Answers a view's questions about each listed item, on top of a base model that keeps the rows in
 * step with the store. Texts and file lookups are worked out on the first request and kept in the
 * item's card; ticks, open action bars, downloads and cloud copies are sets of ids that data()
 * looks up. Kept values need an explicit push to change: onGroupsChanged() drops the subtitles,
 * and refreshCloud() renews the cloud answers and the file checks.
 */
#include "screens/library/library_item_model.h"

#include "data/library_store.h"
#include "screens/library/library_format.h"

#include <QFileInfo>

LibraryItemListModel::LibraryItemListModel(QObject *parent) : StoreListModel(parent)
{
    // Moved or updated rows leave the count as it was, so the notification is tied to these three
    // signals alone.
    connect(this, &QAbstractItemModel::rowsInserted, this, &LibraryItemListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &LibraryItemListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &LibraryItemListModel::countChanged);
}

void LibraryItemListModel::setStore(LibraryStore *store)
{
    if (m_store == store)
        return;
    follow(store, &LibraryStore::itemsRemoved, &LibraryStore::itemsInserted, &LibraryStore::itemsUpdated,
           &LibraryStore::itemsMoved);
    // cloudAnswers() reads m_store, so it runs after follow(); it runs before resetRows() so that
    // rows read after the reset find the new store's answers.
    m_inCloud = cloudAnswers();
    resetRows();
}

QVariant LibraryItemListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LibraryItem &item = records()[index.row()];
    // Held by reference, so what a role works out below stays in the cache for the next request.
    LibraryItemCard &card = cacheOf(item);
    switch (role) {
    case IdRole:
        return item.id();
    case Qt::DisplayRole:
    case NameRole:
        return item.name();
    case SubtitleRole:
        if (!card.subtitle) {
            QStringList parts;
            // An item whose group is not found simply loses that part and shows size and date.
            if (view().groupLine && m_store) {
                for (const LibraryGroup &g : m_store->groups()) {
                    if (g.id() == item.groupId()) {
                        parts << g.name();
                        break;
                    }
                }
            }
            parts << formatFileSize(item.size()) << libraryDate(item.addedAt());
            card.subtitle = parts.join(QStringLiteral(" · "));
        }
        return *card.subtitle;
    case ExtRole:
        return item.ext();
    case SizeRole:
        return formatFileSize(item.size());
    case PathRole:
        if (!card.path) {
            try {
                card.path = m_store ? m_store->fileOf(item) : QString();
            } catch (const std::exception &) {
                card.path = QString();  // a stored name the store refuses shows as a broken file
            }
        }
        return *card.path;
    case OnDeviceRole:
        if (!card.onDevice) {
            // Going through PathRole fills card.path as well, which refreshCloud() later uses to
            // look at the file again.
            const QString path = data(index, PathRole).toString();
            card.onDevice = !path.isEmpty() && QFileInfo::exists(path);
        }
        return *card.onDevice;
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
            {OnDeviceRole, "onDevice"},   {DownloadingRole, "downloading"},
            {SizeRole, "sizeText"}};
}

QStringList LibraryItemListModel::ids() const
{
    QStringList out;
    out.reserve(records().size());
    for (const LibraryItem &r : records())
        out.append(r.id());
    return out;
}

bool LibraryItemListModel::matches(const LibraryItem &item, const QString &needle) const
{
    return item.name().toLower().contains(needle);
}

std::optional<LibraryItem> LibraryItemListModel::stored(const QString &id) const { return m_store->item(id); }

void LibraryItemListModel::onGroupsChanged()
{
    // Without the group line a subtitle holds no group name, so a renamed group leaves nothing
    // stale.
    if (!view().groupLine || records().isEmpty())
        return;
    for (LibraryItemCard &card : caches())
        card.subtitle.reset();
    Q_EMIT dataChanged(index(0), index(int(records().size()) - 1), {SubtitleRole});
}

void LibraryItemListModel::setExpanded(const QSet<QString> &ids) { setFlags(m_expanded, ids, ExpandedRole); }

void LibraryItemListModel::setChecked(const QSet<QString> &ids) { setFlags(m_checked, ids, CheckedRole); }

void LibraryItemListModel::setDownloading(const QSet<QString> &ids) { setFlags(m_downloading, ids, DownloadingRole); }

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
    // The whole store is asked, not just the listed rows, so an item that a later view brings in
    // already has its answer.
    for (const LibraryItem &i : m_store->items())
        if (m_cloudCheck(i))
            yes.insert(i.id());
    return yes;
}

void LibraryItemListModel::refreshCloud()
{
    setFlags(m_inCloud, cloudAnswers(), InCloudRole);
    // Files may have come or gone meanwhile (the store names a download, not a file moved away).
    for (auto it = caches().begin(); it != caches().end(); ++it) {
        LibraryItemCard &card = it.value();
        // No view has asked for this one yet; data() will look at the disk when one does.
        if (!card.onDevice)
            continue;
        const bool present = card.path && !card.path->isEmpty() && QFileInfo::exists(*card.path);
        const int row = rowOf(it.key());
        // exchange() stores the new answer and returns the old one, so a row is reported only on a
        // difference: true before and false now gives one dataChanged. A cached item that is not
        // listed has no row and just gets its card corrected.
        if (std::exchange(*card.onDevice, present) != present && row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {OnDeviceRole});
    }
}
