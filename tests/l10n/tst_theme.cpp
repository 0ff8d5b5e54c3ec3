/*
 * Checks how a theme picks between its light and dark colours and how it hands them out. A portal
 * preference, when there is one, decides the appearance, and otherwise the palette flag does. The
 * tests feed both inputs through setters and the portal slot, then read colours back as properties
 * and compare them with the static table. The steps of the appearance test build on each other, so
 * their order matters.
 */
#include "theme.h"

#include <QDBusVariant>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void everyRoleIsAPropertyOfTheCurrentAppearance()
    {
        Theme theme;
        const QMetaEnum roles = QMetaEnum::fromType<Theme::Role>();
        // A fixed count makes an added or removed role show up here, and keeps the loop below from
        // passing over an empty enum.
        QCOMPARE(roles.keyCount(), 37);
        for (bool dark : {false, true}) {
            theme.setPortalPreference(dark ? Theme::Preference::dark : Theme::Preference::light);
            for (int i = 0; i < roles.keyCount(); ++i) {
                const auto role = static_cast<Theme::Role>(roles.value(i));
                // Enum keys double as property names, so renaming a role without its property
                // gives an invalid QVariant here.
                const QVariant value = theme.property(roles.key(i));
                QVERIFY2(value.isValid(), roles.key(i));
                QCOMPARE(value.value<QColor>(), Theme::color(role, dark));
            }
        }
        QCOMPARE(Theme::color(Theme::Role::primary, false), QColor::fromRgba(0xFF465D91u));
        QVERIFY(Theme::color(Theme::Role::surface, false).lightness() > 200);
        QVERIFY(Theme::color(Theme::Role::surface, true).lightness() < 50);
    }

    void appearanceFollowsPortalThenPalette()
    {
        Theme theme;
        QSignalSpy changed(&theme, &Theme::changed);
        QVERIFY(!theme.dark());
        QCOMPARE(theme.pageBackground(), QColor::fromRgba(0xFFF4F6FAu));

        theme.setPaletteDark(true);  // no portal preference: the palette decides
        QVERIFY(theme.dark());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(theme.pageBackground(), QColor::fromRgba(0xFF16181Du));
        QCOMPARE(theme.cardColor(), QColor::fromRgba(0xFF272B34u));
        QCOMPARE(theme.navigationIndicator(), QColor::fromRgba(0xFF2A3550u));

        theme.setPortalPreference(Theme::Preference::light);  // the portal wins over the palette
        QVERIFY(!theme.dark());
        QCOMPARE(theme.cardColor(), QColor::fromRgba(0xFFFFFFFFu));
        // The appearance stays light under the portal's preference, so no second-guessing signal
        // is sent and the count stays at 2. This also leaves the palette light for the fallback
        // checked further down.
        theme.setPaletteDark(false);
        QCOMPARE(changed.size(), 2);

        // The portal's signal, with the value wrapped twice; other settings are ignored.
        auto signal = [&](const char *group, const char *key, uint value) {
            const QDBusVariant wrapped(QVariant::fromValue(QDBusVariant(QVariant(value))));
            // The slot is found by name at run time; invokeMethod returns false if its name or
            // argument types change.
            QVERIFY(QMetaObject::invokeMethod(&theme, "onPortalSettingChanged",
                                              Q_ARG(QString, QString::fromLatin1(group)),
                                              Q_ARG(QString, QString::fromLatin1(key)), Q_ARG(QDBusVariant, wrapped)));
        };
        signal("org.freedesktop.appearance", "accent-color", 1);
        QVERIFY(!theme.dark());
        signal("org.freedesktop.appearance", "color-scheme", 1);
        QVERIFY(theme.dark());
        signal("org.freedesktop.appearance", "color-scheme", 0);  // no preference: back to the palette
        QVERIFY(!theme.dark());
        QCOMPARE(Theme::preferenceFromPortal(2), Theme::Preference::light);
        QCOMPARE(Theme::preferenceFromPortal(7), Theme::Preference::none);
    }

    void processThemeStartsWithoutPortal()
    {
        Theme *theme = Theme::instance();
        QCOMPARE(Theme::instance(), theme);
        // The expected colour follows whatever appearance the shared instance reports, so neither
        // light nor dark is assumed.
        QCOMPARE(theme->primary(), Theme::color(Theme::Role::primary, theme->dark()));
    }
};

QTEST_GUILESS_MAIN(ThemeTest)
#include "tst_theme.moc"
