/*
 * Decodes strict UTF-8 and splits comma-separated text into rows in a single pass, charging cells
 * and kept rows to the budget as they are completed. A byte-order mark that survives decoding is
 * skipped by the parser.
 */
#include "data/csv_reader.h"

#include <QStringDecoder>

QList<QStringList> parseCsv(const QString &text, ReadBudget &budget)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // True once the current line has shown a quote, a comma or text. A line holding only ""
    // therefore gives a row with one empty cell, while an empty line is dropped.
    bool marked = false;

    const auto endCell = [&] {
        budget.addCell(cell.size());
        row.append(cell);
        cell.clear();
    };
    const auto endRow = [&] {
        endCell();
        bool keep = marked;
        for (qsizetype i = 0; !keep && i < row.size(); ++i)
            keep = !row[i].isEmpty();
        if (keep) {
            budget.addRow();
            rows.append(row);
        }
        row.clear();
        marked = false;
    };

    qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    const qsizetype n = text.size();
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
            marked = true;
        } else if (c == u',') {
            endCell();
            marked = true;
        } else if (c == u'\n' || c == u'\r') {
            // CRLF counts as one line end; otherwise the line feed would end a second, empty row
            // and charge another cell.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endRow();
        } else {
            cell += c;
            marked = true;
        }
    }
    // Ends a last line without a line end, or one whose quote was never closed.
    if (marked || !cell.isEmpty() || !row.isEmpty())
        endRow();
    return rows;
}

QString decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw BackupFormatException(BackupFormatException::Reason::notUtf8);
    return text;
}
