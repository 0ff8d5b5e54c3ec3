#include "widgets/phrase_thumbnails.h"

#include <cmath>

QString formatBytes(qint64 bytes)
{
    if (bytes < 1)
        return {};
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number((bytes + 1023) / 1024) + QStringLiteral(" KB");
}

FileBadge fileBadgeOf(const QString &fileName)
{
    // The extension: the text after the last dot, lower case; none without a dot or after a final dot.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (ext == QLatin1String("pdf"))
        return {QColor::fromRgba(0xFFD93025), QStringLiteral("PDF")};
    if (ext == QLatin1String("xls") || ext == QLatin1String("xlsx"))
        return {QColor::fromRgba(0xFF1E8E3E), QStringLiteral("X")};
    return {QColor::fromRgba(0xFF2B579A), QStringLiteral("W")};
}
