#include "l10n/translations.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"

#include "l10n/lang.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

// "{P<number>}", the number in group 1.
const QRegularExpression &placeholder()
{
    static const QRegularExpression re(QStringLiteral(R"(\{P(\d+)\})"));
    return re;
}

// One pattern key of a language, compiled: the literal parts of the key must match exactly, each
// placeholder takes any text (line ends included, as little as possible).
class LocalizedPattern {
public:
    LocalizedPattern(const QString &key, QString translation) : m_template(std::move(translation))
    {
        QString expression;
        qsizetype last = 0;
        auto it = placeholder().globalMatch(key);
        while (it.hasNext()) {
            const auto m = it.next();
            expression += QRegularExpression::escape(key.mid(last, m.capturedStart() - last));
            expression += QLatin1String(R"(([\s\S]*?))");
            m_names.append(m.captured(1));
            last = m.capturedEnd();
        }
        expression += QRegularExpression::escape(key.mid(last));
        m_pattern.setPattern(QRegularExpression::anchoredPattern(expression));
        m_pattern.optimize();
    }

    // The translation with the values of `text` in place, or nullopt when the key does not fit.
    std::optional<QString> apply(const QString &text) const
    {
        const auto m = m_pattern.match(text);
        if (!m.hasMatch())
            return std::nullopt;
        QHash<QString, QString> values;
        for (qsizetype i = 0; i < m_names.size(); ++i) {
            const QString captured = m.captured(int(i + 1));
            const auto known = values.constFind(m_names[i]);
            if (known != values.constEnd() && *known != captured)
                return std::nullopt;  // one name must stand for one text
            values.insert(m_names[i], captured);
        }
        QString result;
        qsizetype last = 0;
        auto it = placeholder().globalMatch(m_template);
        while (it.hasNext()) {
            const auto p = it.next();
            result += QStringView(m_template).mid(last, p.capturedStart() - last);
            const auto value = values.constFind(p.captured(1));
            result += value != values.constEnd() ? *value : p.captured(0);
            last = p.capturedEnd();
        }
        result += QStringView(m_template).mid(last);
        return result;
    }

private:
    QRegularExpression m_pattern;
    QString m_template;
    QStringList m_names;
};

struct Language {
    std::unique_ptr<const l10n::Table> table;  // null: the language has no table
    std::optional<QList<LocalizedPattern>> patterns;
};

struct Registry {
    QMutex mutex;
    std::map<QString, Language> languages;  // node-based: table pointers stay valid
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

std::unique_ptr<const l10n::Table> readBuiltInTable(const QString &code)
{
    if (code == QLatin1String("en") || code == QLatin1String("zh") || !appLangFromCode(code))
        return nullptr;
    QFile file(QStringLiteral(":/l10n/translations/%1.json").arg(code));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    auto table = std::make_unique<l10n::Table>();
    try {
        const auto json = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (!json.is_object())
            throw std::runtime_error("not an object");
        table->reserve(qsizetype(json.size()));
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (it.value().is_string())
                table->insert(QString::fromStdString(it.key()),
                              QString::fromStdString(it.value().get_ref<const std::string &>()));
        }
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "l10n: translation table %s is unreadable: %s", qPrintable(code),
                  jsonreading::parseErrorText(e).c_str());
        return nullptr;
    }
    return table;
}

Language &languageLocked(const QString &code)
{
    auto &languages = registry().languages;
    auto it = languages.find(code);
    if (it == languages.end())
        it = languages.emplace(code, Language{readBuiltInTable(code), std::nullopt}).first;
    return it->second;
}

QList<LocalizedPattern> compilePatterns(const l10n::Table &table)
{
    struct Entry {
        QString key;
        qsizetype literalLength;
    };
    std::vector<Entry> entries;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (!it.key().contains(placeholder()))
            continue;
        const QString literal = QString(it.key()).remove(placeholder());
        if (literal.trimmed().isEmpty())
            continue;  // "{P0}" alone would match every text
        entries.push_back({it.key(), literal.size()});
    }
    // The most specific key first; equal lengths in key order, so every run behaves alike.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.literalLength != b.literalLength ? a.literalLength > b.literalLength : a.key < b.key;
    });
    QList<LocalizedPattern> patterns;
    patterns.reserve(qsizetype(entries.size()));
    for (const auto &e : entries)
        patterns.append(LocalizedPattern(e.key, table.value(e.key)));
    return patterns;
}

}  // namespace

namespace l10n {

const Table *translationTable(const QString &code)
{
    QMutexLocker lock(&registry().mutex);
    return languageLocked(code).table.get();
}

void setTranslationTableForTesting(const QString &code, std::optional<Table> table)
{
    QMutexLocker lock(&registry().mutex);
    auto &languages = registry().languages;
    languages.erase(code);
    if (table)
        languages.emplace(code, Language{std::make_unique<const Table>(std::move(*table)), std::nullopt});
}

}  // namespace l10n

QString localizedText(const QString &code, const QString &en, const QString &zh)
{
    const bool traditional = code == QLatin1String("zh-Hant");
    const QString &source = traditional ? zh : en;
    QMutexLocker lock(&registry().mutex);
    Language &language = languageLocked(code);
    if (!language.table)
        return en;
    const auto hit = language.table->constFind(source);
    if (hit != language.table->constEnd())
        return *hit;
    if (!language.patterns)
        language.patterns = compilePatterns(*language.table);
    for (const auto &pattern : *language.patterns) {
        if (auto result = pattern.apply(source))
            return *result;
    }
    return source;
}
