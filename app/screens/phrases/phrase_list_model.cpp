#include "screens/phrases/phrase_list_model.h"

#include "data/phrase_store.h"

#include <QRegularExpression>

PhraseListModel::PhraseListModel(PhraseStore *store, QObject *parent) : KeyedListModel(parent), m_store(store)
{
    if (store) {
        connect(store, &PhraseRepository::phrasesRemoved, this, &PhraseListModel::onRemoved);
        connect(store, &PhraseRepository::phrasesUpdated, this, &PhraseListModel::onUpdated);
        connect(store, &PhraseRepository::phrasesInserted, this, &PhraseListModel::refresh);
        connect(store, &PhraseRepository::phrasesMoved, this, &PhraseListModel::refresh);
        connect(store, &PhraseRepository::replaced, this, &PhraseListModel::refresh);
        connect(store, &PhraseRepository::groupsChanged, this, &PhraseListModel::onGroupsChanged);
    }
    connect(this, &QAbstractItemModel::rowsInserted, this, &PhraseListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &PhraseListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &PhraseListModel::countChanged);
}

int PhraseListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant PhraseListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    const Phrase &p = row.phrase;
    switch (role) {
    case IdRole:
        return p.id();
    case Qt::DisplayRole:
    case ContentRole:
        return p.content();
    case FlatRole:
        if (!row.flat)
            row.flat = flattened(p.content());
        return *row.flat;
    case ExpandedRole:
        return m_expanded.contains(p.id());
    case ImagesRole:
        return p.images();
    case ImagePathsRole:
        if (!row.paths) {
            QStringList paths;
            for (const QString &name : p.images()) {
                try {
                    paths.append(m_store ? m_store->imageFile(name) : QString());
                } catch (const std::exception &) {
                    paths.append(QString());  // a name the store refuses shows as a broken picture
                }
            }
            row.paths = paths;
        }
        return *row.paths;
    case GroupLabelRole:
        return m_view.groupLine ? groupLabel(p.groupId()) : QString();
    case CheckedRole:
        return m_checked.contains(p.id());
    default:
        return {};
    }
}

QHash<int, QByteArray> PhraseListModel::roleNames() const
{
    return {{IdRole, "phraseId"},           {ContentRole, "content"}, {FlatRole, "flat"},
            {ExpandedRole, "expanded"},     {ImagesRole, "images"},   {ImagePathsRole, "imagePaths"},
            {GroupLabelRole, "groupLabel"}, {CheckedRole, "checked"}};
}

QString PhraseListModel::flattened(const QString &content)
{
    static const QRegularExpression breaks(QStringLiteral("\\s*\\n+\\s*"));
    if (!content.contains(QLatin1Char('\n')))
        return content;
    QString text = content;
    return text.replace(breaks, QStringLiteral(" "));
}

void PhraseListModel::setView(View view)
{
    const bool sameScope = view.groupId == m_view.groupId && view.allGroups == m_view.allGroups
        && view.groupLine == m_view.groupLine && view.only == m_view.only;
    m_view = std::move(view);
    m_needle = m_view.query.trimmed().toLower();
    QList<Row> rows = rowsFor(m_view);
    if (sameScope) {
        // Typing in the search field: the tiles that stay keep their items.
        spliceRows(m_rows, std::move(rows), [](const Row &a, const Row &b) { return a.phrase == b.phrase; });
        return;
    }
    m_labels.clear();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void PhraseListModel::updateView(View view)
{
    m_view = std::move(view);
    m_needle = m_view.query.trimmed().toLower();
    m_labels.clear();
    refresh();
}

QList<Phrase> PhraseListModel::phrases() const
{
    QList<Phrase> out;
    out.reserve(m_rows.size());
    for (const Row &r : m_rows)
        out.append(r.phrase);
    return out;
}

int PhraseListModel::rowOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].phrase.id() == id)
            return int(i);
    }
    return -1;
}

QList<PhraseListModel::Row> PhraseListModel::rowsFor(const View &view) const
{
    if (!m_store || !view.groupId)
        return {};
    const QList<Phrase> found = m_store->search(view.allGroups ? std::nullopt : view.groupId, view.query);
    QList<Row> rows;
    rows.reserve(found.size());
    for (const Phrase &p : found) {
        if (!view.only || view.only->contains(p.id()))
            rows.append(Row{p, {}, {}});
    }
    return rows;
}

bool PhraseListModel::shows(const Phrase &phrase) const
{
    if (!m_view.groupId)
        return false;
    if (!m_view.allGroups && phrase.groupId() != *m_view.groupId)
        return false;
    if (m_view.only && !m_view.only->contains(phrase.id()))
        return false;
    return m_needle.isEmpty() || phrase.lowerContent().contains(m_needle);
}

void PhraseListModel::refresh()
{
    syncRows(
        m_rows, rowsFor(m_view), [](const Row &r) -> const QString & { return r.phrase.id(); },
        [](const Row &a, const Row &b) { return a.phrase == b.phrase; });
}

void PhraseListModel::onRemoved(const QStringList &ids)
{
    const QSet<QString> gone(ids.begin(), ids.end());
    QList<Row> next;
    next.reserve(m_rows.size());
    for (const Row &r : std::as_const(m_rows)) {
        if (!gone.contains(r.phrase.id()))
            next.append(r);
    }
    if (next.size() == m_rows.size())
        return;
    syncRows(
        m_rows, std::move(next), [](const Row &r) -> const QString & { return r.phrase.id(); },
        [](const Row &, const Row &) { return true; });
}

void PhraseListModel::onUpdated(const QStringList &ids)
{
    if (!m_store)
        return;
    // A phrase that keeps its group and its place in the list changes in its row; anything else
    // (it comes into or leaves the list, or moves) is worked out against a new search.
    for (const QString &id : ids) {
        const std::optional<Phrase> now = m_store->phraseById(id);
        const int row = rowOf(id);
        const bool listed = row >= 0;
        if (!now || listed != shows(*now) || (listed && m_rows[row].phrase.groupId() != now->groupId())) {
            refresh();
            return;
        }
        if (listed) {
            m_rows[row] = Row{*now, {}, {}};
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
}

void PhraseListModel::onGroupsChanged()
{
    m_labels.clear();
    if (m_view.groupLine && !m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {GroupLabelRole});
}

QString PhraseListModel::groupLabel(const QString &groupId) const
{
    const auto cached = m_labels.constFind(groupId);
    if (cached != m_labels.constEnd())
        return *cached;
    QString label;
    if (m_store) {
        if (const std::optional<PhraseGroup> g = m_store->groupById(groupId))
            label = m_store->groupLabel(*g);
    }
    m_labels.insert(groupId, label);
    return label;
}

void PhraseListModel::setExpanded(const QSet<QString> &ids)
{
    const QSet<QString> before = std::exchange(m_expanded, ids);
    rowsChanged(before, m_expanded, ExpandedRole);
}

void PhraseListModel::setChecked(const QSet<QString> &ids)
{
    const QSet<QString> before = std::exchange(m_checked, ids);
    rowsChanged(before, m_checked, CheckedRole);
}

void PhraseListModel::rowsChanged(const QSet<QString> &before, const QSet<QString> &after, int role)
{
    QSet<QString> changed = before;
    changed.unite(after);
    changed.subtract(QSet<QString>(before).intersect(after));
    if (changed.isEmpty() || m_rows.isEmpty())
        return;
    if (changed.size() > 32) {
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {role});
        return;
    }
    for (const QString &id : std::as_const(changed)) {
        const int row = rowOf(id);
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {role});
    }
}
