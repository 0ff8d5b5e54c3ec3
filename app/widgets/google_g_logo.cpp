/*
 * Paints a four-part logo by filling SVG outlines, each in its own colour. The outlines are parsed
 * at the first paint and reused by every item after that.
 */
#include "widgets/google_g_logo.h"

#include "widgets/svg_path.h"

#include <QPainter>

namespace {

struct Segment {
    const char *path;
    QRgb colour;
};

// The blue bar and right arc, the green lower arc, the yellow left arc and the red upper arc.
const Segment kSegments[] = {
    {"M46.98 24.55c0-1.57-.15-3.09-.38-4.55H24v9.02h12.94c-.58 2.96-2.26 5.48-4.78 7.18l7.73 6c4.51-4.18 "
     "7.09-10.36 7.09-17.65z",
     0xFF4285F4},
    {"M24 48c6.48 0 11.93-2.13 15.89-5.81l-7.73-6c-2.15 1.45-4.92 2.3-8.16 2.3-6.26 0-11.57-4.22-13.47-9.91l-7.98 "
     "6.19C6.51 42.62 14.62 48 24 48z",
     0xFF34A853},
    {"M10.53 28.59c-.48-1.45-.76-2.99-.76-4.59s.27-3.14.76-4.59l-7.98-6.19C.92 16.46 0 20.12 0 24c0 3.88.92 7.54 "
     "2.56 10.78l7.97-6.19z",
     0xFFFBBC05},
    {"M24 9.5c3.54 0 6.71 1.22 9.21 3.6l6.85-6.85C35.9 2.38 30.47 0 24 0 14.62 0 6.51 5.38 2.56 13.22l7.98 "
     "6.19C12.43 13.72 17.74 9.5 24 9.5z",
     0xFFEA4335},
};

}  // namespace

GoogleGLogo::GoogleGLogo(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(20, 20);
    setAntialiasing(true);
}

void GoogleGLogo::paint(QPainter *painter)
{
    // Built in the order of kSegments, because the loop below pairs outline and colour by index.
    static const QList<QPainterPath> paths = [] {
        QList<QPainterPath> made;
        for (const Segment &segment : kSegments)
            made << parseSvgPath(QString::fromLatin1(segment.path));
        return made;
    }();
    painter->setRenderHint(QPainter::Antialiasing);
    // Maps the 48-unit design onto the item: at the implicit 20 × 20 the factor is about 0.417.
    // Width and height scale separately, so an item that is not square stretches the mark.
    painter->scale(width() / 48.0, height() / 48.0);
    painter->setPen(Qt::NoPen);
    for (qsizetype i = 0; i < paths.size(); ++i)
        painter->fillPath(paths[i], QColor::fromRgba(kSegments[i].colour));
}
