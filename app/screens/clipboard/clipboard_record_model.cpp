/*
 * Serves clipboard records as a flat list and keeps the expanded, checked and selectable flags as
 * sets of ids beside them. setRecords() syncs the rows and then rebuilds the map from id to row,
 * while the flag setters swap a set and report the rows whose flag differs. Apart from the list
 * role, it can reduce the first texts to short samples, grouped by writing system, that hold each
 * character once.
 */
#include "screens/clipboard/clipboard_record_model.h"

#include <QChar>
#include <QRegularExpression>

#include <optional>

ClipboardRecordModel::ClipboardRecordModel(QObject *parent) : KeyedListModel(parent)
{
    // Inserting, removing and resetting can change the number of rows; moves and data changes
    // can't, so they are not connected.
    connect(this, &QAbstractItemModel::rowsInserted, this, &ClipboardRecordModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ClipboardRecordModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &ClipboardRecordModel::countChanged);
}

int ClipboardRecordModel::rowCount(const QModelIndex &parent) const
{
    // Records have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_records.size());
}

QString ClipboardRecordModel::fold(const QString &text)
{
    // A run of line breaks with the white space around it becomes one space, so "a  \n\n  b" gives
    // "a b". Spaces inside a line are kept as they are, and a break at the very start or end
    // leaves one space there.
    static const QRegularExpression kBreaks(QStringLiteral("\\s*\\n+\\s*"));
    return QString(text).replace(kBreaks, QStringLiteral(" "));
}

// Files each character under a script, in the order the scripts first appear. For the single text
// "1a!" the 1 waits until the Latin a arrives, then the ! follows it: the letters are "a", the
// pieces "1a!", and the result is "a", "1a!".
QStringList ClipboardRecordModel::scriptSamples(const QStringList &texts)
{
    // As a text layout splits a text: marks, spaces, digits, symbols and emoji (common to all
    // scripts) go with the letters before them, or with the first letters after them at the start.
    QList<QChar::Script> scripts;
    QStringList letters;
    QStringList pieces;
    QList<QSet<char32_t>> seen;
    // The four lists run in parallel, with one index for one script, so a new script must be
    // appended to all of them. Repeats are dropped per script, so an exclamation mark may occur
    // both with Latin and with Cyrillic letters.
    const auto add = [&](QChar::Script script, char32_t c) {
        qsizetype at = scripts.indexOf(script);
        if (at < 0) {
            at = scripts.size();
            scripts << script;
            letters << QString();
            pieces << QString();
            seen << QSet<char32_t>();
        }
        if (!seen[at].contains(c)) {
            seen[at].insert(c);
            pieces[at] += QString::fromUcs4(&c, 1);
            // Marks and digits filed under a script fail this test and go into the pieces alone.
            // The common group never gets letters, so it is put out once.
            if (QChar::script(c) == script && script != QChar::Script_Common)
                letters[at] += QString::fromUcs4(&c, 1);
        }
    };
    for (const QString &text : texts) {
        // Both start afresh for each text, so marks at the start of one text don't join the last
        // script of the text before.
        std::optional<QChar::Script> current;
        QList<char32_t> leading;
        // Whole code points are needed here: in UTF-16 an emoji may be two halves, and neither has
        // a meaning alone.
        for (const char32_t c : text.toUcs4()) {
            const QChar::Script script = QChar::script(c);
            if (script == QChar::Script_Common || script == QChar::Script_Inherited) {
                if (current)
                    add(*current, c);
                else
                    leading << c;
                continue;
            }
            // True only at the first letter of a text, so the characters held back are added once
            // and ahead of that letter.
            if (!current) {
                for (const char32_t l : std::as_const(leading))
                    add(script, l);
            }
            current = script;
            add(script, c);
        }
        // A text with no letters at all.
        if (!current) {
            for (const char32_t l : std::as_const(leading))
                add(QChar::Script_Common, l);
        }
    }
    // Each script's letters alone first: they find the script's own fonts, the rest (emoji above
    // all) then has fewer fonts left to ask.
    QStringList out;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // A script with nothing but letters has equal strings, and "abc" is then put out once, not
        // twice.
        if (!letters[i].isEmpty() && letters[i] != pieces[i])
            out << letters[i];
        out << pieces[i];
    }
    return out;
}

QStringList ClipboardRecordModel::firstScriptSamples(int rows) const
{
    QStringList texts;
    // A count above the number of records takes them all; zero or less takes none.
    for (qsizetype i = 0; i < std::min<qsizetype>(rows, m_records.size()); ++i)
        texts << fold(m_records[i].text);
    return scriptSamples(texts);
}

QVariant ClipboardRecordModel::data(const QModelIndex &index, int role) const
{
    // Stops an index that is invalid, out of range or from another model before its row is used on
    // the list.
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
        // The three flags are looked up by id, so they stay with their record when its row
        // changes.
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
            // Only these two fields decide whether a record counts as changed; a difference in
            // another field alone does not.
            return a.text == b.text && a.fragments == b.fragments;
        });
    // Must follow the sync: rows may have moved, and the old map would give the wrong places.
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
    // Cleared first so that ids of removed records don't linger. Should an id occur twice, the
    // later row wins.
    m_index.clear();
    m_index.reserve(m_records.size());
    for (qsizetype i = 0; i < m_records.size(); ++i)
        m_index.insert(m_records[i].id, int(i));
}

void ClipboardRecordModel::setExpanded(const QSet<QString> &ids)
{
    // The new set is in place before the change is reported, so a view that reads data() in answer
    // gets the new value. Going from a, b to b, c, the flag differs for a and c but not for b.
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
