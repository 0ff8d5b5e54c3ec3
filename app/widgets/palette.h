#pragma once

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

// Colours of the phrase cards and the group sidebar (light and dark), and the URLs of the
// kit's monochrome icons (qml-assets/icons).
class Pal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QColor cardColor(bool dark) { return dark ? QColor::fromRgba(0xFF272B34) : QColor(Qt::white); }
    Q_INVOKABLE static QColor sideBoxColor(bool dark)
    {
        return dark ? QColor::fromRgba(0xFF1F2229) : QColor::fromRgba(0xFFE8ECF4);
    }
    Q_INVOKABLE static QColor sideLineColor(bool dark)
    {
        return dark ? QColor::fromRgba(0xFF3A404C) : QColor::fromRgba(0xFFCBD2DF);
    }
    Q_INVOKABLE static QUrl icon(const QString &name)
    {
        return QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/qml-assets/icons/") + name + QStringLiteral(".svg"));
    }
    // Compact dialog layout: the height left above the on-screen keyboard is below the threshold.
    Q_INVOKABLE static bool isCompactDialog(qreal windowHeight, qreal keyboardInset, qreal threshold = 330)
    {
        return windowHeight - keyboardInset < threshold;
    }
};
