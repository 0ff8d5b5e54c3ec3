/*
 * Turns the small integer ids of tabs and modes into labels, glyph names and badge colours, works
 * out the measures of the bars, and paints the glyphs as vector paths. Glyph names are plain
 * strings that tie the parts together: the id lookups return them, the two painted items store
 * them, and paintGlyph matches them against its branches, so a rename has to be made on both
 * sides. Label fitting runs from fitLabels through fitNavLabels, which tries sizes and wrap modes
 * by laying the text out. The items' setters store a value, signal the change and request a
 * repaint; paint then reads the stored members.
 */
#include "widgets/nav_icons.h"

#include "l10n/lang.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QImage>
#include <QtMath>

#include <algorithm>

QString navBarLabel(int id)
{
    // Soft hyphens (U+00AD) mark where a long word of the language may be broken: invisible on one
    // line, a hyphen at the end of a broken one.
    switch (id) {
    case 0:
        return tr(QStringLiteral("常用语"), QStringLiteral("Phras\u00ADes"));
    case 1:
        return tr(QStringLiteral("图片"), QStringLiteral("Im\u00ADages"));
    case 2:
        return tr(QStringLiteral("云空间"), QStringLiteral("Cloud Space"));
    case 3:
        return tr(QStringLiteral("剪贴板"), QStringLiteral("Clip\u00ADboard"));
    case 4:
        return tr(QStringLiteral("设置"), QStringLiteral("Set\u00ADtings"));
    case 5:
        return tr(QStringLiteral("新增"), QStringLiteral("Add"));
    default:
        return tr(QStringLiteral("收起"), QStringLiteral("Collapse"));
    }
}

// Working from the bar's label keeps one table of strings; the soft hyphens are taken out for
// places that do not break words.
QString keyboardModeLabel(int id) { return navBarLabel(id).remove(QChar(0x00AD)); }

// With 5 items, a width of 200 gives (200 - 32 - 32) / 5 = 27.2; a width of 360 gives 59.2, held
// at 32, and 180 gives 23.2, raised to 24.
double badgeSizeFor(int n, double w)
{
    // Also keeps a count of 0 away from the division below.
    if (n <= 0)
        return 32;
    return std::clamp((w - 32 - (n - 1) * 8) / n, 24.0, 32.0);
}

double navTextFactor(double textScale) { return std::clamp(textScale, 1.0, 1.3); }

// A badge of 32 gives 59 at factor 1, and 63.125 at factor 1.3, where the last term adds 4.125 for
// the taller text.
double navBarHeight(double badgeSize, double textFactor) { return 27 + badgeSize + (textFactor - 1) * 13.75; }

namespace {

// The lines the text takes when laid out as a Text item lays it out (design metrics) in `room`
// pixels; 0 when a line is wider than that.
int linesOf(const QString &text, const QFont &font, double room, QTextOption::WrapMode wrap)
{
    QTextOption option;
    option.setWrapMode(wrap);
    option.setUseDesignMetrics(true);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    bool fits = true;
    // createLine returns an invalid line once the text is used up, which ends the loop.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Setting the width is what fills the line with text, so it must come before the natural
        // width is read and before the next line is created.
        line.setLineWidth(room);
        // A line can still be too wide when wrapping is off or a word has no break. The loop runs
        // on regardless, so that endLayout is reached.
        fits = fits && line.naturalTextWidth() <= room;
        ++lines;
    }
    layout.endLayout();
    return fits ? lines : 0;
}

// The most lines a label takes at that size; 0 when one does not fit at all.
int mostLines(const QStringList &labels, QFont font, int size, double room, QTextOption::WrapMode wrap)
{
    // The font is this function's own copy, so the caller's keeps its size between attempts.
    font.setPixelSize(size);
    int most = 0;
    for (const QString &label : labels) {
        const int lines = linesOf(label, font, room, wrap);
        // One label that does not fit rejects the size for the whole bar, since they all share it.
        // An empty list also ends in 0.
        if (lines == 0)
            return 0;
        most = std::max(most, lines);
    }
    return most;
}

}  // namespace

NavLabelFit fitNavLabels(const QStringList &labels, QFont font, double room)
{
    // What is tried, in turn: the lines allowed, where a line may break, the sizes from largest
    // down. A readable size on more lines comes before a smaller one; breaking inside a word
    // where no soft hyphen marks a place (which Qt does without a hyphen) comes last.
    struct Attempt {
        int maxLines;
        QTextOption::WrapMode wrap;
        int largest;
        int smallest;
    };
    // The first row and size that fit win, so the order of the rows is the order of preference.
    // The sizes tried are 11 and 10 on one line, then on two, then on three; 9 and 8 on two; 8 and
    // 7 on one, then on three; and last 7 with breaks anywhere.
    static constexpr Attempt attempts[] = {
        {1, QTextOption::NoWrap, NavLabelFit::kLargest, NavLabelFit::kReadable},
        {2, QTextOption::WordWrap, NavLabelFit::kLargest, NavLabelFit::kReadable},
        {NavLabelFit::kMostLines, QTextOption::WordWrap, NavLabelFit::kLargest, NavLabelFit::kReadable},
        {2, QTextOption::WordWrap, NavLabelFit::kReadable - 1, NavLabelFit::kSmallest},
        {1, QTextOption::NoWrap, NavLabelFit::kSmallest, NavLabelFit::kSmallestWhole},
        {3, QTextOption::WordWrap, NavLabelFit::kSmallest, NavLabelFit::kSmallestWhole},
        {3, QTextOption::WrapAtWordBoundaryOrAnywhere, NavLabelFit::kSmallestWhole, NavLabelFit::kSmallestWhole},
    };
    // A bar with no width yet: every size would be laid out (and each size's fonts found) for a
    // fit that is replaced as soon as the bar has its width.
    if (room <= 0)
        return NavLabelFit{};
    // A pixel of slack: the item's own layout may round differently.
    const double usable = room - 1;
    // Preset to the last resort, which stands when no attempt fits or there are no labels.
    NavLabelFit fit;
    fit.pixelSize = NavLabelFit::kSmallestWhole;
    fit.lines = NavLabelFit::kMostLines;
    // A lambda called on the spot, so that its return leaves both loops at once.
    [&] {
        for (const Attempt &a : attempts)
            for (int size = a.largest; size >= a.smallest; --size)
                if (const int lines = mostLines(labels, font, size, usable, a.wrap); lines > 0 && lines <= a.maxLines) {
                    fit.pixelSize = size;
                    // The count actually taken, which may be lower than the attempt allows.
                    fit.lines = lines;
                    return;
                }
    }();
    return fit;
}

NavLabelFit NavIcons::fitLabels(const QList<int> &ids, const QFont &font, double room) const
{
    QStringList labels;
    // The bar's own label is measured, soft hyphens included; the plain one would lack the break
    // places that the wrapping attempts rely on.
    for (int id : ids)
        labels << navBarLabel(id);
    return fitNavLabels(labels, font, room);
}

ModeBarLayout keyboardModeToolbarLayout(const QList<int> &modes, int actionCount, double width)
{
    // The extra buttons are offered only when exactly four modes are given. Modes 0 to 3 with an
    // action count of 1 yield 0, 1, 2, 3, 5; with 2 they yield 0, 1, 2, 3, 5, 4.
    QList<int> candidates = modes;
    if (modes.size() == 4)
        candidates << 5 << 4 << 6;
    ModeBarLayout layout;
    for (int id : candidates) {
        // Ids below 4 pass whatever the action count; 4 and 5 are held to it even when they come
        // from the caller's own list.
        if (id < 4 || (id == 5 && actionCount >= 1) || (id == 4 && actionCount >= 2))
            layout.ids << id;
    }
    const int n = int(layout.ids.size());
    // Leaves 4 pixels free at either end, which the centres below add back on the left.
    const double a = std::max(0.0, width - 8);
    // Without buttons the divisor below would be -10, so the empty layout is returned with its
    // zeros.
    if (n == 0)
        return layout;
    // Buttons are 36 wide with gaps of 10 and shrink in proportion when that is too much. Five
    // need 220: a width of 118 leaves 110, half of it, so the diameter is 18.
    const double b = 36 * std::min(1.0, a / (36.0 * n + 10.0 * (n - 1)));
    // Spreads the buttons over the whole width: with five at 18 in 110, the step is 18 + 20 / 4 =
    // 23, the centres run from 13 to 105 and the last edge is at 114. A single button has no gap
    // to divide by and stays at the left.
    const double s = n >= 2 ? b + (a - n * b) / (n - 1) : b;
    layout.diameter = b;
    layout.step = s;
    for (int i = 0; i < n; ++i)
        layout.centres << b / 2 + 4 + i * s;
    return layout;
}

// The white glyph on each of the navigation's five colours (orange, green, blue, purple, slate)
// reaches a contrast of 3:1 (tools/theme/contrast.py).
QColor settingsBadgeColorValue(SettingsBadgeColor c)
{
    // QColor built from a QRgb ignores the alpha byte, so these colours are opaque. There is no
    // default label, which lets a compiler warn when a new enumerator is left out; a value outside
    // the enum ends at the return below.
    switch (c) {
    case SettingsBadgeColor::blue:
        return QColor(0xFF2F80ED);
    case SettingsBadgeColor::gold:
        return QColor(0xFFE0A800);
    case SettingsBadgeColor::gray:
        return QColor(0xFF8E8E93);
    case SettingsBadgeColor::green:
        return QColor(0xFF34A853);
    case SettingsBadgeColor::indigo:
        return QColor(0xFF5856D6);
    case SettingsBadgeColor::orange:
        return QColor(0xFFE5700F);
    case SettingsBadgeColor::pink:
        return QColor(0xFFFF4F8B);
    case SettingsBadgeColor::purple:
        return QColor(0xFF9B51E0);
    case SettingsBadgeColor::red:
        return QColor(0xFFEB4D3D);
    case SettingsBadgeColor::slate:
        return QColor(0xFF64748B);
    case SettingsBadgeColor::teal:
        return QColor(0xFF14B8A6);
    }
    return QColor(0xFF2F80ED);
}

QColor settingsBadgeGradientTop(SettingsBadgeColor c)
{
    const QColor base = settingsBadgeColorValue(c);
    // Blue's channels 47, 128 and 237 become 68, 141 and 239; an alpha of 255 stays as it is.
    auto towardsWhite = [](int v) { return int(std::lround(v + (255 - v) * 0.1)); };
    return QColor(towardsWhite(base.red()), towardsWhite(base.green()), towardsWhite(base.blue()),
                  towardsWhite(base.alpha()));
}

QString keyboardModeGlyph(int id)
{
    if (id > 3) {
        if (id == 4)
            return QStringLiteral("gearOutline");
        if (id == 5)
            return QStringLiteral("plus");
        return QStringLiteral("chevronDown");
    }
    if (id == 0 || id == 1 || id == 2)
        return QStringLiteral("mode") + QString::number(id);
    // Reached by id 3 and by negative ids.
    return QStringLiteral("mode3");
}

namespace {

// Draws an icon of the kit in one colour, side x side, centred on a point: the SVG is rendered
// into an image in the painter's device pixels and then tinted.
void paintIcon(QPainter &painter, const QString &name, double side, QPointF centre, const QColor &color)
{
    QSvgRenderer svg(QStringLiteral(":/qt/qml/Quipstow/qml-assets/icons/") + name + QStringLiteral(".svg"));
    if (!svg.isValid())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so that the icon is not rendered short of detail: a side of 18 at ratio 1.25
    // gives 23 pixels. At least 1 keeps the image from being null.
    const int pixels = std::max(1, int(std::ceil(side * ratio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // Lives in its own block so that painting on the image has ended before the image is
        // changed and drawn below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps the alpha already in the image and replaces its colour, so the SVG serves
        // purely as a mask.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    // Set after rendering, which works in raw pixels; from here on the image measures its size in
    // logical units for drawImage.
    image.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(centre.x() - side / 2, centre.y() - side / 2), image);
}

QPainterPath bubblePath()
{
    QPainterPath p;
    p.addRoundedRect(QRectF(3, 3, 18, 14), 3, 3);
    QPainterPath tail;
    tail.moveTo(7, 16);
    tail.lineTo(9, 21);
    tail.lineTo(13, 16);
    tail.closeSubpath();
    // United into one outline, because the tail overlaps the body by one unit and a stroke would
    // otherwise show the edges crossing inside.
    return p.united(tail);
}

QPainterPath cloudPath()
{
    QPainterPath p;
    p.addEllipse(QPointF(7, 14), 4.5, 4);
    QPainterPath b;
    b.addEllipse(QPointF(12.5, 10.5), 5.5, 5.5);
    QPainterPath c;
    c.addEllipse(QPointF(17.5, 13.5), 4.5, 4.5);
    QPainterPath base;
    // Fills the gaps between the circles down to y 18, where both outer ones also end, giving the
    // cloud a flat bottom.
    base.addRect(QRectF(7, 12, 10.5, 6));
    return p.united(b).united(c).united(base);
}

QPainterPath gearPath(bool withHole)
{
    QPainterPath p;
    const int teeth = 8;
    bool first = true;
    for (int k = 0; k < teeth; ++k) {
        const double centre = k * 360.0 / teeth;
        // Angle and radius of a tooth's four corners: foot, tip, tip, foot. Teeth are 45 degrees
        // apart, so the first ends at 14, the next begins at 31, and a straight line joins them.
        const double pts[4][2] = {{centre - 14, 7.8}, {centre - 8, 10.5}, {centre + 8, 10.5}, {centre + 14, 7.8}};
        for (const auto &pt : pts) {
            const double rad = qDegreesToRadians(pt[0]);
            const QPointF q(12 + pt[1] * std::cos(rad), 12 + pt[1] * std::sin(rad));
            if (first) {
                p.moveTo(q);
                first = false;
            } else {
                p.lineTo(q);
            }
        }
    }
    p.closeSubpath();
    if (withHole)
        p.addEllipse(QPointF(12, 12), 3.2, 3.2);
    return p;
}

}  // namespace

// Works in 24-unit coordinates, so the pen scales too: at 19 pixels, a width of 2 comes out near
// 1.6. A rectangle that is not square has the glyph at its top left, not centred. A name that
// matches no branch paints nothing.
void paintGlyph(QPainter &painter, const QString &glyph, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    const double scale = std::min(rect.width(), rect.height()) / 24.0;
    painter.scale(scale, scale);
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    if (glyph == QLatin1String("mode0")) {
        painter.drawPath(bubblePath());
        const QPointF bolt[] = {{13, 6}, {10, 10.5}, {14, 10.5}, {11, 15}};
        painter.drawPolyline(bolt, 4);
    } else if (glyph == QLatin1String("mode1")) {
        painter.drawRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
        painter.drawEllipse(QPointF(15, 8), 1.8, 1.8);
        const QPointF hill1[] = {{3, 17}, {9, 11}, {15, 17}};
        const QPointF hill2[] = {{13, 15}, {16.5, 12}, {21, 16}};
        painter.drawPolyline(hill1, 3);
        painter.drawPolyline(hill2, 3);
    } else if (glyph == QLatin1String("mode2")) {
        painter.drawPath(cloudPath());
    } else if (glyph == QLatin1String("mode3") || glyph == QLatin1String("scissors")) {
        painter.drawEllipse(QPointF(7, 18), 2.5, 2.5);
        painter.drawEllipse(QPointF(17, 18), 2.5, 2.5);
        painter.drawLine(QPointF(8.6, 16), QPointF(16.5, 4));
        painter.drawLine(QPointF(15.4, 16), QPointF(7.5, 4));
    } else if (glyph == QLatin1String("bubbleFilled")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(bubblePath());
    } else if (glyph == QLatin1String("photoFilled")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
        QPainterPath inner;
        inner.addRect(QRectF(5, 6, 14, 12));
        painter.drawPath(frame.subtracted(inner));
        painter.drawEllipse(QPointF(15, 9.5), 1.8, 1.8);
        // The hills stand on y 18, the inner edge of the frame, so the two filled shapes join.
        const QPointF hills[] = {{5, 18}, {9.5, 12}, {13, 16}, {15.5, 13.5}, {19, 18}};
        painter.drawPolygon(hills, 5);
    } else if (glyph == QLatin1String("cloudFilled")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(cloudPath());
    } else if (glyph == QLatin1String("gearSolid")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        QPainterPath gear = gearPath(true);
        // With the odd-even rule the circle inside the outline stays empty, whichever way it is
        // wound.
        gear.setFillRule(Qt::OddEvenFill);
        painter.drawPath(gear);
    } else if (glyph == QLatin1String("gearOutline")) {
        // The painter holds its own copy of the pen, so a changed width takes effect only once the
        // pen is set again.
        pen.setWidthF(1.8);
        painter.setPen(pen);
        painter.drawPath(gearPath(true));
    } else if (glyph == QLatin1String("plus")) {
        painter.drawLine(QPointF(12, 5), QPointF(12, 19));
        painter.drawLine(QPointF(5, 12), QPointF(19, 12));
    } else if (glyph == QLatin1String("chevronDown")) {
        const QPointF pts[] = {{6, 9}, {12, 15}, {18, 9}};
        painter.drawPolyline(pts, 3);
    } else if (glyph == QLatin1String("chevronForward")) {
        const QPointF pts[] = {{9, 5}, {16, 12}, {9, 19}};
        painter.drawPolyline(pts, 3);
    } else if (glyph == QLatin1String("stackedCards")) {
        pen.setWidthF(1.8);
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(QPointF(2.5, 10), QPointF(15.8, 20.5)), 0.8, 0.8);
        // The cards behind show just their top and right edges, each moved 3.5 units right and up
        // from the one before.
        const QPointF back1[] = {{6, 6.5}, {19.3, 6.5}, {19.3, 17}};
        const QPointF back2[] = {{9.5, 3}, {22.8, 3}, {22.8, 13.5}};
        painter.drawPolyline(back1, 3);
        painter.drawPolyline(back2, 3);
    }
    painter.restore();
}

QString NavIcons::navGlyph(int id) const
{
    switch (id) {
    case 0:
        return QStringLiteral("bubbleFilled");
    case 1:
        return QStringLiteral("photoFilled");
    case 2:
        return QStringLiteral("cloudFilled");
    case 3:
        return QStringLiteral("scissors");
    default:
        return QStringLiteral("gearSolid");
    }
}

// Returned as int because the badge's colour property is an int; the enum's order is therefore
// part of what QML sees.
int NavIcons::navColor(int id) const
{
    switch (id) {
    case 0:
        return int(SettingsBadgeColor::orange);
    case 1:
        return int(SettingsBadgeColor::green);
    case 2:
        return int(SettingsBadgeColor::blue);
    case 3:
        return int(SettingsBadgeColor::purple);
    default:
        return int(SettingsBadgeColor::slate);
    }
}

GlyphIcon::GlyphIcon(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void GlyphIcon::setGlyph(const QString &g)
{
    if (g == m_glyph)
        return;
    m_glyph = g;
    emit glyphChanged();
    update();
}

void GlyphIcon::setColor(const QColor &c)
{
    if (c == m_color)
        return;
    m_color = c;
    emit colorChanged();
    update();
}

void GlyphIcon::paint(QPainter *painter)
{
    const double side = std::min(width(), height());
    // Centres the square, as paintGlyph does not: an item of 30 x 20 gets a square of 20 at x 5.
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    paintGlyph(*painter, m_glyph, square, m_color);
}

SettingsIconBadge::SettingsIconBadge(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

void SettingsIconBadge::setGlyph(const QString &g)
{
    if (g == m_glyph)
        return;
    m_glyph = g;
    emit changed();
    update();
}

void SettingsIconBadge::setIcon(const QString &name)
{
    if (name == m_icon)
        return;
    m_icon = name;
    emit changed();
    update();
}

void SettingsIconBadge::setBadgeColor(int c)
{
    // The upper bound relies on teal being the last enumerator: -1 becomes blue and 99 becomes
    // teal. A colour added after teal would be unreachable.
    const auto value = SettingsBadgeColor(std::clamp(c, 0, int(SettingsBadgeColor::teal)));
    if (value == m_color)
        return;
    m_color = value;
    emit changed();
    update();
}

void SettingsIconBadge::setSize(double s)
{
    if (qFuzzyCompare(s, m_size))
        return;
    m_size = s;
    // Layouts follow the implicit size, while paint draws from m_size at the item's origin, so
    // both must change together.
    setImplicitSize(s, s);
    emit changed();
    update();
}

void SettingsIconBadge::paint(QPainter *painter)
{
    const double s = m_size;
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, s);
    gradient.setColorAt(0, settingsBadgeGradientTop(m_color));
    gradient.setColorAt(1, settingsBadgeColorValue(m_color));
    const double r = s * 14 / 30;
    // A continuous-corner square: the corners follow a superellipse-like curve rather than an arc.
    QPainterPath path;
    // The cap keeps neighbouring corners from overlapping. At size 30 the radius is 14 and 14 *
    // 1.28 = 17.92 is cut to 15, so the curves meet at the middle of each side.
    const double k = std::min(r * 1.28, s / 2);
    path.moveTo(k, 0);
    path.lineTo(s - k, 0);
    path.cubicTo(s - k * 0.25, 0, s, k * 0.25, s, k);
    path.lineTo(s, s - k);
    path.cubicTo(s, s - k * 0.25, s - k * 0.25, s, s - k, s);
    path.lineTo(k, s);
    path.cubicTo(k * 0.25, s, 0, s - k * 0.25, 0, s - k);
    path.lineTo(0, k);
    path.cubicTo(0, k * 0.25, k * 0.25, 0, k, 0);
    painter->fillPath(path, gradient);
    // An icon takes precedence over a glyph; a name without a valid SVG leaves the bare square.
    if (!m_icon.isEmpty()) {
        paintIcon(*painter, m_icon, s * 18 / 30, QPointF(s / 2, s / 2), Qt::white);
        return;
    }
    const double g = s * 19 / 30;
    paintGlyph(*painter, m_glyph, QRectF((s - g) / 2, (s - g) / 2, g, g), Qt::white);
}
