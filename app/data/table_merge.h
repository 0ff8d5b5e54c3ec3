#pragma once

#include "data/import_format.h"
#include "data/table_zip_reader.h"

// The last step of every table import (workbooks, csv and txt files, table zips): stores the
// pictures and attachments that the phrases name and that the files offer, then merges the groups
// into the store. A picture is brought into its stored form under a new name (once per import,
// however many rows name it; several at once); an attachment is copied under a new "att_" name
// when it fits its kind's size cap and the phrase's nine files. Every name that is not taken this
// way counts as missing in the result; a phrase without text left without any file is not added
// and counts, with the reader's `skippedRows`, as a row skipped.
//
// The files are written into an ImportStaging folder and moved into the picture folder only just
// before the merge; on any failure they are removed again, so a failed import leaves nothing in
// the picture folder (and a killed one nothing that removeImportLeftovers does not find).
//
// Throws BackupFormatException(noPhrases) for an empty group list, before anything is stored.
QCoro::Task<ImportResult> mergeTableImport(PhraseStore &store, QList<ImportGroup> groups, ArchiveFiles files,
                                           ImportOptions options, int skippedRows = 0);
