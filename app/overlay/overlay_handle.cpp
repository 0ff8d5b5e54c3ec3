/*
 * Draws the edge handle and the height icon from the rounded paths that pill() builds. Both
 * functions save the painter's state first and restore it last, so pen, brush and clip don't leak
 * to the caller.
 */
#include "overlay/overlay_handle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
QPainterPath pill(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}
}  // namespace

void paintOverlayHandle(QPainter &painter, const QSizeF &size)
{
    const double w = size.width();
    const double r = w / 2;
    const QRectF body(0, 0, w, size.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A blur of sigma 0.5 spreads the shadow by about a pixel: a wider, fainter ring under it.
    const QRectF shadow = body.adjusted(-2, -2, 2, 2).translated(0, 0.5);
    painter.setBrush(QColor::fromRgba(0x13000000));
    // The radius grows with the rectangle to keep the ends half round: for w = 6 the ring is 11
    // wide and its radius is 3 + 2.5 = 5.5.
    painter.drawPath(pill(shadow.adjusted(-0.5, -0.5, 0.5, 0.5), r + 2.5));
    painter.setBrush(QColor::fromRgba(0x26000000));
    painter.drawPath(pill(shadow, r + 2));
    painter.setBrush(QColor::fromRgba(0x800F2341));
    painter.drawPath(pill(body.adjusted(-2, -2, 2, 2), r + 2));
    painter.setBrush(Qt::white);
    painter.drawPath(pill(body, r));
    painter.restore();
}

void paintHeightIcon(QPainter &painter, const QRectF &rect, double ratio, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = pill(rect, 3);
    painter.setClipPath(outline);
    painter.fillRect(rect, Qt::white);
    // A ratio outside 0 to 1 is clamped, so 1.4 fills the whole icon.
    painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), rect.height() * std::clamp(ratio, 0.0, 1.0)), color);
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 1.5));
    // The pen straddles its path, so an inset of half its width keeps the stroke inside rect.
    painter.drawPath(pill(rect.adjusted(0.75, 0.75, -0.75, -0.75), 3));
    painter.restore();
}
