#pragma once

#include "platform/local_clipboard.h"
#include "widgets/keyed_list_model.h"

#include <QSet>

// The clipboard history's records as a list model, newest first. The screen hands in each newly
// loaded list; rows that stay keep their place and only new, gone or changed rows are announced.
class ClipboardRecordModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TextRole,        // as stored
        FoldedRole,      // line breaks with the white space around them made one blank
        FragmentsRole,   // links, e-mail addresses and phone numbers found in it
        ExpandedRole,    // shown in full
        CheckedRole,     // ticked in batch mode
        SelectableRole,  // listed when batch mode started (only those can be ticked)
    };
    Q_ENUM(Role)

    explicit ClipboardRecordModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRecords(QList<ClipboardRecord> records);
    const QList<ClipboardRecord> &records() const { return m_records; }
    QStringList ids() const;
    int rowOf(const QString &id) const { return m_index.value(id, -1); }

    void setExpanded(const QSet<QString> &ids);
    void setChecked(const QSet<QString> &ids);
    void setSelectable(const QSet<QString> &ids);

    // "a\n\n  b" → "a b".
    static QString fold(const QString &text);
    // The characters of the texts, in pieces a script each: for each script they are written in,
    // its letters alone, then its letters with the marks, digits, symbols and emoji that follow
    // them, each character once (text laid out finds its fonts once for each script and type
    // size; these pieces find the same ones, a script at a time). Scripts in the order they first
    // appear.
    static QStringList scriptSamples(const QStringList &texts);
    // scriptSamples() of the first `rows` records as the cards show them (folded).
    Q_INVOKABLE QStringList firstScriptSamples(int rows) const;

Q_SIGNALS:
    void countChanged();

private:
    void reindex();

    QList<ClipboardRecord> m_records;
    QHash<QString, int> m_index;
    QSet<QString> m_expanded;
    QSet<QString> m_checked;
    QSet<QString> m_selectable;
};
