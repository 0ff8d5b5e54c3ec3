#pragma once

#include "data/library_records.h"
#include "data/library_store.h"
#include "widgets/keyed_list_model.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class LibraryStore;

// The items a library screen lists, as a list model. The screen sets what it shows (setView);
// afterwards the rows follow the store's signals row by row. File paths come from the store's
// checked lookup. Whether an item has a cloud copy is asked of the sync engine (setCloudCheck) for
// every item of the library at once, when the engine's state changes (refreshCloud), and kept:
// rows only look their item up.
class LibraryItemListModel : public KeyedListModel {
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
    };
    Q_ENUM(Role)

    // What the list shows.
    struct View {
        std::optional<QString> groupId;     // nothing: an empty list
        QString query;                      // matched against every group when allGroups is set
        bool allGroups = false;             // a search
        bool groupLine = false;             // rows name their group
        std::optional<QSet<QString>> only;  // batch mode: only these ids
    };

    explicit LibraryItemListModel(QObject *parent = nullptr);

    // The store whose items are listed (it may come after the model); the rows follow it.
    void setStore(LibraryStore *store);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows another view. Another query over the same scope keeps the rows the new list starts
    // and ends with; any other change resets the rows.
    void setView(View view);
    const View &view() const { return m_view; }
    QList<LibraryItem> items() const;
    QStringList ids() const;
    int rowOf(const QString &id) const;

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
    struct Row {
        LibraryItem item;
        mutable std::optional<QString> subtitle;
        mutable std::optional<QString> path;
        mutable std::optional<bool> onDevice;
    };

    QList<Row> rowsFor(const View &view) const;
    QSet<QString> cloudAnswers() const;
    bool shows(const LibraryItem &item) const;
    void refresh();
    void onRemoved(const QStringList &ids);
    void onUpdated(const QStringList &ids);
    void onGroupsChanged();
    void reindex();

    QPointer<LibraryStore> m_store;
    View m_view;
    QString m_needle;
    QList<Row> m_rows;
    QHash<QString, int> m_index;  // id -> row
    QSet<QString> m_expanded;
    QSet<QString> m_checked;
    QSet<QString> m_downloading;
    CloudCheck m_cloudCheck;
    QSet<QString> m_inCloud;  // the items the check answered yes for at the last refresh
};
