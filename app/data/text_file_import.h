#pragma once

#include "data/import_format.h"

// A csv file (comma-separated rows; also any name that is neither zip, xlsx nor txt) or a txt file
// (headed text), in UTF-8. No pictures to offer.
class TextFileImport final : public ImportFormat {
public:
    bool supports(const ImportSource &source) const override;
    QCoro::Task<ImportResult> importInto(PhraseStore &store, std::shared_ptr<ImportSource> source,
                                         ImportOptions options) const override;
};

// The whole file, at most maxBytes of it: BackupFormatException(tooMuchContent) past that, and
// AppError(storage) for what is no regular file or cannot be read. Counts the bytes read, so a
// file that grows or lies about its size cannot pass the cap.
QByteArray readFileCapped(const QString &path, qint64 maxBytes);
