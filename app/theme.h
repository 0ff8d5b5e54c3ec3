#pragma once

#include "theme_colors.g.h"

#include <QColor>
#include <QDBusVariant>
#include <QObject>

#include <optional>

// The app's Material 3 colours for the current light or dark appearance: the colour roles of the
// seed colour (precomputed by tools/theme/generate.mjs) and the app's own surfaces and measures.
//
// Theme::instance() is the QML singleton "Theme". The appearance follows the desktop portal's
// "org.freedesktop.appearance" "color-scheme" where a portal answers with a preference, and
// otherwise whether Qt's palette is dark.
class Theme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)

    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY changed)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY changed)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY changed)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor onError READ onError NOTIFY changed)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY changed)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY changed)
    Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY changed)
    Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY changed)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY changed)
    Q_PROPERTY(QColor inverseOnSurface READ inverseOnSurface NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)

    // The app's own surfaces: page and app bar; cards, navigation bar and text field fill; the
    // navigation bar's indicator; the cards' shadow.
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY changed)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY changed)
    Q_PROPERTY(QColor navigationIndicator READ navigationIndicator NOTIFY changed)
    Q_PROPERTY(QColor cardShadow READ cardShadow NOTIFY changed)

    // Measures of the app's components.
    Q_PROPERTY(int cardRadius MEMBER cardRadius CONSTANT)  // also text fields and buttons
    Q_PROPERTY(int dialogRadius MEMBER dialogRadius CONSTANT)
    Q_PROPERTY(int cardElevation MEMBER cardElevation CONSTANT)
    Q_PROPERTY(int titleFontSize MEMBER titleFontSize CONSTANT)  // app bar title, in points
    Q_PROPERTY(int titleFontWeight MEMBER titleFontWeight CONSTANT)
    Q_PROPERTY(int fieldPaddingH MEMBER fieldPaddingH CONSTANT)
    Q_PROPERTY(int fieldPaddingV MEMBER fieldPaddingV CONSTANT)
    Q_PROPERTY(qreal focusedBorderWidth MEMBER focusedBorderWidth CONSTANT)
    Q_PROPERTY(int changeDuration MEMBER changeDuration CONSTANT)  // light/dark change, ms
    // Whether controls cast shadows: not when Qt Quick draws with its software renderer, which
    // cannot draw them (raised controls and popups get an outline there instead).
    Q_PROPERTY(bool shadows READ shadows CONSTANT)

public:
    enum class Role {
#define QUIPSTOW_THEME_ENUM(name, light, dark) name,
        QUIPSTOW_THEME_ROLES(QUIPSTOW_THEME_ENUM)
#undef QUIPSTOW_THEME_ENUM
    };
    Q_ENUM(Role)

    // What the desktop asks for: the portal's "color-scheme" (0 no preference, 1 dark, 2 light).
    enum class Preference { none = 0, dark = 1, light = 2 };

    // The process-wide theme, following the desktop's appearance.
    static Theme *instance();
    // A theme that follows nothing until told (tests).
    explicit Theme(QObject *parent = nullptr);

    // The colour of a role for the light or the dark appearance.
    static QColor color(Role role, bool dark);
    QColor color(Role role) const { return color(role, m_dark); }

    bool dark() const { return m_dark; }
    static bool shadows();

    // Inputs of the light/dark decision; each re-evaluates it.
    void setPortalPreference(Preference preference);
    void setPaletteDark(bool dark);
    static Preference preferenceFromPortal(uint value);

#define QUIPSTOW_THEME_GETTER(name, light, dark)                                                                       \
    QColor name() const { return color(Role::name); }
    QUIPSTOW_THEME_ROLES(QUIPSTOW_THEME_GETTER)
#undef QUIPSTOW_THEME_GETTER

    QColor pageBackground() const;
    QColor cardColor() const;
    QColor navigationIndicator() const;
    QColor cardShadow() const;

    const int cardRadius = 8;
    const int dialogRadius = 12;
    const int cardElevation = 1;
    const int titleFontSize = 22;
    const int titleFontWeight = 600;
    const int fieldPaddingH = 14;
    const int fieldPaddingV = 10;
    const qreal focusedBorderWidth = 1.5;
    const int changeDuration = 200;

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followSystem();
    void readPortal();
    Q_SLOT void onPortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
    void update();

    Preference m_portal = Preference::none;
    bool m_paletteDark = false;
    bool m_dark = false;
};
