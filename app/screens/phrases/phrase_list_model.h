#pragma once

#include "models/phrase.h"
#include "screens/store_list_model.h"

#include <QHash>
#include <QSet>

#include <optional>

class PhraseStore;

// What a tile shows that is worked out when a view first asks for it.
struct PhraseTile {
    std::optional<QString> flat;
    std::optional<QStringList> paths;
};

// The phrases the Phrases tab lists, as a list model. The tab sets what it shows (setView): one
// search per change of group, query or mode. Afterwards the rows follow the store's signals row by
// row. Picture paths come from the store's checked lookup.
//
// moc and the QML type description see KeyedListModel, the QObject class whose meta-object the
// template (which has none of its own) passes on.
#ifdef Q_MOC_RUN
class PhraseListModel : public KeyedListModel {
#else
class PhraseListModel : public StoreListModel<PhraseStore, Phrase, PhraseTile> {
#endif
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ContentRole,   // the text as entered
        FlatRole,      // the text as a collapsed tile shows it
        ExpandedRole,  // the tile shows its whole text and its actions
        ImagesRole,    // stored picture names, in order
        // Their files, through the store's checked lookup, in the same order: "" (the
        // broken-picture tile) for a name that climbs out of the picture folder or names a link,
        // FIFO or folder.
        ImagePathsRole,
        GroupLabelRole,   // the group's path, on search results only
        CheckedRole,      // ticked in batch mode
        AttachmentsRole,  // the attachments' titles, in order
    };
    Q_ENUM(Role)

    explicit PhraseListModel(PhraseStore *store, QObject *parent = nullptr);

    // Lists the phrases of another store (none: no rows) from now on, in the same view.
    void setStore(PhraseStore *store);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows another view, like setView, changing the rows one by one (for a view that differs a
    // little).
    void updateView(View view);
    // The phrases listed, in order.
    QList<Phrase> phrases() const { return records(); }

    // The expanded tiles and the ticked rows, which the rows show.
    void setExpanded(const QSet<QString> &ids);
    void setChecked(const QSet<QString> &ids);

    // The flattened text of a tile: runs of white space holding a line break become one space.
    static QString flattened(const QString &content);

Q_SIGNALS:
    // The number of rows changed (after any insertion, removal or reset).
    void countChanged();

private:
    bool matches(const Phrase &phrase, const QString &needle) const override;
    std::optional<Phrase> stored(const QString &id) const override;
    void onGroupsChanged() override;
    void scopeChanged() override;
    QString groupLabel(const QString &groupId) const;

    QSet<QString> m_expanded;
    QSet<QString> m_checked;
    mutable QHash<QString, QString> m_labels;
};
