#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class QPainter;

// Navigation and settings icons: the labels and glyphs of the tab and mode ids (0 Phrases,
// 1 Images, 2 Cloud Space, 3 Clipboard, 4 Settings, 5 Add, anything else Collapse), the bottom
// navigation's measures, the floating window's mode bar layout, and the settings badges.

// The label of a tab or mode id, translated.
QString keyboardModeLabel(int id);
// The label of a tab or mode id in the bottom navigation: keyboardModeLabel's, with the places
// marked where a word too long for a narrow cell may be broken with a hyphen.
QString navBarLabel(int id);

// Badge size of the bottom navigation for n items in width w: (w - 32 - (n - 1) * 8) / n,
// clamped to 24..32.
double badgeSizeFor(int n, double w);
// The label's text factor: the text scale, clamped to 1.0..1.3.
double navTextFactor(double textScale);
// Height of the bottom navigation: 27 + b + (f - 1) * 13.75.
double navBarHeight(double badgeSize, double textFactor);

// How the bottom navigation sets its labels: one pixel size for every label, and the most lines a
// label takes.
struct NavLabelFit {
    Q_GADGET
    QML_VALUE_TYPE(navLabelFit)
    Q_PROPERTY(int pixelSize MEMBER pixelSize)
    Q_PROPERTY(int lines MEMBER lines)
public:
    static constexpr int kLargest = 11;
    static constexpr int kSmallest = 8;
    // The smallest size still easily read: a label takes more lines (up to kMostLines) before it
    // is drawn smaller; only the narrowest cells, narrower than a 360 px window gives, go below.
    static constexpr int kReadable = 10;
    // A word that does not fit the cell at kSmallest keeps one line down to this size; the
    // narrowest windows take up to kMostLines lines at it.
    static constexpr int kSmallestWhole = 7;
    static constexpr int kMostLines = 3;

    int pixelSize = kLargest;
    int lines = 1;
    bool operator==(const NavLabelFit &) const = default;
};
// Fits the labels, in `font` (its pixel size is replaced), into `room` pixels each: on one line at
// the largest size down to kReadable; else broken only where the language allows a break
// (between words, between CJK characters, at a soft hyphen), on two lines and then on up to
// kMostLines lines, at the largest size down to kReadable; else on two lines down to
// kSmallest; else on one line down to kSmallestWhole (a single word longer than the cell); else
// on up to three lines at kSmallest or kSmallestWhole, the last resort breaking inside a word.
// `lines` is the most any label takes. With no room (a bar not laid out yet) nothing is tried: the
// largest size on one line.
NavLabelFit fitNavLabels(const QStringList &labels, QFont font, double room);

// Layout of the floating window's round-button mode bar in width w.
struct ModeBarLayout {
    QList<int> ids;
    double diameter = 0;
    double step = 0;
    QList<double> centres;  // x of each button's centre
};
ModeBarLayout keyboardModeToolbarLayout(const QList<int> &modes, int actionCount, double width);

enum class SettingsBadgeColor { blue, gold, gray, green, indigo, orange, pink, purple, red, slate, teal };
QColor settingsBadgeColorValue(SettingsBadgeColor c);
// The colour moved 10 % of the way towards white (every channel, alpha included).
QColor settingsBadgeGradientTop(SettingsBadgeColor c);

// The glyph names drawn by paintGlyph, on a 24-unit grid scaled into the rectangle:
// "mode0".."mode3" (bubble with bolt, picture, cloud, scissors; stroked), "bubbleFilled",
// "photoFilled", "cloudFilled", "scissors", "gearSolid", "gearOutline", "plus", "chevronDown",
// "chevronForward", "stackedCards".
void paintGlyph(QPainter &painter, const QString &glyph, const QRectF &rect, const QColor &color);
// The glyph of KeyboardModeIcon for an id: ids up to 3 (negative ones included) painted, 4 the
// outlined gear, 5 the plus, anything else the downward chevron.
QString keyboardModeGlyph(int id);

// Helpers for the QML views, as the singleton "NavIcons".
class NavIcons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString label(int id) const { return keyboardModeLabel(id); }
    Q_INVOKABLE QString barLabel(int id) const { return navBarLabel(id); }
    Q_INVOKABLE double badgeSizeFor(int n, double w) const { return ::badgeSizeFor(n, w); }
    Q_INVOKABLE double textFactor(double textScale) const { return navTextFactor(textScale); }
    Q_INVOKABLE double barHeight(double badgeSize, double textFactor) const
    {
        return navBarHeight(badgeSize, textFactor);
    }
    // The bottom navigation's labels of these tab ids fitted into `room` pixels each (fitNavLabels).
    Q_INVOKABLE NavLabelFit fitLabels(const QList<int> &ids, const QFont &font, double room) const;
    // Navigation badge glyph and colour of a tab id.
    Q_INVOKABLE QString navGlyph(int id) const;
    Q_INVOKABLE int navColor(int id) const;
    Q_INVOKABLE QString modeGlyph(int id) const { return keyboardModeGlyph(id); }
};

// A glyph drawn in one colour; repainted only when the glyph or colour changes.
class GlyphIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString glyph READ glyph WRITE setGlyph NOTIFY glyphChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit GlyphIcon(QQuickItem *parent = nullptr);
    QString glyph() const { return m_glyph; }
    void setGlyph(const QString &g);
    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    void paint(QPainter *painter) override;
Q_SIGNALS:
    void glyphChanged();
    void colorChanged();

private:
    QString m_glyph;
    QColor m_color = Qt::black;
};

// The coloured square badge of settings rows and the bottom navigation: a squircle of side s
// (radius s * 14 / 30) with a vertical gradient from gradientTop to the colour, and in white either
// the glyph at s * 19 / 30 or, for an icon of the kit (qml-assets/icons/<name>.svg), the icon at
// s * 18 / 30.
class SettingsIconBadge : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString glyph READ glyph WRITE setGlyph NOTIFY changed)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY changed)
    Q_PROPERTY(int badgeColor READ badgeColor WRITE setBadgeColor NOTIFY changed)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY changed)
public:
    explicit SettingsIconBadge(QQuickItem *parent = nullptr);
    QString glyph() const { return m_glyph; }
    void setGlyph(const QString &g);
    QString icon() const { return m_icon; }
    void setIcon(const QString &name);
    int badgeColor() const { return int(m_color); }
    void setBadgeColor(int c);
    double size() const { return m_size; }
    void setSize(double s);
    void paint(QPainter *painter) override;
Q_SIGNALS:
    void changed();

private:
    QString m_glyph;
    QString m_icon;
    SettingsBadgeColor m_color = SettingsBadgeColor::blue;
    double m_size = 30;
};
