#pragma once

#include "data/library_records.h"
#include "data/library_store.h"
#include "screens/store_list_model.h"

#include <QSet>

#include <functional>
#include <optional>

class LibraryStore;

// What a card shows that is worked out when a view first asks for it.
struct LibraryItemCard {
    std::optional<QString> subtitle;
    std::optional<QString> path;
    std::optional<bool> onDevice;
};

// The items a library screen lists, as a list model. The screen sets what it shows (setView);
// afterwards the rows follow the store's signals row by row. File paths come from the store's
// checked lookup. Whether an item has a cloud copy is asked of the sync engine (setCloudCheck) for
// every item of the library at once, when the engine's state changes (refreshCloud), and kept:
// rows only look their item up.
//
// moc and the QML type description see KeyedListModel, the QObject class whose meta-object the
// template (which has none of its own) passes on.
#ifdef Q_MOC_RUN
class LibraryItemListModel : public KeyedListModel {
#else
class LibraryItemListModel : public StoreListModel<LibraryStore, LibraryItem, LibraryItemCard> {
#endif
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,         // the display name
        SubtitleRole,     // "group · size · date" (the group only on a list that shows it)
        ExtRole,          // the name's extension, lower case
        PathRole,         // the stored file ("" for a stored name the store refuses)
        IconRole,         // the file kind's glyph (an icon name)
        IconColorRole,    // and its colour
        CheckedRole,      // ticked in batch mode
        ExpandedRole,     // the card's action bar is open
        InCloudRole,      // the item has a copy in the cloud
        OnDeviceRole,     // its file is on this device
        DownloadingRole,  // an action waits for its file to be downloaded
        SizeRole,         // the file's size as text ("1.2 MB")
    };
    Q_ENUM(Role)

    explicit LibraryItemListModel(QObject *parent = nullptr);

    // The store whose items are listed (it may come after the model); the rows follow it.
    void setStore(LibraryStore *store);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The items listed, in order.
    QList<LibraryItem> items() const { return records(); }
    QStringList ids() const;

    void setExpanded(const QSet<QString> &ids);
    void setChecked(const QSet<QString> &ids);
    void setDownloading(const QSet<QString> &ids);

    // Answers whether an item has a cloud copy (none: no item has one).
    using CloudCheck = std::function<bool(const LibraryItem &)>;
    void setCloudCheck(CloudCheck check);
    // Asks the check again for every item of the library; rows whose answer changed say so. A
    // file that appeared or went since is looked at again too.
    void refreshCloud();
    bool inCloud(const QString &id) const { return m_inCloud.contains(id); }

Q_SIGNALS:
    void countChanged();

private:
    bool matches(const LibraryItem &item, const QString &needle) const override;
    std::optional<LibraryItem> stored(const QString &id) const override;
    void onGroupsChanged() override;
    QSet<QString> cloudAnswers() const;

    QSet<QString> m_expanded;
    QSet<QString> m_checked;
    QSet<QString> m_downloading;
    CloudCheck m_cloudCheck;
    QSet<QString> m_inCloud;  // the items the check answered yes for at the last refresh
};
