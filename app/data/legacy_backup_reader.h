#pragma once

#include "data/import_limits.h"
#include "models/import_records.h"

#include <QList>
#include <QString>
#include <QStringList>

class ZipReader;

// What an older backup ("data.json" with its pictures under "images/") holds.
struct LegacyBackup {
    QList<ImportGroup> groups;  // phrases name their pictures by the names stored in the backup
    QStringList pictures;       // every picture name the phrases use, once, in order of first use
};

// Reads "data.json" of an older backup opened as an archive: {"version" (an integer, 1 or lower),
// "groups": [{"name", "parents" (optional, the first two texts count), "phrases": [{"content",
// "images" (optional; names that pass isSafeImageName, the first nine)}]}]}. Pictures are not
// read here. Throws BackupFormatException: backupTooLarge when the entries claim more than the
// limit together or "data.json" holds more than its limit, notFromThisApp without "data.json",
// backupTooNew for another version, backupDamaged for anything else that is wrong with it.
LegacyBackup readLegacyBackup(ZipReader &archive, const ImportLimits &limits);

// A picture name that can only mean a file directly in the picture folder: ASCII letters, digits,
// "_", "." and "-", no "..", and a plain file name (so not "." and not hidden).
bool isSafeImageName(const QString &name);
