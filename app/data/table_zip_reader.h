#pragma once

#include "data/table_import.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class ZipReader;

// Where the pictures and attachments that imported rows name come from: entries of an open
// archive, found by key (importFileKey). The first entry of a key wins.
struct ArchiveFiles {
    std::shared_ptr<ZipReader> archive;
    QHash<QString, int> pictures;     // key -> index in archive->entries()
    QHash<QString, int> attachments;  // key -> index in archive->entries()
    QHash<QString, QString> titles;   // key -> the attachment's display title (from the manifest)
};

// What a table zip holds: the groups of its sheet and the files the rows may name.
struct TableZip {
    QList<ImportGroup> groups;
    ArchiveFiles files;
    int skippedRows = 0;  // rows below the header without text or files
};

// The name by which a row's file name and an archive entry meet: lower case, without folders
// (split at "/" and at "\"), in NFC.
QString importFileKey(const QString &name);

// The extension that picks a reader: the text after the last "." of the lower-cased name; a name
// without "." is its own extension.
QString importExtension(const QString &fileName);

// Reads a zip that holds a sheet (the first ".xlsx", ".csv" or ".txt" outside an attachments
// folder) with pictures and attachments (a filled-in template packed with its pictures, or a
// backup archive). Folders, links, "__MACOSX" entries and AppleDouble files ("._" names) are not
// looked at. Throws BackupFormatException: noSpreadsheetInZip, excelUnreadable for a sheet
// workbook that cannot be opened, and what the readers throw.
TableZip readTableZip(std::shared_ptr<ZipReader> archive, const ImportVocabulary &vocabulary, ReadBudget &budget);
