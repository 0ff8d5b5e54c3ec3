#pragma once

#include "data/import_limits.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Splits comma-separated text into rows of cells. A leading byte-order mark is dropped; double
// quotes enclose a cell (a quote may open anywhere in a cell, and "" inside quotes is one quote);
// line feeds, carriage returns and CRLF pairs end a row; an empty line gives no row while a line of
// commas gives a row of empty cells. Nothing is trimmed. Throws BackupFormatException
// (tooMuchContent) past a limit of the budget.
QList<QStringList> parseCsv(const QString &text, ReadBudget &budget);

// Strict UTF-8; a byte-order mark stays in the text as U+FEFF. Throws BackupFormatException
// (notUtf8) for anything else (a legacy code page, UTF-16).
QString decodeUtf8(const QByteArray &bytes);
