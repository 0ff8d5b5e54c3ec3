#pragma once

#include "models/phrase.h"
#include "widgets/keyed_list_model.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <optional>

class PhraseStore;

// The phrases the Phrases tab lists, as a list model. The tab sets what it shows (setView): one
// search per change of group, query or mode. Afterwards the rows follow the store's signals row by
// row. Picture paths come from the store's checked lookup.
class PhraseListModel : public KeyedListModel {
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
        GroupLabelRole,  // the group's path, on search results only
        CheckedRole,     // ticked in batch mode
    };
    Q_ENUM(Role)

    // What the list shows.
    struct View {
        std::optional<QString> groupId;     // nothing: an empty list
        QString query;                      // matched against every group unless batch is set
        bool allGroups = false;             // search every group (a search outside batch mode)
        bool groupLine = false;             // rows carry their group's path
        std::optional<QSet<QString>> only;  // batch mode: only these ids
    };

    explicit PhraseListModel(PhraseStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows another view: one search. Another query over the same phrases keeps the rows the new
    // list starts and ends with; any other change resets the rows.
    void setView(View view);
    // The same, changing the rows one by one (for a view that differs a little).
    void updateView(View view);
    const View &view() const { return m_view; }
    // The phrases listed, in order.
    QList<Phrase> phrases() const;
    int rowOf(const QString &id) const;

    // The expanded tiles and the ticked rows, which the rows show.
    void setExpanded(const QSet<QString> &ids);
    void setChecked(const QSet<QString> &ids);

    // The flattened text of a tile: runs of white space holding a line break become one space.
    static QString flattened(const QString &content);

Q_SIGNALS:
    // The number of rows changed (after any insertion, removal or reset).
    void countChanged();

private:
    struct Row {
        Phrase phrase;
        // Filled when a view first asks.
        mutable std::optional<QString> flat;
        mutable std::optional<QStringList> paths;
    };

    QList<Row> rowsFor(const View &view) const;
    bool shows(const Phrase &phrase) const;
    void refresh();
    void onRemoved(const QStringList &ids);
    void onUpdated(const QStringList &ids);
    void onGroupsChanged();
    QString groupLabel(const QString &groupId) const;
    void rowsChanged(const QSet<QString> &before, const QSet<QString> &after, int role);

    QPointer<PhraseStore> m_store;
    View m_view;
    QString m_needle;  // the query as matched
    QList<Row> m_rows;
    QSet<QString> m_expanded;
    QSet<QString> m_checked;
    mutable QHash<QString, QString> m_labels;
};
