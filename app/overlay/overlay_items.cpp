/*
 * Connects the painting and layout functions to Qt Quick. The two painted items store their
 * properties; a setter that sees a change emits its signal and calls update(), which makes Qt call
 * paint() later. OverlayLayout holds no state: it converts the arguments where needed, calls the
 * layout function and packs the result into a map.
 */
#include "overlay/overlay_items.h"

#include "overlay/overlay_handle.h"
#include "widgets/nav_icons.h"

#include <QPainter>

OverlayHandleVisual::OverlayHandleVisual(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The 8 leaves 4 on each side, enough for the shadow, which reaches 3 below the pill (2 + 0.5
    // + 0.5).
    setImplicitWidth(m_pillWidth + 8);
    setImplicitHeight(kOverlayHandleHeight + 8);
}

void OverlayHandleVisual::setPillWidth(double width)
{
    if (qFuzzyCompare(width, m_pillWidth))
        return;
    m_pillWidth = width;
    setImplicitWidth(width + 8);
    Q_EMIT pillWidthChanged();
    update();
}

void OverlayHandleVisual::paint(QPainter *painter)
{
    // Centring uses the item's actual size, which may differ from the implicit one: in an item 20
    // wide, a pill of 6 starts at x = 7.
    painter->translate((width() - m_pillWidth) / 2, (height() - kOverlayHandleHeight) / 2);
    paintOverlayHandle(*painter, QSizeF(m_pillWidth, kOverlayHandleHeight));
}

OverlayHeightIcon::OverlayHeightIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitWidth(13);
    setImplicitHeight(19);
}

void OverlayHeightIcon::setRatio(double ratio)
{
    if (qFuzzyCompare(ratio, m_ratio))
        return;
    m_ratio = ratio;
    Q_EMIT ratioChanged();
    update();
}

void OverlayHeightIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void OverlayHeightIcon::paint(QPainter *painter)
{
    paintHeightIcon(*painter, QRectF(0, 0, width(), height()), m_ratio, m_color);
}

QVariantMap OverlayLayout::planRows(const QVariantList &widths, double gap, double maxWidth) const
{
    QList<double> measured;
    // An entry that can't be read as a number becomes 0 but keeps its place, so positions in
    // measured match those in widths.
    for (const QVariant &w : widths)
        measured << w.toDouble();
    const ExpandRowPlan plan = planExpandRows(measured, gap, maxWidth);
    QVariantList rows;
    for (const QList<int> &row : plan.rows) {
        QVariantList indices;
        for (int i : row)
            indices << i;
        rows << QVariant(indices);
    }
    return {{QStringLiteral("scale"), plan.scale}, {QStringLiteral("rows"), rows}};
}

QVariantMap OverlayLayout::modeBar(const QList<int> &modes, int actionCount, double width) const
{
    const ModeBarLayout bar = keyboardModeToolbarLayout(modes, actionCount, width);
    QVariantList ids;
    for (int id : bar.ids)
        ids << id;
    QVariantList centres;
    for (double x : bar.centres)
        centres << x;
    return {{QStringLiteral("ids"), ids},
            {QStringLiteral("diameter"), bar.diameter},
            {QStringLiteral("step"), bar.step},
            {QStringLiteral("centres"), centres}};
}
