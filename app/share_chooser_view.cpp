#include "share_chooser_view.h"
#include "foundation/logging.h"

#include "embedder/service_registry.h"
#include "platform/file_actions.h"
#include "platform/share_chooser.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

QObject *installShareChooser(ServiceRegistry &registry, FileActions *fileActions, QQmlEngine *engine,
                             QQuickItem *parentItem)
{
    if (registry.get<ShareSheet>() || !engine || !parentItem)
        return nullptr;
    auto chooser = std::make_shared<ShareChooser>(&registry, fileActions);
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/widgets/ShareChooser.qml")));
    QObject *view = component.createWithInitialProperties(
        {{QStringLiteral("chooser"), QVariant::fromValue<QObject *>(chooser.get())}});
    if (!view) {
        qCWarning(lcPlatform, "share chooser: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    view->setParent(parentItem);
    if (auto *item = qobject_cast<QQuickItem *>(view))
        item->setParentItem(parentItem);
    registry.registerService<ShareSheet>(QStringLiteral("share_plus"), chooser);
    return view;
}
