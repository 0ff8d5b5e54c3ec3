#pragma once

#include <QColor>
#include <QString>

// "1023 B", "1.5 KB", "2.0 MB", "1.00 GB": one decimal below a gigabyte, two above, no
// thousands separators.
QString formatFileSize(qint64 bytes);

// The glyph (an icon name of qml-assets/icons) and colour of a file kind.
struct FileIcon {
    QString glyph;
    QColor colour;
    bool operator==(const FileIcon &) const = default;
};
// By lower-case extension without the dot, compared exactly; any other gives the generic file.
FileIcon fileIcon(const QString &ext);

// The day an item was added (milliseconds since the epoch), in local time: "2024-03-05".
QString libraryDate(qint64 addedAtMs);
