#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Small spreadsheet workbooks (xlsx), assembled from fixed text templates: one style table,
// inline-string cells with cell references, no shared strings. Everything written here is read
// back by the workbook reader (parseXlsx) and opens in spreadsheet programs. Pure functions: no
// files are touched and nothing is translated here; the caller passes every text.

// A workbook with one sheet of the rows (row 1 the header). Only the first `columns` cells of a
// row are written (six by default: columns A to F); row 1 writes every cell (empty ones too) in
// the header style, later rows leave out empty cells. With `compressed` false the parts are stored
// as they are, so the workbook's size on disk is what a reader inflates from it.
QByteArray rowsToXlsx(const QList<QStringList> &rows, const QString &sheetName, int columns = 6,
                      bool compressed = true);

// The texts of the fill-in template, in the interface language of the moment.
struct TemplateTexts {
    QString notice;            // A1
    QStringList textLines;     // A2, joined with line breaks
    QStringList pictureLines;  // A3, joined with line breaks
    QString highlight;         // stressed where it first occurs in A3
    QString phrasesSheet;      // the first sheet's name
    QString guideSheet;        // the second sheet's name (the zip-guide picture)
    QList<QStringList> rows;   // rows 4 and on, five texts each (A to E): the header, then examples
};

// The fill-in template: a sheet with the notice, two guide blocks, the header and the example
// rows, and a second sheet showing the zip-guide picture (PNG bytes, stored unchanged).
QByteArray templateXlsx(const TemplateTexts &texts, const QByteArray &zipGuidePng);

// Cell text as XML: "&", "<" and ">" become entities. Characters that XML cannot hold (control
// characters other than tab and line feed, U+FFFE, U+FFFF, unpaired surrogates) and carriage
// returns (which an XML reader would turn into line feeds) are written as the spreadsheet escape
// "_xHHHH_"; a literal text of that form is protected as "_x005F_xHHHH_", so the reader gives back
// exactly the text written.
QString xmlEscapeCellText(const QString &text);
// The same for an attribute value in double quotes, which also escapes the double quote.
QString xmlEscapeAttribute(const QString &text);

// Row height for a block of n lines: n x 17 + 12, at least 40 and at most 409.
int guideLineHeight(int lines);

// The inside of cell A3: up to three runs (text before the highlight, the highlight in bold red,
// text after it); one plain run when the highlight does not occur; nothing for an empty text.
QString richGuideRuns(const QString &text, const QString &highlight);
