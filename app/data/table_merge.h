#pragma once

#include "data/import_format.h"
#include "data/table_zip_reader.h"

// The last step of every table import (workbooks, csv and txt files, table zips): stores the
// pictures and attachments that the phrases name and that the files offer, then merges the groups
// into the store. A picture is compressed and stored under a new name (once per import, however
// many rows name it); an attachment is copied through a private staging folder with
// PhraseStore::addAttachmentFromPath when it fits its kind's size cap and the phrase's nine files.
// Every name that is not taken this way counts as missing in the result.
//
// Throws BackupFormatException(noPhrases) for an empty group list, before anything is stored.
QCoro::Task<ImportResult> mergeTableImport(PhraseStore &store, QList<ImportGroup> groups, ArchiveFiles files,
                                           ImportOptions options);
