#pragma once

#include <QColor>
#include <QObject>
#include <QString>

// Size text of an attachment: "" below 1 byte, whole KB rounded up below 1 MB, else MB with one
// decimal.
QString formatBytes(qint64 bytes);

struct FileBadge {
    QColor color;
    QString text;
};
// The coloured badge of a document, by the extension of its title: PDF red, X (spreadsheet)
// green, W (anything else) blue.
FileBadge fileBadgeOf(const QString &fileName);

// The same helpers for the QML views.
class FileBadges : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QString formatBytes(qint64 bytes) const { return ::formatBytes(bytes); }
    Q_INVOKABLE QColor badgeColor(const QString &fileName) const { return fileBadgeOf(fileName).color; }
    Q_INVOKABLE QString badgeText(const QString &fileName) const { return fileBadgeOf(fileName).text; }
    // True when a tile of this side uses the compact form (a side that is not a number is not).
    Q_INVOKABLE bool isCompact(qreal size) const { return size < 40; }
};
