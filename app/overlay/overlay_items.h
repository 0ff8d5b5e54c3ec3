#pragma once

#include "overlay/expand_action_row.h"
#include "overlay/overlay_app.h"
#include "overlay/overlay_dialog_observer.h"
#include "overlay/overlay_file_actions.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

// The floating window's painted items and helpers, and its C++ types as the views know them.

// The edge handle's pill of `pillWidth` × 84. The item is 8 wider and 8 higher than the pill, which
// it paints centred, so that the outline and shadow around it are not cut off.
class OverlayHandleVisual : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double pillWidth READ pillWidth WRITE setPillWidth NOTIFY pillWidthChanged)
public:
    explicit OverlayHandleVisual(QQuickItem *parent = nullptr);
    double pillWidth() const { return m_pillWidth; }
    void setPillWidth(double width);
    void paint(QPainter *painter) override;
Q_SIGNALS:
    void pillWidthChanged();

private:
    double m_pillWidth = 6;
};

// The icon of a height key: the share `ratio` of a rounded rectangle filled from the top.
class OverlayHeightIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double ratio READ ratio WRITE setRatio NOTIFY ratioChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit OverlayHeightIcon(QQuickItem *parent = nullptr);
    double ratio() const { return m_ratio; }
    void setRatio(double ratio);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;
Q_SIGNALS:
    void ratioChanged();
    void colorChanged();

private:
    double m_ratio = 0.5;
    QColor m_color = QColor::fromRgba(0xFF2F6FDE);
};

// Layout helpers for the views, as the singleton "OverlayLayout".
class OverlayLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // {"scale": double, "rows": [[index, …], …]} of planExpandRows.
    Q_INVOKABLE QVariantMap planRows(const QVariantList &widths, double gap, double maxWidth) const;
    Q_INVOKABLE int flex(double labelWidth) const { return expandFlex(labelWidth); }
    // {"ids": [...], "diameter", "step", "centres": [...]} of the round-button mode bar.
    Q_INVOKABLE QVariantMap modeBar(const QList<int> &modes, int actionCount, double width) const;
};

struct OverlayHomeStateForeign {
    Q_GADGET
    QML_FOREIGN(OverlayHomeState)
    QML_NAMED_ELEMENT(OverlayHomeState)
    QML_UNCREATABLE("made by the floating window's entry point")
};

struct OverlayFileActionsForeign {
    Q_GADGET
    QML_FOREIGN(OverlayFileActions)
    QML_NAMED_ELEMENT(OverlayFileActions)
    QML_UNCREATABLE("made by the floating window's state")
};

struct OverlayDialogObserverForeign {
    Q_GADGET
    QML_FOREIGN(OverlayDialogObserver)
    QML_NAMED_ELEMENT(OverlayDialogObserver)
    QML_UNCREATABLE("made by the floating window's entry point")
};
