#pragma once

#include "data/import_limits.h"
#include "data/phrase_store.h"
#include "data/table_import.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class ZipReader;

// The file one import reads: the picked file's own name (its extension picks the format), and the
// file on disk or its bytes in memory.
struct ImportSource {
    QString fileName;
    QString path;      // empty for bytes in memory
    QByteArray bytes;  // used when path is empty
    // Opened when the name ends in ".zip" or ".xlsx" and the file is a zip archive.
    std::shared_ptr<ZipReader> archive;
    // The file's size when it was opened, which sets what its import may read (ImportAmounts::allowance).
    qint64 size = 0;

    // The text after the last "." of the lower-cased name; a name without "." is its own extension.
    QString extension() const;
    bool isArchiveName() const;  // ".zip" or ".xlsx"
};

// How far an import is: done of total steps (pictures and attachments stored). Called on any
// thread.
using ImportProgress = std::function<void(qint64 done, qint64 total)>;

struct ImportOptions {
    ImportVocabulary vocabulary = ImportVocabulary::builtIn();
    ImportLimits limits;
    ImportProgress progress;
};

// One format that phrases can be imported from. Each reads its file off the UI thread, stores
// the pictures and attachments its phrases name, and changes the library once, through
// PhraseStore::mergeImport. Failures of the file are BackupFormatException; others (a file that
// cannot be read, a failed save) reach the caller as raised.
class ImportFormat {
public:
    virtual ~ImportFormat() = default;
    // Whether this format reads the source (asked in the order of importFormats()).
    virtual bool supports(const ImportSource &source) const = 0;
    virtual QCoro::Task<ImportResult> importInto(PhraseStore &store, std::shared_ptr<ImportSource> source,
                                                 ImportOptions options) const = 0;
};
