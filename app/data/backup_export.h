#pragma once

#include "data/import_limits.h"
#include "foundation/app_error.h"
#include "models/phrase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class PhraseStore;

// The texts of the backup sheet, in the interface language of the moment.
struct BackupExportTexts {
    QStringList header;  // six texts: Group 1, Group 2, Group 3, Phrase, Image files, Attachment files
    QString sheetName;
    // The header of a seventh column, written only when sibling groups share a name: which of
    // the same-named groups a row's group is (siblingCell).
    QString siblingHeader;
};

// The library holds more than any import could read back from one file (the ceilings of
// ImportLimits). Nothing was written.
class BackupTooLarge : public AppError {
public:
    BackupTooLarge(qint64 maxPhrases, qint64 maxChars, qint64 maxFiles, const QString &detail)
        : AppError(Kind::rejected, detail), m_maxPhrases(maxPhrases), m_maxChars(maxChars), m_maxFiles(maxFiles)
    {
    }
    // What one backup holds at most.
    qint64 maxPhrases() const { return m_maxPhrases; }
    qint64 maxChars() const { return m_maxChars; }
    qint64 maxFiles() const { return m_maxFiles; }

private:
    qint64 m_maxPhrases;
    qint64 m_maxChars;
    qint64 m_maxFiles;
};

// How far the archive is written: done of total entries. Called on a background thread.
using ExportProgress = std::function<void(qint64 done, qint64 total)>;

// Writes the whole phrase collection into one zip archive at the path: "images/<name>" for every
// picture and "attachments/<name>" for every attachment a phrase names (each once, in the order the
// rows first name them), "attachments/manifest.json" with the attachments' titles and kinds, and
// last "phrases.xlsx": a header row, then one row per phrase (group path in A to C, text, picture
// names, attachment names, and where sibling groups share a name, which of them it is). Rows
// follow the store's group order and each group's phrase order; phrases whose group is missing
// from the group list come first, without a group path, so they are not lost. A picture or
// attachment that is missing, or is no regular file (a link, a FIFO, a folder), gets no entry: its
// name stays in its row and an import counts it as not found.
//
// What an import of the archive would read stays within what `limits` allow a file of its size
// (the sheet is stored uncompressed where deflating it would pass that), so the archive always
// restores; a library beyond the ceilings of `limits` is refused with BackupTooLarge before
// anything is written.
//
// The lists are taken from the store before the first wait and the work runs off the UI thread.
// The archive is written next to the path and moved over it only once it is complete, so on any
// failure an earlier file at the path stays as it was; the parent folder is created when missing.
// Failures (AppError storage, ZipError, BackupTooLarge) reach the caller unchanged.
QCoro::Task<> exportBackupToFile(PhraseStore &store, QString path, BackupExportTexts texts,
                                 ExportProgress progress = {}, ImportLimits limits = {});

// The names of the group's ancestors, top level first, at most three.
QStringList ancestorNames(const QList<PhraseGroup> &groups, const PhraseGroup &group);

// What reading these rows as a sheet costs an import (rows and cells with their gaps, as the
// workbook reader counts them): row 1 all its cells, later rows up to their last non-empty cell.
ImportAmounts sheetCost(const QList<QStringList> &rows, int columns);
