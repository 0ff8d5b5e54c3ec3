/*
 * Turns an item's raw size, extension and time of adding into the text, icon and colour a card
 * shows, with three independent functions that keep no state beyond a constant table.
 */
#include "screens/library/library_format.h"

#include <QDateTime>

#include <array>

QString formatFileSize(qint64 bytes)
{
    // The unit is picked from the byte count before rounding: 1536 bytes is 1536 / 1024, "1.5 KB",
    // while 1048575 is still under the megabyte limit and reads "1024.0 KB".
    constexpr double kKiB = 1024.0;
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1'048'576)
        return QString::number(double(bytes) / kKiB, 'f', 1) + QStringLiteral(" KB");
    if (bytes < 1'073'741'824)
        return QString::number(double(bytes) / kKiB / kKiB, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / kKiB / kKiB / kKiB, 'f', 2) + QStringLiteral(" GB");
}

FileIcon fileIcon(const QString &ext)
{
    struct Kind {
        std::array<const char *, 6> extensions;
        const char *glyph;
        QRgb colour;
    };
    static const std::array<Kind, 9> kKinds{{
        {{"pdf"}, "file-pdf", 0xFFE53935},
        {{"doc", "docx", "wps", "rtf", "pages"}, "file-text", 0xFF1E6FE8},
        {{"xls", "xlsx", "csv", "numbers"}, "file-table", 0xFF2E9D57},
        {{"ppt", "pptx", "key"}, "file-slides", 0xFFEF7D22},
        {{"txt", "md"}, "file-article", 0xFF607D8B},
        {{"zip", "rar", "7z", "tar", "gz"}, "file-zip", 0xFF8E6BBF},
        {{"mp3", "wav", "m4a"}, "file-audio", 0xFF00897B},
        {{"mp4", "mov", "avi", "mkv"}, "file-video", 0xFFD81B60},
        {{"jpg", "jpeg", "png", "gif", "webp", "heic"}, "image", 0xFF3949AB},
    }};
    for (const Kind &kind : kKinds) {
        for (const char *e : kind.extensions) {
            // A kind with fewer than six extensions leaves null pointers at the end of its array,
            // so e is tested before it is compared.
            if (e && ext == QLatin1String(e))
                return {QString::fromLatin1(kind.glyph), QColor::fromRgba(kind.colour)};
        }
    }
    return {QStringLiteral("file"), QColor::fromRgba(0xFF78909C)};
}

QString libraryDate(qint64 addedAtMs)
{
    // The day is taken in local time, so the same item can show another date in another time zone.
    const QDate day = QDateTime::fromMSecsSinceEpoch(addedAtMs).toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}
