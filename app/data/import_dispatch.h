#pragma once

#include "data/import_format.h"

// The import formats, in the order in which they are asked whether they read a file: a workbook
// (an archive with "xl/workbook.xml"), a table zip (an archive without "data.json"), an older
// backup (any other ".zip" or ".xlsx"), and csv or txt text.
const QList<const ImportFormat *> &importFormats();

// Imports a picked file into the store; its own name picks the format. A ".zip" or ".xlsx" is
// opened as an archive from disk; other files are read whole (up to the text limit).
QCoro::Task<ImportResult> importAnyFileFromPath(PhraseStore &store, QString fileName, QString path,
                                                ImportOptions options = {});

// The same for a file's bytes in memory.
QCoro::Task<ImportResult> importAnyFile(PhraseStore &store, QString fileName, QByteArray bytes,
                                        ImportOptions options = {});
