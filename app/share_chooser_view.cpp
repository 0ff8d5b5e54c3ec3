#include "share_chooser_view.h"

#include "embedder/host_context.h"
#include "embedder/service_registry.h"
#include "platform/file_actions.h"
#include "platform/share_chooser.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

void setUpFileSending(const HostContext &host, QQmlEngine *engine)
{
    FileActions::configure(FileActions::Dependencies{host.messenger, host.services, nullptr, nullptr});
    if (host.services && host.window)
        installShareChooser(*host.services, engine, host.window->contentItem());
}

QObject *installShareChooser(ServiceRegistry &registry, QQmlEngine *engine, QQuickItem *parentItem)
{
    if (registry.get<ShareSheet>() || !engine || !parentItem)
        return nullptr;
    auto chooser = std::make_shared<ShareChooser>(&registry);
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/widgets/ShareChooser.qml")));
    QObject *view = component.createWithInitialProperties(
        {{QStringLiteral("chooser"), QVariant::fromValue<QObject *>(chooser.get())}});
    if (!view) {
        qWarning("share chooser: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    view->setParent(parentItem);
    if (auto *item = qobject_cast<QQuickItem *>(view))
        item->setParentItem(parentItem);
    registry.registerService<ShareSheet>(QStringLiteral("share_plus"), chooser);
    return view;
}
