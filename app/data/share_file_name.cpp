/*
 * Replaces characters one for one, so the length stays the same: "a/b" becomes "a_b" and ".."
 * becomes "__".
 */
#include "data/share_file_name.h"

QString shareSafeFileName(const QString &name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString(name.size(), QLatin1Char('_'));
    QString out = name;
    for (QChar &c : out) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    return out;
}
