#include "data/table_import.h"

#include "data/csv_reader.h"

#include <QHash>
#include <QRegularExpression>

namespace {

constexpr int kMaxNames = 9;

// Groups in the order their path first occurs.
class GroupCollector {
public:
    void add(const QStringList &path, ImportPhrase phrase)
    {
        const QString key = path.join(QChar(0));
        auto it = m_index.constFind(key);
        if (it == m_index.constEnd()) {
            it = m_index.insert(key, m_groups.size());
            m_groups.append({path.last(), path.mid(0, path.size() - 1), {}});
        }
        m_groups[*it].phrases.append(std::move(phrase));
    }
    QList<ImportGroup> take() { return std::move(m_groups); }

private:
    QHash<QString, qsizetype> m_index;
    QList<ImportGroup> m_groups;
};

QString keyOf(const ImportGroup &group)
{
    QStringList path = group.parents;
    path.append(group.name);
    return path.join(QChar(0));
}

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
    static const QRegularExpression note(QStringLiteral("\\s*[（(][^）)]*[）)]\\s*$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.remove(note);
    return out.trimmed().toLower();
}

ImportVocabulary ImportVocabulary::builtIn()
{
    ImportVocabulary v;
    for (const char *w : {"分组", "分类", "组", "group", "category", "一级分组", "二级分组", "三级分组", "一级", "二级",
                          "三级", "group 1", "group 2", "group 3", "level 1", "level 2", "level 3"})
        v.groupWords.insert(QString::fromUtf8(w));
    for (const char *w : {"常用语", "内容", "话术", "短语", "phrase", "content", "text"})
        v.phraseWords.insert(QString::fromUtf8(w));
    v.fallbackGroup = QStringLiteral("Imported phrases");
    return v;
}

std::optional<int> headerLevels(const QStringList &cells, const ImportVocabulary &vocabulary)
{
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

QList<ImportGroup> groupsFromRows(const QList<QStringList> &rawRows, const ImportVocabulary &vocabulary,
                                  const std::optional<QString> &fallback)
{
    QList<QStringList> rows;
    rows.reserve(rawRows.size());
    for (const QStringList &raw : rawRows) {
        QStringList cells;
        cells.reserve(raw.size());
        for (const QString &c : raw)
            cells.append(c.trimmed());
        rows.append(std::move(cells));
    }

    qsizetype headerRow = -1;
    int levels = 1;
    int nonBlank = 0;
    for (qsizetype i = 0; i < rows.size() && nonBlank < 5; ++i) {
        if (isBlank(rows[i]))
            continue;
        ++nonBlank;
        if (const auto n = headerLevels(rows[i], vocabulary)) {
            headerRow = i;
            levels = *n;
            break;
        }
    }

    GroupCollector groups;
    QStringList current;
    const QString fallbackName = fallback.value_or(vocabulary.fallbackGroup);
    const auto add = [&](QStringList path, const QString &content, const QString &pictures,
                         const QString &attachments) {
        if (content.isEmpty())
            return;
        if (path.isEmpty())
            path = {fallbackName};
        current = path;
        groups.add(path, ImportPhrase{content, importFileNames(pictures), importFileNames(attachments), {}});
    };
    const auto cellAt = [](const QStringList &cells, qsizetype i) { return i < cells.size() ? cells[i] : QString(); };

    for (qsizetype i = headerRow + 1; i < rows.size(); ++i) {
        const QStringList &cells = rows[i];
        if (isBlank(cells))
            continue;
        if (headerRow < 0 && cells.size() == 1) {
            add({}, cells[0], {}, {});
            continue;
        }
        QStringList path;
        qsizetype first = -1;
        for (int k = 0; k < levels; ++k) {
            if (!cellAt(cells, k).isEmpty()) {
                first = k;
                break;
            }
        }
        if (first < 0) {
            path = current;
        } else {
            path = current.mid(0, first);
            for (qsizetype k = first; k < levels && !cellAt(cells, k).isEmpty(); ++k)
                path.append(cellAt(cells, k));
        }
        add(path, cellAt(cells, levels), cellAt(cells, levels + 1), cellAt(cells, levels + 2));
    }
    return groups.take();
}

QList<ImportGroup> groupsFromText(const QString &text, const ImportVocabulary &vocabulary, ReadBudget &budget)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    QStringView body(text);
    if (body.startsWith(QChar(0xFEFF)))
        body = body.mid(1);
    GroupCollector groups;
    QStringList current;
    for (const QStringView raw : body.split(lineBreak)) {
        const QString line = raw.trimmed().toString();
        if (line.isEmpty())
            continue;
        budget.addRow();
        budget.addCell(line.size());
        if (line.startsWith(QLatin1Char('#'))) {
            int level = 0;
            while (level < 3 && level < line.size() && line[level] == QLatin1Char('#'))
                ++level;
            const QString title = line.mid(level).trimmed();
            if (title.isEmpty())
                continue;
            current = current.mid(0, level - 1);
            current.append(title);
            continue;
        }
        groups.add(current.isEmpty() ? QStringList{vocabulary.fallbackGroup} : current, ImportPhrase{line, {}, {}, {}});
    }
    return groups.take();
}

bool isGuideSheet(const QString &name)
{
    static const QRegularExpression guide(
        QStringLiteral("^(使用说明|说明|导入说明|压缩教程|instructions?|read ?me|guide|zip guide)$"),
        QRegularExpression::CaseInsensitiveOption);
    return guide.match(name.trimmed()).hasMatch();
}

QList<ImportGroup> groupsFromWorkbook(const QList<WorkbookSheet> &sheets, const ImportVocabulary &vocabulary)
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
        if (!trimmed.isEmpty() && !unnamed.match(trimmed).hasMatch())
            defaultGroup = trimmed;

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
                if (row.isEmpty())
                    continue;
                QString text;
                for (const QString &c : row) {
                    if (!c.trimmed().isEmpty()) {
                        text = c;
                        break;
                    }
                }
                rows.append({defaultGroup.value_or(QString()), text});
            }
        } else {
            rows = sheet.rows;
        }

        for (ImportGroup &group : groupsFromRows(rows, vocabulary, defaultGroup)) {
            const QString key = keyOf(group);
            const auto it = index.constFind(key);
            if (it == index.constEnd()) {
                index.insert(key, kept.size());
                kept.append(std::move(group));
            } else {
                ImportGroup &earlier = kept[*it];
                earlier.name = group.name;
                earlier.parents = group.parents;
                earlier.phrases.append(group.phrases);
            }
        }
    }
    return kept;
}

QList<ImportGroup> groupsFromTextFile(const QString &extension, const QString &text, const ImportVocabulary &vocabulary,
                                      ReadBudget &budget)
{
    if (extension == QLatin1String("txt"))
        return groupsFromText(text, vocabulary, budget);
    return groupsFromRows(parseCsv(text, budget), vocabulary);
}
