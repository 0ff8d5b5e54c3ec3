#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The translation table: for each of the 27 languages other than English and simplified Chinese,
// a map from a source text (the English text of a tr pair; the simplified Chinese text for
// "zh-Hant") to its translation. Each language is read from ":/l10n/translations/<code>.json" on
// its first use. Keys may hold the placeholders "{P0}", "{P1}", ... for run-time values.
namespace l10n {

using Table = QHash<QString, QString>;
// Texts that hold a count: per key, its forms by plural category ("one", "few", ..., "other").
// In the JSON table such a key has an object of forms as its value; a plain text serves every
// count.
using PluralTable = QHash<QString, QHash<QString, QString>>;

// The table of a language, or nullptr when there is none ("en", "zh", an unknown code).
const Table *translationTable(const QString &code);
// Its texts with forms per count, or nullptr when there is no table.
const PluralTable *pluralTable(const QString &code);

// The plural categories a language tells apart in whole numbers, "other" last: "other" alone
// for Chinese, Japanese, ...; "one", "other" for English, German, French (0 and 1 there), ...;
// "one", "few", "other" for Russian; "zero", "one", "two", "few", "many", "other" for Arabic.
QStringList pluralCategories(const QString &code);
// The category of the count n in a language.
QString pluralCategory(const QString &code, qint64 n);

// Test hook: replaces the table of a language (std::nullopt: back to the built-in one) and
// forgets what was compiled from it.
void setTranslationTableForTesting(const QString &code, std::optional<Table> table, PluralTable plurals = {});

}  // namespace l10n
