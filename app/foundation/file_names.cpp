/*
 * Judges a name by its text alone, without touching the disk.
 */
#include "foundation/file_names.h"

bool isStoredFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The limit counts encoded bytes, not characters: 128 Cyrillic letters take 256 bytes and are
    // refused.
    if (name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
    }
    return true;
}

bool isPlainFileName(const QString &name) { return !name.startsWith(QLatin1Char('.')) && isStoredFileName(name); }
