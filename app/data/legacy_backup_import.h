#pragma once

#include "data/import_format.h"

// The older backup ("data.json" and "images/"), and every ".zip" or ".xlsx" that is no zip archive
// at all (which it reports as no valid backup). Pictures are stored under their own names; a
// picture file the library already has is used as it is and is never deleted by this import.
class LegacyBackupImport final : public ImportFormat {
public:
    bool supports(const ImportSource &source) const override;
    QCoro::Task<ImportResult> importInto(PhraseStore &store, std::shared_ptr<ImportSource> source,
                                         ImportOptions options) const override;
};
