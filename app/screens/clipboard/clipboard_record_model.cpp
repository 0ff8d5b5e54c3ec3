#include "screens/clipboard/clipboard_record_model.h"

#include <QRegularExpression>

ClipboardRecordModel::ClipboardRecordModel(QObject *parent) : KeyedListModel(parent)
{
    connect(this, &QAbstractItemModel::rowsInserted, this, &ClipboardRecordModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ClipboardRecordModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &ClipboardRecordModel::countChanged);
}

int ClipboardRecordModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QString ClipboardRecordModel::fold(const QString &text)
{
    static const QRegularExpression kBreaks(QStringLiteral("\\s*\\n+\\s*"));
    return QString(text).replace(kBreaks, QStringLiteral(" "));
}

QVariant ClipboardRecordModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ClipboardRecord &r = m_records[index.row()];
    switch (role) {
    case IdRole:
        return r.id;
    case Qt::DisplayRole:
    case TextRole:
        return r.text;
    case FoldedRole:
        return fold(r.text);
    case FragmentsRole:
        return r.fragments;
    case ExpandedRole:
        return m_expanded.contains(r.id);
    case CheckedRole:
        return m_checked.contains(r.id);
    case SelectableRole:
        return m_selectable.contains(r.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> ClipboardRecordModel::roleNames() const
{
    return {{IdRole, "recordId"},          {TextRole, "text"},         {FoldedRole, "folded"},
            {FragmentsRole, "fragments"},  {ExpandedRole, "expanded"}, {CheckedRole, "checked"},
            {SelectableRole, "selectable"}};
}

void ClipboardRecordModel::setRecords(QList<ClipboardRecord> records)
{
    syncRows(
        m_records, std::move(records), [](const ClipboardRecord &r) -> const QString & { return r.id; },
        [](const ClipboardRecord &a, const ClipboardRecord &b) {
            return a.text == b.text && a.fragments == b.fragments;
        });
    reindex();
}

QStringList ClipboardRecordModel::ids() const
{
    QStringList out;
    out.reserve(m_records.size());
    for (const ClipboardRecord &r : m_records)
        out << r.id;
    return out;
}

void ClipboardRecordModel::reindex()
{
    m_index.clear();
    m_index.reserve(m_records.size());
    for (qsizetype i = 0; i < m_records.size(); ++i)
        m_index.insert(m_records[i].id, int(i));
}

void ClipboardRecordModel::setExpanded(const QSet<QString> &ids)
{
    const QSet<QString> before = std::exchange(m_expanded, ids);
    flagRowsChanged(before, m_expanded, ExpandedRole, [this](const QString &id) { return rowOf(id); });
}

void ClipboardRecordModel::setChecked(const QSet<QString> &ids)
{
    const QSet<QString> before = std::exchange(m_checked, ids);
    flagRowsChanged(before, m_checked, CheckedRole, [this](const QString &id) { return rowOf(id); });
}

void ClipboardRecordModel::setSelectable(const QSet<QString> &ids)
{
    const QSet<QString> before = std::exchange(m_selectable, ids);
    flagRowsChanged(before, m_selectable, SelectableRole, [this](const QString &id) { return rowOf(id); });
}
