/*
 * Turns stored phrases into list rows and answers a view's questions about them role by role. The
 * base model holds the records and the view; the code here adds what is particular to phrases:
 * which store signals to follow, how a phrase matches a search, and how each role's value is
 * found. Values that take work are kept after the first request, the flattened text and picture
 * paths with the row's tile and the group labels in a map by group id. That map is emptied
 * whenever the groups, the scope or the view change.
 */
#include "screens/phrases/phrase_list_model.h"

#include "data/phrase_store.h"

#include <QRegularExpression>

PhraseListModel::PhraseListModel(PhraseStore *store, QObject *parent) : StoreListModel(parent)
{
    setStore(store);
    // Connected after the first setStore, so filling the model during construction announces no
    // count change.
    connect(this, &QAbstractItemModel::rowsInserted, this, &PhraseListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &PhraseListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &PhraseListModel::countChanged);
}

void PhraseListModel::setStore(PhraseStore *store)
{
    if (m_store == store)
        return;
    follow(store, &PhraseRepository::phrasesRemoved, &PhraseRepository::phrasesInserted,
           &PhraseRepository::phrasesUpdated, &PhraseRepository::phrasesMoved);
    resetRows();
}

QVariant PhraseListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Phrase &p = records()[index.row()];
    switch (role) {
    case IdRole:
        return p.id();
    case Qt::DisplayRole:
    case ContentRole:
        return p.content();
    case FlatRole: {
        PhraseTile &tile = cacheOf(p);
        // The optional tells "not worked out yet" from a result that happens to be empty, so an
        // empty text is not flattened again.
        if (!tile.flat)
            tile.flat = flattened(p.content());
        return *tile.flat;
    }
    case ExpandedRole:
        return m_expanded.contains(p.id());
    case ImagesRole:
        return p.images();
    case ImagePathsRole: {
        PhraseTile &tile = cacheOf(p);
        if (!tile.paths) {
            QStringList paths;
            for (const QString &name : p.images()) {
                // Caught for each name, so the paths keep the positions of ImagesRole: for names
                // a, b, c with b refused, the list holds a's file, an empty string and c's file.
                try {
                    paths.append(m_store ? m_store->imageFile(name) : QString());
                } catch (const std::exception &) {
                    paths.append(QString());  // a name the store refuses shows as a broken picture
                }
            }
            tile.paths = paths;
        }
        return *tile.paths;
    }
    case GroupLabelRole:
        return view().groupLine ? groupLabel(p.groupId()) : QString();
    case CheckedRole:
        return m_checked.contains(p.id());
    case AttachmentsRole: {
        QStringList titles;
        for (const PhraseAttachment &a : p.attachments())
            titles.append(a.title());
        return titles;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> PhraseListModel::roleNames() const
{
    return {{IdRole, "phraseId"},           {ContentRole, "content"}, {FlatRole, "flat"},
            {ExpandedRole, "expanded"},     {ImagesRole, "images"},   {ImagePathsRole, "imagePaths"},
            {GroupLabelRole, "groupLabel"}, {CheckedRole, "checked"}, {AttachmentsRole, "attachments"}};
}

QString PhraseListModel::flattened(const QString &content)
{
    // White space on both sides of the break goes too: "one  \n\n  two" becomes "one two". Spaces
    // away from a break stay as they are.
    static const QRegularExpression breaks(QStringLiteral("\\s*\\n+\\s*"));
    if (!content.contains(QLatin1Char('\n')))
        return content;
    QString text = content;
    return text.replace(breaks, QStringLiteral(" "));
}

void PhraseListModel::updateView(View view)
{
    takeView(std::move(view));
    m_labels.clear();
    refresh();
}

bool PhraseListModel::matches(const Phrase &phrase, const QString &needle) const
{
    // The needle must already be in lower case, since it is compared with the lowered text; an
    // empty needle matches every phrase.
    return phrase.lowerContent().contains(needle);
}

std::optional<Phrase> PhraseListModel::stored(const QString &id) const
{
    return m_store ? m_store->phraseById(id) : std::nullopt;
}

void PhraseListModel::scopeChanged() { m_labels.clear(); }

void PhraseListModel::onGroupsChanged()
{
    m_labels.clear();
    // Without the test for rows, the last index would be index(-1), which is invalid.
    if (view().groupLine && !records().isEmpty())
        Q_EMIT dataChanged(index(0), index(int(records().size()) - 1), {GroupLabelRole});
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
    // An unknown group is remembered with an empty label as well, until the map is next emptied.
    m_labels.insert(groupId, label);
    return label;
}

void PhraseListModel::setExpanded(const QSet<QString> &ids) { setFlags(m_expanded, ids, ExpandedRole); }

void PhraseListModel::setChecked(const QSet<QString> &ids) { setFlags(m_checked, ids, CheckedRole); }
