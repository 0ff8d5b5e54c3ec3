/*
 * Combines two inputs, the desktop portal's colour preference and the lightness of Qt's palette,
 * into one dark flag, and supplies the colours that go with it. Portal replies, portal signals and
 * palette events each store their own input and then run update(), which emits changed() only when
 * the flag flips. A theme built directly stays light until a setter is called; instance() also
 * hooks it up to the system.
 */
#include "theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QQuickWindow>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

bool paletteIsDark()
{
    // Without a QGuiApplication there is no GUI palette to consult, so the answer is light.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    // Compares background with text instead of using a fixed threshold: lightness 40 behind text
    // of 220 is dark, and equal values count as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

// The portal wraps the value in one or two variants, depending on the call.
uint unwrapUInt(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const uint number = value.toUInt(&ok);
    // A value that is not a number becomes 0, which preferenceFromPortal() maps to no preference.
    return ok ? number : 0;
}

}  // namespace

Theme::Theme(QObject *parent) : QObject(parent) {}

Theme *Theme::instance()
{
    // Runs once, on the first call, which must come after the application object exists:
    // followSystem() installs its event filter then and does not try again.
    static Theme *theme = [] {
        auto *t = new Theme;
        t->followSystem();
        return t;
    }();
    return theme;
}

QColor Theme::color(Role role, bool dark)
{
    // Both tables and the Role enum expand the same list, so a role's numeric value is its index
    // in either table.
    static const QRgb light[] = {
#define QUIPSTOW_THEME_LIGHT(name, l, d) l,
        QUIPSTOW_THEME_ROLES(QUIPSTOW_THEME_LIGHT)
#undef QUIPSTOW_THEME_LIGHT
    };
    static const QRgb darkColors[] = {
#define QUIPSTOW_THEME_DARK(name, l, d) d,
        QUIPSTOW_THEME_ROLES(QUIPSTOW_THEME_DARK)
#undef QUIPSTOW_THEME_DARK
    };
    const auto index = static_cast<size_t>(role);
    return QColor::fromRgba(dark ? darkColors[index] : light[index]);
}

QColor Theme::pageBackground() const { return QColor::fromRgba(m_dark ? 0xFF16181Du : 0xFFF4F6FAu); }
QColor Theme::cardColor() const { return QColor::fromRgba(m_dark ? 0xFF272B34u : 0xFFFFFFFFu); }
QColor Theme::navigationIndicator() const { return QColor::fromRgba(m_dark ? 0xFF2A3550u : 0xFFDCE6FAu); }
QColor Theme::cardShadow() const { return QColor::fromRgba(0x33000000u); }

Theme::Preference Theme::preferenceFromPortal(uint value)
{
    switch (value) {
    case 1:
        return Preference::dark;
    case 2:
        return Preference::light;
    default:
        return Preference::none;
    }
}

void Theme::setPortalPreference(Preference preference)
{
    m_portal = preference;
    update();
}

void Theme::setPaletteDark(bool dark)
{
    m_paletteDark = dark;
    update();
}

void Theme::update()
{
    // An explicit portal preference beats the palette: light with a dark palette gives false,
    // while none gives true.
    const bool dark = m_portal == Preference::none ? m_paletteDark : m_portal == Preference::dark;
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed();
}

void Theme::followSystem()
{
    setPaletteDark(paletteIsDark());
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribing before reading lets a change made while the read is pending still arrive as a
    // signal.
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    readPortal();
}

void Theme::readPortal()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    // The call does not block; until a reply arrives, or if it fails within the 3000 ms limit, the
    // palette's choice stands.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QVariant> reply = *w;
        // No portal, or one without the setting: the palette decides.
        if (!reply.isError())
            setPortalPreference(preferenceFromPortal(unwrapUInt(reply.value())));
    });
}

void Theme::onPortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == kAppearance && key == kColorScheme)
        setPortalPreference(preferenceFromPortal(unwrapUInt(value.variant())));
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object sees events for other objects too, hence the check on
    // watched. The event is passed on, not consumed.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        setPaletteDark(paletteIsDark());
    return QObject::eventFilter(watched, event);
}

bool Theme::shadows()
{
    // The renderer asked for (by the program or QT_QUICK_BACKEND); graphicsApi() only knows the
    // hardware ones.
    return QQuickWindow::sceneGraphBackend() != QLatin1String("software");
}
