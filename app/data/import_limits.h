#pragma once

#include "data/backup_format_error.h"

#include <QtGlobal>

// What one import may read at most. Every limit is counted on what actually comes out of a file
// (inflated bytes, parsed rows and characters), never taken from sizes a file declares about
// itself. Past a limit the import stops with BackupFormatException(tooMuchContent), unless a
// member says otherwise.
struct ImportLimits {
    qint64 maxEntries = 100'000;                // entries of one archive
    qint64 maxInflatedBytes = 8LL << 30;        // bytes inflated from all archives of one import
    qint64 maxPartBytes = 256LL << 20;          // one XML part of a workbook
    qint64 maxWorkbookBytes = 128LL << 20;      // a workbook inside a zip, held in memory
    qint64 maxTextFileBytes = 64LL << 20;       // a csv or txt file, held in memory
    qint64 maxPictureBytes = 50LL << 20;        // one picture entry; a larger one counts as missing
    qint64 maxManifestBytes = 16LL << 20;       // "attachments/manifest.json"; a larger one is ignored
    qint64 maxBackupJsonBytes = 64LL << 20;     // "data.json" of an older backup ("too large" past it)
    qint64 maxLegacyBackupBytes = 524'288'000;  // all entries of an older backup ("too large" past it)
    qint64 maxRows = 100'000;                   // rows (or text lines) of one import
    qint64 maxCells = 2'000'000;                // cells of one import, the gaps between cells included
    qint64 maxCellChars = 1LL << 20;            // characters of one cell
    qint64 maxTotalChars = 64LL << 20;          // characters of all cells of one import
    int maxColumns = 16'384;                    // columns of a sheet (A to XFD); cells further right are ignored
};

// Counts the rows, cells and characters the readers of one import produce and stops them with
// BackupFormatException(tooMuchContent) once a limit is passed.
class ReadBudget {
public:
    explicit ReadBudget(const ImportLimits &limits = {}) : m_limits(limits) {}

    const ImportLimits &limits() const { return m_limits; }

    void addRow()
    {
        if (++m_rows > m_limits.maxRows)
            fail("rows");
    }
    // Cells without text (gaps, empty cells).
    void addCells(qint64 count)
    {
        m_cells += count;
        if (m_cells > m_limits.maxCells)
            fail("cells");
    }
    // One cell's text of the given length.
    void addCell(qint64 chars)
    {
        addCells(1);
        addText(chars);
    }
    // Text kept while reading that is no cell of its own (a shared string).
    void addText(qint64 chars)
    {
        checkCellLength(chars);
        m_chars += chars;
        if (m_chars > m_limits.maxTotalChars)
            fail("characters");
    }
    // A text growing while it is read.
    void checkCellLength(qint64 chars) const
    {
        if (chars > m_limits.maxCellChars)
            fail("cell length");
    }

private:
    [[noreturn]] static void fail(const char *what)
    {
        throw BackupFormatException(BackupFormatException::Reason::tooMuchContent,
                                    QStringLiteral("too many %1").arg(QLatin1String(what)));
    }

    ImportLimits m_limits;
    qint64 m_rows = 0;
    qint64 m_cells = 0;
    qint64 m_chars = 0;
};
