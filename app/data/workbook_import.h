#pragma once

#include "data/import_format.h"

// An xlsx workbook picked directly: every worksheet, no pictures to offer.
class WorkbookImport final : public ImportFormat {
public:
    bool supports(const ImportSource &source) const override;
    QCoro::Task<ImportResult> importInto(PhraseStore &store, std::shared_ptr<ImportSource> source,
                                         ImportOptions options) const override;
};
