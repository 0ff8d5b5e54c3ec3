#pragma once

#include "data/backup_format_error.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>

// What one import may read at most. An import's memory and time grow with what it reads (bytes
// inflated, rows, cells and characters kept), so a file's allowance grows with the file's own
// size: a small hostile file (a zip bomb, a workbook of millions of empty strings, entries that
// share their data) is refused after a bounded amount of work, while a large file, such as the
// backup of a large library, gets room in proportion. Every limit is counted on what actually
// comes out of a file, never taken from sizes a file declares about itself. Past a limit the
// import stops with BackupFormatException(tooMuchContent), unless a member says otherwise.
//
// The backup export checks its archives against the same limits (ImportAmounts): a backup this
// program writes always restores. It keeps within the allowance for its size by storing the sheet
// uncompressed where deflating it would pass it, and it refuses only a library beyond the ceilings,
// which no import could take.
struct ImportLimits {
    // Allowance of a file of n bytes: max(min..., n * ...PerByte), or max(min..., n / bytesPer...).
    qint64 minInflatedBytes = 64LL << 20;  // bytes inflated from all archives of one import
    qint64 inflatedPerByte = 16;
    qint64 minCells = 1LL << 20;  // rows, cells (with the gaps between them) and shared strings
    qint64 bytesPerCell = 8;
    qint64 minChars = 32LL << 20;  // characters of all cells and shared strings, counted at each use
    qint64 charsPerByte = 4;

    // Ceilings whatever the size: what the backup of the largest library holds (4 Mi phrases of
    // one row and up to seven cells each, 256 Mi characters of text, 1 Mi files).
    qint64 maxCells = 32LL << 20;
    qint64 maxChars = 256LL << 20;
    qint64 maxEntries = 1LL << 20;  // entries of one archive

    qint64 minWorkbookBytes = 32LL << 20;  // a workbook inside a zip, held in memory (at least; else the file's size)
    qint64 minManifestBytes = 4LL << 20;   // "attachments/manifest.json"; a larger one is ignored
    qint64 maxTextFileBytes = 64LL << 20;  // a csv or txt file, held in memory
    qint64 maxPictureBytes = 50LL << 20;   // one picture entry; a larger one counts as missing
    // Pixels decoded from one picture, at four bytes each; a larger picture counts as missing, and
    // pictures decoded at the same time stay within it together.
    qint64 maxPictureDecodeBytes = 192LL << 20;
    qint64 maxBackupJsonBytes = 64LL << 20;     // "data.json" of an older backup ("too large" past it)
    qint64 maxLegacyBackupBytes = 524'288'000;  // all entries of an older backup ("too large" past it)
    int maxColumns = 16'384;                    // columns of a sheet (A to XFD); cells further right are ignored
};

// Amounts an import reads: what importing a file costs, as the readers count it, or what it may
// cost (the allowance of a file of some size).
struct ImportAmounts {
    qint64 inflatedBytes = 0;
    qint64 cells = 0;
    qint64 chars = 0;
    qint64 workbookBytes = 0;
    qint64 manifestBytes = 0;
    qint64 entries = 0;

    // What an import of a file of `fileBytes` bytes may read.
    static ImportAmounts allowance(const ImportLimits &limits, qint64 fileBytes)
    {
        const qint64 n = std::max<qint64>(fileBytes, 0);
        const auto scaled = [n](qint64 floor, qint64 perByte) {
            return perByte > 0 && n > std::numeric_limits<qint64>::max() / perByte ? std::numeric_limits<qint64>::max()
                                                                                   : std::max(floor, n * perByte);
        };
        ImportAmounts a;
        a.inflatedBytes = scaled(limits.minInflatedBytes, limits.inflatedPerByte);
        a.cells = std::min(limits.maxCells, std::max(limits.minCells, n / std::max<qint64>(limits.bytesPerCell, 1)));
        a.chars = std::min(limits.maxChars, scaled(limits.minChars, limits.charsPerByte));
        a.workbookBytes = std::min(a.inflatedBytes, std::max(limits.minWorkbookBytes, n));
        a.manifestBytes = std::min(a.inflatedBytes, std::max(limits.minManifestBytes, n));
        a.entries = limits.maxEntries;
        return a;
    }

    // Whether a cost stays within an allowance.
    bool fitsIn(const ImportAmounts &allowance) const
    {
        return inflatedBytes <= allowance.inflatedBytes && cells <= allowance.cells && chars <= allowance.chars
            && workbookBytes <= allowance.workbookBytes && manifestBytes <= allowance.manifestBytes
            && entries <= allowance.entries;
    }
    // Whether a file of some size could hold a cost (the ceilings).
    bool withinCeilings(const ImportLimits &limits) const
    {
        return cells <= limits.maxCells && chars <= limits.maxChars && entries <= limits.maxEntries;
    }
};

// Counts the rows, cells and characters the readers of one import produce and stops them with
// BackupFormatException(tooMuchContent) once the allowance of the file is passed. Each is counted
// before it is kept.
class ReadBudget {
public:
    explicit ReadBudget(const ImportLimits &limits = {}, qint64 fileBytes = 0)
        : m_limits(limits), m_allowance(ImportAmounts::allowance(limits, fileBytes))
    {
    }

    const ImportLimits &limits() const { return m_limits; }
    const ImportAmounts &allowance() const { return m_allowance; }
    qint64 cellsUsed() const { return m_cells; }
    qint64 charsUsed() const { return m_chars; }

    // A row counts as a cell.
    void addRow() { addCells(1); }
    // Cells without text (gaps, empty cells).
    void addCells(qint64 count)
    {
        m_cells += count;
        if (m_cells > m_allowance.cells)
            fail("cells");
    }
    // One cell's text (or one shared string) of the given length.
    void addCell(qint64 chars)
    {
        addCells(1);
        checkPending(chars);
        m_chars += chars;
    }
    // A text growing while it is read, before it is kept.
    void checkPending(qint64 chars) const
    {
        if (chars > m_allowance.chars - m_chars)
            fail("characters");
    }

private:
    [[noreturn]] static void fail(const char *what)
    {
        throw BackupFormatException(BackupFormatException::Reason::tooMuchContent,
                                    QStringLiteral("too many %1").arg(QLatin1String(what)));
    }

    ImportLimits m_limits;
    ImportAmounts m_allowance;
    qint64 m_cells = 0;
    qint64 m_chars = 0;
};
