#pragma once

#include <QColor>
#include <QSizeF>

class QPainter;
class QRectF;

// The floating window's edge handle: a white pill `width` × 84 with a dark translucent outline and
// a faint shadow. The pill's corners are rounded by half its width.
constexpr double kOverlayHandleHeight = 84.0;

// Paints the handle into a w × h area: the shadow (the pill grown by 2 and moved down 0.5,
// 0x26000000, softened by about half a pixel), the outline (the pill grown by 2, 0x800F2341),
// then the white body.
void paintOverlayHandle(QPainter &painter, const QSizeF &size);

// The height key of the floating panel: a rounded rectangle (radius 3) filled white, its top part
// (the height × ratio) filled with the colour, and outlined in the colour 1.5 wide.
void paintHeightIcon(QPainter &painter, const QRectF &rect, double ratio, const QColor &color);
