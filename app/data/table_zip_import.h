#pragma once

#include "data/import_format.h"

// A zip holding a sheet with its pictures and attachments: a filled-in template packed with its
// pictures, or a backup archive of this program.
class TableZipImport final : public ImportFormat {
public:
    bool supports(const ImportSource &source) const override;
    QCoro::Task<ImportResult> importInto(PhraseStore &store, std::shared_ptr<ImportSource> source,
                                         ImportOptions options) const override;
};
