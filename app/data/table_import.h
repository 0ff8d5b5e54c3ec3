#pragma once

#include "data/xlsx_reader.h"
#include "models/import_records.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The words that mark a header row and the name of the group for phrases without one. The
// readers know the Chinese and English header words; the caller adds the header texts that the
// template and the backup sheet write in the other interface languages, and names the fallback
// group in the interface language.
struct ImportVocabulary {
    QSet<QString> groupWords;    // reduced by plainHeader
    QSet<QString> phraseWords;   // reduced by plainHeader
    QSet<QString> siblingWords;  // the header of the backup sheet's same-name group column
    QString fallbackGroup;

    // The Chinese and English words, with the English fallback name "Imported phrases".
    static ImportVocabulary builtIn();
    void addGroupWord(const QString &word) { groupWords.insert(plainHeader(word)); }
    void addPhraseWord(const QString &word) { phraseWords.insert(plainHeader(word)); }
    void addSiblingWord(const QString &word) { siblingWords.insert(plainHeader(word)); }

    // A header cell without a trailing note in parentheses (ASCII or full-width, with the blanks
    // around it), trimmed and in lower case.
    static QString plainHeader(const QString &text);
};

// Turns the rows of a csv file or one worksheet into import groups. An optional header row among
// the first five non-blank rows says how many leading columns are group levels (1 to 3; 1 without
// a header); then come the phrase, the picture names and the attachment names, and in a backup
// sheet whose header names it, the same-name group column (siblingCell). Empty group cells take
// over the group of the phrase before. Phrases without any group go to `fallback`, or to the
// vocabulary's fallback group. A row with pictures or attachments but no text is a phrase without
// text; a row below the header with neither is left out and counted in *skippedRows.
QList<ImportGroup> groupsFromRows(const QList<QStringList> &rows, const ImportVocabulary &vocabulary,
                                  const std::optional<QString> &fallback = std::nullopt, int *skippedRows = nullptr);

// The number of group columns a header row announces (1 to 3), or nothing when the row is no header.
std::optional<int> headerLevels(const QStringList &cells, const ImportVocabulary &vocabulary);

// At most nine names of a picture or attachment cell, split at ; ； , ， 、 | and line breaks.
QStringList importFileNames(const QString &text);

// The same-name group cell of a backup row: for each level of the group path, which of the
// same-named groups under one parent it is, counted from 1 and joined with "/" ("1/2"); empty
// when every level is the first (ImportGroup::siblings counts from 0).
QString siblingCell(const QList<int> &siblings);
// The levels of such a cell, counted from 0; empty for a cell that is no such list.
QList<int> siblingsOfCell(const QString &cell);

// Plain text: lines starting with one to three "#" set the group path, every other non-empty line
// is a phrase (of the fallback group until the first heading). Each line counts as a row of the
// budget.
QList<ImportGroup> groupsFromText(const QString &text, const ImportVocabulary &vocabulary, ReadBudget &budget);

// All worksheets of a workbook: guide sheets are skipped, a sheet's name is the group of its
// phrases without one, and groups of the same path on several sheets are joined in sheet order.
QList<ImportGroup> groupsFromWorkbook(const QList<WorkbookSheet> &sheets, const ImportVocabulary &vocabulary,
                                      int *skippedRows = nullptr);

// A csv or txt file's text: headed text for the extension "txt", comma-separated rows otherwise.
QList<ImportGroup> groupsFromTextFile(const QString &extension, const QString &text, const ImportVocabulary &vocabulary,
                                      ReadBudget &budget, int *skippedRows = nullptr);

// True for the name of a sheet that only explains the template.
bool isGuideSheet(const QString &name);
