/*
 * Builds the resource address of a settings view and pushes that view, holding on to the page's
 * state until the push completes.
 */
#include "screens/settings/settings_pages.h"

#include "widgets/navigator.h"

#include <QPointer>

QUrl settingsPageUrl(const QString &file)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/settings/") + file);
}

QCoro::Task<> showSettingsPage(Navigator *navigator, QString route, QString file, QVariantMap properties,
                               QObject *state)
{
    // The state's parent may delete it during the wait; the pointer is then null and nothing is
    // deleted twice.
    QPointer<QObject> owned(state);
    if (navigator) {
        properties.insert(QStringLiteral("navigator"), QVariant::fromValue<QObject *>(navigator));
        QCoro::Task<QVariant> shown = navigator->push(std::move(route), settingsPageUrl(file), properties);
        co_await std::move(shown);
    }
    if (owned)
        owned->deleteLater();
}
