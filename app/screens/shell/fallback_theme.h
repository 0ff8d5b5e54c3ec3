/*
 * Supplies a fixed light palette to QML. Each getter returns a constant, so the properties can be
 * CONSTANT and bindings need no change signal.
 */
#pragma once

#include <QColor>
#include <QObject>

// The colours the shell needs, used as the "Theme" singleton until the full theme is wired in.
class FallbackTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor navIndicator READ navIndicator CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant CONSTANT)
public:
    using QObject::QObject;
    // Has to agree with the values below, which put near-black text on a near-white background.
    bool dark() const { return false; }
    QColor background() const { return QColor(0xF4, 0xF6, 0xFA); }
    QColor surface() const { return Qt::white; }
    QColor navIndicator() const { return QColor(0xDC, 0xE6, 0xFA); }
    QColor primary() const { return QColor(0x2F, 0x6F, 0xDE); }
    QColor onSurface() const { return QColor(0x1A, 0x1C, 0x1E); }
    QColor onSurfaceVariant() const { return QColor(0x44, 0x47, 0x4E); }
};
