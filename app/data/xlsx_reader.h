#pragma once

#include "data/import_limits.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class ZipReader;

// One worksheet of a workbook: its name and its rows of cell texts. A row lists its cells from
// column A; a cell the file leaves out reads as "" when a later cell of the row exists.
struct WorkbookSheet {
    QString name;
    QList<QStringList> rows;
};

// Reads the worksheets of an xlsx workbook opened as an archive, in the order of the workbook's
// tabs. Cells hold their stored text: shared and inline strings (rich-text runs joined, phonetic
// guides left out, "_xHHHH_" escapes resolved), numbers, dates (their serial number), booleans and
// formula results as stored. Elements are matched by their local names, so prefixed and strict
// workbooks read like any other.
//
// Sheets are found through the workbook's relationships; a workbook without them pairs the names
// in "xl/workbook.xml" by position with the entries "xl/worksheets/sheetN.xml" sorted by name.
// Throws BackupFormatException: excelEmpty without any worksheet, excelUnreadable for a part that
// is no well-formed UTF-8 XML (a document type declaration included) or cannot be inflated, and
// tooMuchContent past a limit of the budget. Cells right of the budget's column limit are ignored.
QList<WorkbookSheet> parseXlsx(ZipReader &archive, ReadBudget &budget);

// The 0-based column of the letters of a cell reference ("A" 0, "Z" 25, "AA" 26); -1 for text
// that is not upper-case letters or lies at or beyond maxColumns.
int columnIndex(QStringView letters, int maxColumns);

// Resolves the spreadsheet escapes "_xHHHH_" of a cell text.
QString decodeSpreadsheetEscapes(const QString &text);
