/*
 * Turns sheets, CSV rows and plain text into import groups that hold their phrases.
 * groupsFromWorkbook prepares each sheet and merges the results, groupsFromRows finds the header
 * and reads the columns below it, and groupsFromText reads "#" headings with the lines under them.
 * Both readers remember the current group path, so rows and lines that name no group join the last
 * one. GroupCollector gathers phrases by path and same-name number, in the order the paths first
 * occur.
 */
#include "data/table_import.h"

#include "data/csv_reader.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// The cap for one cell. Pictures and attachments stand in separate cells, so a row can yield up to
// 18 names; mergeImport applies the limit for the whole phrase.
constexpr int kMaxNames = 9;

constexpr int kMaxLevels = 3;

// The groups' key: the names of the path, and which of the same-named siblings each level is.
QString keyOf(const QStringList &path, const QList<int> &siblings)
{
    // A null character between the names keeps {"A", "B"} apart from a single group called "AB" or
    // "A/B". A missing sibling number reads as 0, so the lists {} and {0, 0} give the same key.
    QString key = path.join(QChar(0));
    for (qsizetype i = 0; i < path.size(); ++i)
        key += QChar(1) + QString::number(siblings.value(i));
    return key;
}

QString keyOf(const ImportGroup &group)
{
    QStringList path = group.parents;
    path.append(group.name);
    return keyOf(path, group.siblings);
}

// Groups in the order their path first occurs.
class GroupCollector {
public:
    // The path must hold at least one name, as its last one becomes the group's name.
    void add(const QStringList &path, const QList<int> &siblings, ImportPhrase phrase)
    {
        const QString key = keyOf(path, siblings);
        auto it = m_index.constFind(key);
        if (it == m_index.constEnd()) {
            it = m_index.insert(key, m_groups.size());
            // Trailing zeros say nothing, since a missing number means 0: {0, 1, 0} is kept as {0,
            // 1}, and {0, 0} as an empty list.
            QList<int> levels = siblings.mid(0, path.size());
            while (!levels.isEmpty() && levels.last() == 0)
                levels.removeLast();
            m_groups.append({path.last(), path.mid(0, path.size() - 1), {}, levels});
        }
        m_groups[*it].phrases.append(std::move(phrase));
    }
    // Moves the groups out, while the index still holds their old positions; call it last.
    QList<ImportGroup> take() { return std::move(m_groups); }

private:
    QHash<QString, qsizetype> m_index;
    QList<ImportGroup> m_groups;
};

// Tests for empty cells without trimming, so the row must have been trimmed before.
bool isBlank(const QStringList &cells)
{
    for (const QString &c : cells) {
        if (!c.isEmpty())
            return false;
    }
    return true;
}

}  // namespace

QString ImportVocabulary::plainHeader(const QString &text)
{
    // Drops one bracketed note at the end, in ASCII or full-width brackets: "Phrase (required)"
    // becomes "phrase". Brackets in the middle of a header stay.
    static const QRegularExpression note(QStringLiteral("\\s*[（(][^）)]*[）)]\\s*$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.remove(note);
    return out.trimmed().toLower();
}

ImportVocabulary ImportVocabulary::builtIn()
{
    // The words are compared with what plainHeader returns, so a new entry must be in lower case
    // and without a note at its end, or it will not match.
    ImportVocabulary v;
    for (const char *w : {"分组", "分类", "组", "group", "category", "一级分组", "二级分组", "三级分组", "一级", "二级",
                          "三级", "group 1", "group 2", "group 3", "level 1", "level 2", "level 3"})
        v.groupWords.insert(QString::fromUtf8(w));
    for (const char *w : {"常用语", "内容", "话术", "短语", "phrase", "content", "text"})
        v.phraseWords.insert(QString::fromUtf8(w));
    for (const char *w : {"同名分组序号", "same-name group number"})
        v.siblingWords.insert(QString::fromUtf8(w));
    v.fallbackGroup = QStringLiteral("Imported phrases");
    return v;
}

std::optional<int> headerLevels(const QStringList &cells, const ImportVocabulary &vocabulary)
{
    // Counts the leading group columns, and the count is then also the index of the phrase column.
    // "Group 1", "Group 2", "Phrase" gives 2; "Group", "Notes" is no header, because the column
    // after the groups must be a phrase word.
    int n = 0;
    while (n < 3 && n < cells.size() && vocabulary.groupWords.contains(ImportVocabulary::plainHeader(cells[n])))
        ++n;
    if (n == 0 || n >= cells.size())
        return std::nullopt;
    if (!vocabulary.phraseWords.contains(ImportVocabulary::plainHeader(cells[n])))
        return std::nullopt;
    return n;
}

QStringList importFileNames(const QString &text)
{
    // Covers ASCII and Chinese punctuation, the vertical bar and line breaks inside a cell.
    // "a.jpg; b.jpg,,c.jpg" gives three names, as empty pieces are passed over and do not count
    // towards the cap.
    static const QRegularExpression separators(QStringLiteral("[;；,，、|\\n\\r]"));
    QStringList names;
    for (const QString &piece : text.split(separators)) {
        const QString name = piece.trimmed();
        if (name.isEmpty())
            continue;
        names.append(name);
        if (names.size() == kMaxNames)
            break;
    }
    return names;
}

QString siblingCell(const QList<int> &siblings)
{
    bool any = false;
    QStringList parts;
    for (const int s : siblings) {
        // Numbers count from 0 in memory and from 1 in the sheet: {0, 1} is written as "1/2". A
        // list of zeros leaves the cell empty. siblingsOfCell is the reverse.
        any = any || s > 0;
        parts.append(QString::number(s + 1));
    }
    return any ? parts.join(QLatin1Char('/')) : QString();
}

QList<int> siblingsOfCell(const QString &cell)
{
    QList<int> out;
    const QStringList parts = cell.split(QLatin1Char('/'));
    if (cell.trimmed().isEmpty() || parts.size() > kMaxLevels)
        return {};
    for (const QString &part : parts) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        // One bad part voids the whole cell: "1/x" gives an empty list, not {0}, and callers then
        // read 0 for every level. A part of 0 is refused because it would become -1.
        if (!ok || n < 1)
            return {};
        out.append(n - 1);
    }
    return out;
}

// Columns follow from the number of group levels. With two levels, columns 0 and 1 are groups, 2
// is the phrase, 3 the pictures, 4 the attachments and 5 the same-name numbers. Without a header,
// one group level is assumed and reading starts at the first row.
QList<ImportGroup> groupsFromRows(const QList<QStringList> &rows, const ImportVocabulary &vocabulary,
                                  const std::optional<QString> &fallback, int *skippedRows)
{
    // Rows are trimmed one at a time as they are read, not copied whole.
    const auto trimmedRow = [&rows](qsizetype i) {
        QStringList cells;
        cells.reserve(rows[i].size());
        for (const QString &c : rows[i])
            cells.append(c.trimmed());
        return cells;
    };
    const auto cellAt = [](const QStringList &cells, qsizetype i) { return i < cells.size() ? cells[i] : QString(); };
    qsizetype headerRow = -1;
    int levels = 1;
    int nonBlank = 0;
    // Looks for the header among the first five rows that are not blank, so a title or a remark
    // may stand above it. Whatever stands above a header that is found is not imported.
    for (qsizetype i = 0; i < rows.size() && nonBlank < 5; ++i) {
        const QStringList cells = trimmedRow(i);
        if (isBlank(cells))
            continue;
        ++nonBlank;
        if (const auto n = headerLevels(cells, vocabulary)) {
            headerRow = i;
            levels = *n;
            break;
        }
    }
    // The backup sheet's same-name group column, when its header names it.
    const bool siblingColumn = headerRow >= 0
        && vocabulary.siblingWords.contains(ImportVocabulary::plainHeader(cellAt(rows[headerRow], levels + 3)));

    GroupCollector groups;
    QStringList current;
    QList<int> currentSiblings;
    const QString fallbackName = fallback.value_or(vocabulary.fallbackGroup);
    const auto add = [&](QStringList path, QList<int> siblings, const QString &content, const QString &pictures,
                         const QString &attachments) {
        // A row without text still counts as a phrase when it names a picture or an attachment.
        ImportPhrase phrase{content, importFileNames(pictures), importFileNames(attachments), {}};
        if (content.isEmpty() && phrase.images.isEmpty() && phrase.attachmentNames.isEmpty()) {
            if (skippedRows)
                ++*skippedRows;
            // Leaves the current group as it was, so blank group cells further down continue from
            // the last row that was taken.
            return;
        }
        // No group on this row and none before it. The fallback then becomes the current group for
        // the rows that follow.
        if (path.isEmpty()) {
            path = {fallbackName};
            siblings.clear();
        }
        current = path;
        currentSiblings = siblings;
        groups.add(path, siblings, std::move(phrase));
    };

    for (qsizetype i = headerRow + 1; i < rows.size(); ++i) {
        const QStringList cells = trimmedRow(i);
        if (isBlank(cells))
            continue;
        // Without a header, a lone cell is the phrase and not a group name. The empty path sends
        // it to the fallback group, even when an earlier row named another one.
        if (headerRow < 0 && cells.size() == 1) {
            add({}, {}, cells[0], {}, {});
            continue;
        }
        QStringList path;
        QList<int> siblings;
        qsizetype first = -1;
        for (int k = 0; k < levels; ++k) {
            if (!cellAt(cells, k).isEmpty()) {
                first = k;
                break;
            }
        }
        if (first < 0) {
            path = current;
            siblings = currentSiblings;
        } else {
            // Fills down the levels left of the first given cell and drops those to its right.
            // With three levels and the current path A, B, C, a row with a blank, D and a blank
            // gives A, D. When the current path is shorter than that, the levels close up: after A
            // alone, a name in the third column gives A, X.
            path = current.mid(0, first);
            siblings = currentSiblings.mid(0, first);
            const QList<int> given = siblingColumn ? siblingsOfCell(cellAt(cells, levels + 3)) : QList<int>();
            for (qsizetype k = first; k < levels && !cellAt(cells, k).isEmpty(); ++k) {
                path.append(cellAt(cells, k));
                // Gives 0 when the cell has no number for this level or could not be read.
                siblings.append(given.value(k));
            }
        }
        add(path, siblings, cellAt(cells, levels), cellAt(cells, levels + 1), cellAt(cells, levels + 2));
    }
    return groups.take();
}

QList<ImportGroup> groupsFromText(const QString &text, const ImportVocabulary &vocabulary, ReadBudget &budget)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    QStringView body(text);
    // Trimming would not remove a byte order mark, and a heading on the first line would then not
    // start with "#".
    if (body.startsWith(QChar(0xFEFF)))
        body = body.mid(1);
    GroupCollector groups;
    QStringList current;
    for (const QStringView raw : body.split(lineBreak)) {
        const QString line = raw.trimmed().toString();
        if (line.isEmpty())
            continue;
        // Headings count towards the budget like phrases; blank lines do not.
        budget.addRow();
        budget.addCell(line.size());
        if (line.startsWith(QLatin1Char('#'))) {
            int level = 0;
            // Stops at three levels, so a fourth "#" becomes part of the title.
            while (level < 3 && level < line.size() && line[level] == QLatin1Char('#'))
                ++level;
            const QString title = line.mid(level).trimmed();
            // A line of bare "#" signs neither opens a group nor closes the current one.
            if (title.isEmpty())
                continue;
            // Keeps the levels above the heading: with A, B, C current, "## D" gives A, D. A
            // heading that skips a level moves up, so "### D" directly under A also gives A, D.
            current = current.mid(0, level - 1);
            current.append(title);
            continue;
        }
        groups.add(current.isEmpty() ? QStringList{vocabulary.fallbackGroup} : current, {},
                   ImportPhrase{line, {}, {}, {}});
    }
    return groups.take();
}

bool isGuideSheet(const QString &name)
{
    static const QRegularExpression guide(
        QStringLiteral("^(使用说明|说明|导入说明|压缩教程|instructions?|read ?me|guide|zip guide)$"),
        QRegularExpression::CaseInsensitiveOption);
    // The whole trimmed name must match, so a sheet called "Guide 2" is still imported.
    return guide.match(name.trimmed()).hasMatch();
}

QList<ImportGroup> groupsFromWorkbook(const QList<WorkbookSheet> &sheets, const ImportVocabulary &vocabulary,
                                      int *skippedRows)
{
    static const QRegularExpression unnamed(QStringLiteral("^(sheet|工作表)\\s*\\d*$"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    QList<ImportGroup> kept;
    QHash<QString, qsizetype> index;
    for (const WorkbookSheet &sheet : sheets) {
        if (isGuideSheet(sheet.name))
            continue;
        const QString trimmed = sheet.name.trimmed();
        std::optional<QString> defaultGroup;
        // A name such as "Sheet1" says nothing about the content, so it gives no group and the
        // rows use the vocabulary's fallback.
        if (!trimmed.isEmpty() && !unnamed.match(trimmed).hasMatch())
            defaultGroup = trimmed;

        // Stays true while no row has two filled cells. The filled cell may stand in a different
        // column from row to row.
        bool singleColumn = true;
        for (const QStringList &row : sheet.rows) {
            int filled = 0;
            for (const QString &c : row) {
                if (!c.trimmed().isEmpty() && ++filled >= 2)
                    break;
            }
            if (filled >= 2) {
                singleColumn = false;
                break;
            }
        }
        QList<QStringList> rows;
        if (singleColumn) {
            // One used column, wherever it is: its cell is the phrase, the sheet names the group.
            for (const QStringList &row : sheet.rows) {
                for (const QString &c : row) {
                    if (!c.trimmed().isEmpty()) {
                        // Two cells keep groupsFromRows from taking its path for one-cell rows, so
                        // the sheet's name is read as the group column. For an unnamed sheet that
                        // cell is empty and the fallback group applies.
                        rows.append({defaultGroup.value_or(QString()), c});
                        break;
                    }
                }
            }
        } else {
            rows = sheet.rows;
        }

        // The counter is added to and not reset, so it sums the skipped rows of all sheets; the
        // caller sets its starting value.
        for (ImportGroup &group : groupsFromRows(rows, vocabulary, defaultGroup, skippedRows)) {
            const QString key = keyOf(group);
            const auto it = index.constFind(key);
            if (it == index.constEnd()) {
                index.insert(key, kept.size());
                kept.append(std::move(group));
            } else {
                ImportGroup &earlier = kept[*it];
                earlier.name = group.name;
                earlier.parents = group.parents;
                earlier.siblings = group.siblings;
                // A path met again on a later sheet adds its phrases behind the earlier ones, and
                // the group keeps the place where it first occurred.
                earlier.phrases.append(group.phrases);
            }
        }
    }
    return kept;
}

QList<ImportGroup> groupsFromTextFile(const QString &extension, const QString &text, const ImportVocabulary &vocabulary,
                                      ReadBudget &budget, int *skippedRows)
{
    // The comparison is case-sensitive, and any other extension is read as CSV. Plain text leaves
    // the skipped-row counter untouched.
    if (extension == QLatin1String("txt"))
        return groupsFromText(text, vocabulary, budget);
    return groupsFromRows(parseCsv(text, budget), vocabulary, std::nullopt, skippedRows);
}
