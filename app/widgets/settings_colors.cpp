/*
 * Looks up the settings colours by role and by the theme's current mode. Nothing is cached: each
 * getter asks the theme again, so forwarding its change signal is enough to make QML bindings read
 * fresh values.
 */
#include "widgets/settings_colors.h"

#include "theme.h"

SettingsColors::SettingsColors(QObject *parent) : QObject(parent)
{
    connect(Theme::instance(), &Theme::changed, this, &SettingsColors::changed);
}

bool SettingsColors::dark() { return Theme::instance()->dark(); }

QColor SettingsColors::color(Role role, bool dark)
{
    // The values are written 0xAARRGGBB, but QColor's constructor from a QRgb ignores the alpha
    // byte and gives an opaque colour; a translucent one would need QColor::fromRgba.
    switch (role) {
    case Role::background:
        return dark ? QColor(0xFF000000) : QColor(0xFFF2F2F7);
    case Role::box:
        return dark ? QColor(0xFF1C1C1E) : QColor(0xFFFFFFFF);
    case Role::divider:
        return dark ? QColor(0xFF38383A) : QColor(0xFFE0E0E0);
    case Role::secondary:
        return dark ? QColor(0xFF98989F) : QColor(0xFF6C6C70);
    case Role::chevron:
        return dark ? QColor(0xFF8E8E93) : QColor(0xFF8E8E93);
    }
    return {};
}

int SettingsColors::badge(const QString &name)
{
    static const QHash<QString, SettingsBadgeColor> names{
        {QStringLiteral("blue"), SettingsBadgeColor::blue},     {QStringLiteral("gold"), SettingsBadgeColor::gold},
        {QStringLiteral("gray"), SettingsBadgeColor::gray},     {QStringLiteral("green"), SettingsBadgeColor::green},
        {QStringLiteral("indigo"), SettingsBadgeColor::indigo}, {QStringLiteral("orange"), SettingsBadgeColor::orange},
        {QStringLiteral("pink"), SettingsBadgeColor::pink},     {QStringLiteral("purple"), SettingsBadgeColor::purple},
        {QStringLiteral("red"), SettingsBadgeColor::red},       {QStringLiteral("slate"), SettingsBadgeColor::slate},
        {QStringLiteral("teal"), SettingsBadgeColor::teal}};
    // An unknown name gives blue rather than an error, so a new badge colour must be added to the
    // table above.
    return int(names.value(name, SettingsBadgeColor::blue));
}
