/*
 * Loads the translation tables from the resources and finds the text for a language code and a
 * Chinese/English pair. languageLocked() reads a language's JSON on first use and keeps the
 * outcome in the registry, which is accessed under its mutex. localizedText() tries the exact key,
 * then the patterns compiled from keys with placeholders, which recover run-time values from a
 * finished text. localizedCountText() instead picks a plural form through pluralCategory() and
 * leaves the count for its caller to fill in.
 */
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
    // Builds one group for each placeholder and keeps the names in the same order: "{P0} selected"
    // becomes a lazy group followed by the escaped " selected", and m_names holds "0".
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
        // Anchored at both ends: otherwise a short key would match inside a longer text and the
        // words around it would be lost.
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
            // Group 0 is the whole match, so the name at i belongs to group i + 1. For "3
            // selected" this stores "3" under "0".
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
            // A placeholder that the key does not have stays as written. Values are found by name,
            // so a translation may reorder or repeat them.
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
    l10n::PluralTable plurals;
    // Unset until the first text without an exact key; an empty list means compiled, with nothing
    // to match.
    std::optional<QList<LocalizedPattern>> patterns;
};

struct Registry {
    QMutex mutex;
    std::map<QString, Language> languages;  // node-based: table pointers stay valid
};

Registry &registry()
{
    // Never destroyed, so a lookup during static destruction still finds it.
    static Registry *r = new Registry;
    return *r;
}

// The value must hold a string, as get_ref throws otherwise; the callers check is_string() first.
QString textOf(const nlohmann::json &value) { return QString::fromStdString(value.get_ref<const std::string &>()); }

// An empty Language means no table: for English and simplified Chinese, for an unknown code, and
// when the resource is missing or cannot be parsed.
Language readBuiltInTable(const QString &code)
{
    if (code == QLatin1String("en") || code == QLatin1String("zh") || !appLangFromCode(code))
        return {};
    QFile file(QStringLiteral(":/l10n/translations/%1.json").arg(code));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    auto table = std::make_unique<l10n::Table>();
    l10n::PluralTable plurals;
    try {
        const auto json = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
        // Thrown to share the handling of parse errors below.
        if (!json.is_object())
            throw std::runtime_error("not an object");
        table->reserve(qsizetype(json.size()));
        for (auto it = json.begin(); it != json.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (it.value().is_string()) {
                table->insert(key, textOf(it.value()));
            } else if (it.value().is_object()) {
                // A text with a count, in its forms; "other" also serves a lookup without a count.
                auto &forms = plurals[key];
                for (auto form = it.value().begin(); form != it.value().end(); ++form)
                    if (form.value().is_string())
                        forms.insert(QString::fromStdString(form.key()), textOf(form.value()));
                if (forms.contains(QStringLiteral("other")))
                    table->insert(key, forms.value(QStringLiteral("other")));
            }
        }
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "l10n: translation table %s is unreadable: %s", qPrintable(code),
                  jsonreading::parseErrorText(e).c_str());
        // Entries read so far are dropped, so a language has its whole table or none.
        return {};
    }
    return Language{std::move(table), std::move(plurals), std::nullopt};
}

// The caller must hold the registry's mutex. A failed read is stored as well, so the file is not
// tried again at every lookup.
Language &languageLocked(const QString &code)
{
    auto &languages = registry().languages;
    auto it = languages.find(code);
    if (it == languages.end())
        it = languages.emplace(code, readBuiltInTable(code)).first;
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
        // Only the literal part counts for the rank: "Delete {P0} items" leaves 13 characters and
        // "Delete {P0}" leaves 7. Both fit "Delete 3 items", and the longer one must win to
        // capture "3" rather than "3 items".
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

// The pointer is used after the lock is released. That holds because an entry stays in place once
// read; only setTranslationTableForTesting() removes one, and pointers to it must not be used
// afterwards.
const Table *translationTable(const QString &code)
{
    QMutexLocker lock(&registry().mutex);
    return languageLocked(code).table.get();
}

const PluralTable *pluralTable(const QString &code)
{
    QMutexLocker lock(&registry().mutex);
    const Language &language = languageLocked(code);
    // Null marks a language without a table; a table without counted texts gives an empty map
    // instead.
    return language.table ? &language.plurals : nullptr;
}

QStringList pluralCategories(const QString &code)
{
    if (code == QLatin1String("ar"))
        return {QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
                QStringLiteral("few"),  QStringLiteral("many"), QStringLiteral("other")};
    if (code == QLatin1String("ru"))
        return {QStringLiteral("one"), QStringLiteral("few"), QStringLiteral("other")};
    // Asking for the category of 1 covers both lists in pluralCategory(): a language in either
    // answers "one". Arabic and Russian have more forms and are handled above.
    if (pluralCategory(code, 1) == QLatin1String("one"))
        return {QStringLiteral("one"), QStringLiteral("other")};
    return {QStringLiteral("other")};
}

// The rules of the Unicode CLDR for whole numbers (Russian's "many" is our "other").
QString pluralCategory(const QString &code, qint64 n)
{
    const qint64 i = n < 0 ? -n : n;
    const qint64 mod10 = i % 10;
    const qint64 mod100 = i % 100;
    if (code == QLatin1String("ar")) {
        if (i <= 2)
            return i == 0 ? QStringLiteral("zero") : i == 1 ? QStringLiteral("one") : QStringLiteral("two");
        // Zero, one and two are for the exact counts only, while these ranges repeat every
        // hundred: 103 is few and 111 is many, but 100 and 102 are other.
        if (mod100 >= 3 && mod100 <= 10)
            return QStringLiteral("few");
        return mod100 >= 11 ? QStringLiteral("many") : QStringLiteral("other");
    }
    if (code == QLatin1String("ru")) {
        // The teens are the exception: 21 is one and 22 is few, but 11 and 12 are other.
        if (mod10 == 1 && mod100 != 11)
            return QStringLiteral("one");
        if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14))
            return QStringLiteral("few");
        return QStringLiteral("other");
    }
    // 0 counts as singular too.
    static const QStringList zeroAndOne{QStringLiteral("fr"), QStringLiteral("pt-BR"), QStringLiteral("hi"),
                                        QStringLiteral("bn"), QStringLiteral("gu"),    QStringLiteral("kn"),
                                        QStringLiteral("fa"), QStringLiteral("pa")};
    static const QStringList oneOnly{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("es"),
                                     QStringLiteral("it"), QStringLiteral("tr"), QStringLiteral("sw"),
                                     QStringLiteral("ta"), QStringLiteral("te"), QStringLiteral("mr"),
                                     QStringLiteral("ur"), QStringLiteral("ha")};
    // For 0, French gives one and English gives other. A code in neither list, such as ja, has the
    // single form other.
    if (zeroAndOne.contains(code))
        return i <= 1 ? QStringLiteral("one") : QStringLiteral("other");
    if (oneOnly.contains(code))
        return i == 1 ? QStringLiteral("one") : QStringLiteral("other");
    return QStringLiteral("other");
}

void setTranslationTableForTesting(const QString &code, std::optional<Table> table, PluralTable plurals)
{
    QMutexLocker lock(&registry().mutex);
    auto &languages = registry().languages;
    // Erasing drops the compiled patterns along with the table. When no new table is given, the
    // next lookup reads the built-in one again.
    languages.erase(code);
    if (table)
        languages.emplace(code, Language{std::make_unique<const Table>(std::move(*table)), std::move(plurals),
                                         std::nullopt});
}

}  // namespace l10n

QString localizedText(const QString &code, const QString &en, const QString &zh)
{
    const bool traditional = code == QLatin1String("zh-Hant");
    const QString &source = traditional ? zh : en;
    // Held to the end, since languageLocked() may insert an entry and the pattern list may be
    // filled in below.
    QMutexLocker lock(&registry().mutex);
    Language &language = languageLocked(code);
    if (!language.table)
        return en;
    const auto hit = language.table->constFind(source);
    if (hit != language.table->constEnd())
        return *hit;
    // Run-time values are already in the text here, so "3 selected" has no exact key and is found
    // through "{P0} selected". Compiling waits for the first such miss and happens once per loaded
    // table.
    if (!language.patterns)
        language.patterns = compilePatterns(*language.table);
    for (const auto &pattern : *language.patterns) {
        if (auto result = pattern.apply(source))
            return *result;
    }
    // No key fits: zh-Hant shows the simplified text, the others the English one.
    return source;
}

std::optional<QString> localizedCountText(const QString &code, const QString &en, const QString &zh, qint64 n)
{
    const bool traditional = code == QLatin1String("zh-Hant");
    const QString &source = traditional ? zh : en;
    QMutexLocker lock(&registry().mutex);
    const Language &language = languageLocked(code);
    if (!language.table)
        return std::nullopt;
    const auto forms = language.plurals.constFind(source);
    if (forms != language.plurals.constEnd()) {
        // A missing category does not end the search: Russian 2 without a "few" form goes on to
        // the plain entry below, which holds the "other" form if the key has one.
        const auto form = forms->constFind(l10n::pluralCategory(code, n));
        if (form != forms->constEnd())
            return *form;
    }
    const auto hit = language.table->constFind(source);
    if (hit != language.table->constEnd())
        return *hit;
    return std::nullopt;
}
