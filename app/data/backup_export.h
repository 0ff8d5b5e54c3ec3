#pragma once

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
};

// How far the archive is written: done of total entries. Called on a background thread.
using ExportProgress = std::function<void(qint64 done, qint64 total)>;

// Writes the whole phrase collection into one zip archive at the path: "images/<name>" for every
// picture and "attachments/<name>" for every attachment a phrase names (each once, in the order the
// rows first name them, skipping files that do not exist), "attachments/manifest.json" with the
// attachments' titles and kinds, and last "phrases.xlsx": a header row, then one row per phrase
// (group path in A to C, text, picture names, attachment names). Rows follow the store's group
// order and each group's phrase order; phrases whose group is missing from the group list come
// first, without a group path, so they are not lost.
//
// The rows are taken from the store before the first wait. The archive is written next to the
// path and moved over it only once it is complete, so on any failure an earlier file at the path
// stays as it was; the parent folder is created when missing. Failures (AppError storage, ZipError)
// reach the caller unchanged.
QCoro::Task<> exportBackupToFile(PhraseStore &store, QString path, BackupExportTexts texts,
                                 ExportProgress progress = {});

// The names of the group's ancestors, top level first, at most three.
QStringList ancestorNames(const QList<PhraseGroup> &groups, const PhraseGroup &group);
