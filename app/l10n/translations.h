#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The translation table: for each of the 27 languages other than English and simplified Chinese,
// a map from a source text (the English text of a tr pair; the simplified Chinese text for
// "zh-Hant") to its translation. Each language is read from ":/l10n/translations/<code>.json" on
// its first use. Keys may hold the placeholders "{P0}", "{P1}", ... for run-time values.
namespace l10n {

using Table = QHash<QString, QString>;

// The table of a language, or nullptr when there is none ("en", "zh", an unknown code).
const Table *translationTable(const QString &code);

// Test hook: replaces the table of a language (std::nullopt: back to the built-in one) and
// forgets what was compiled from it.
void setTranslationTableForTesting(const QString &code, std::optional<Table> table);

}  // namespace l10n
