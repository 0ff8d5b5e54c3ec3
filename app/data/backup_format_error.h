#pragma once

#include "foundation/app_error.h"

// The failure of every reader and importer of phrase files (spreadsheets, delimited and plain
// text, archives, older backups). The reason says what went wrong; the screen layer words it for
// the user (importFailureText), the detail is for logs.
class BackupFormatException : public AppError {
public:
    enum class Reason {
        excelEmpty,          // a workbook without a worksheet
        notUtf8,             // a csv or txt file that is not UTF-8
        noSpreadsheetInZip,  // a zip without a sheet to read
        excelUnreadable,     // a workbook that cannot be opened or parsed
        noPhrases,           // nothing to import
        notValidBackup,      // an older backup that is no zip archive
        backupTooLarge,      // an older backup over its size limit
        notFromThisApp,      // an older backup without "data.json"
        backupTooNew,        // an older backup of a newer format version
        backupDamaged,       // an older backup whose "data.json" cannot be read
        tooMuchContent,      // a file holding more than one import may read (rows, cells, bytes)
    };

    explicit BackupFormatException(Reason reason, const QString &detail = {})
        : AppError(kindOf(reason), detail.isEmpty() ? QString::fromLatin1(nameOf(reason)) : detail), m_reason(reason)
    {
    }

    Reason reason() const { return m_reason; }

private:
    static Kind kindOf(Reason reason)
    {
        return reason == Reason::tooMuchContent || reason == Reason::backupTooLarge ? Kind::rejected : Kind::format;
    }
    static const char *nameOf(Reason reason)
    {
        switch (reason) {
        case Reason::excelEmpty:
            return "workbook without worksheets";
        case Reason::notUtf8:
            return "text is not UTF-8";
        case Reason::noSpreadsheetInZip:
            return "no sheet in the archive";
        case Reason::excelUnreadable:
            return "workbook cannot be read";
        case Reason::noPhrases:
            return "no phrases found";
        case Reason::notValidBackup:
            return "not a zip archive";
        case Reason::backupTooLarge:
            return "backup over its size limit";
        case Reason::notFromThisApp:
            return "archive without data.json";
        case Reason::backupTooNew:
            return "backup of a newer version";
        case Reason::backupDamaged:
            return "data.json cannot be read";
        case Reason::tooMuchContent:
            return "file over an import limit";
        }
        return "import failed";
    }

    Reason m_reason;
};
