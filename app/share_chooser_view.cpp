/*
 * Registers a chooser as the share sheet and builds its popup on demand. When the chooser opens,
 * the handler set up by installShareChooser() calls makeView(), unless a guarded pointer kept
 * between openings still finds a living popup. A popup that was destroyed is thus made again at
 * the next opening.
 */
#include "share_chooser_view.h"
#include "foundation/logging.h"

#include "embedder/service_registry.h"
#include "platform/file_actions.h"
#include "platform/share_chooser.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace {

// The chooser's popup under parentItem; nullptr when it cannot be made.
QObject *makeView(ShareChooser *chooser, QQmlEngine *engine, QQuickItem *parentItem)
{
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/widgets/ShareChooser.qml")));
    QObject *view =
        component.createWithInitialProperties({{QStringLiteral("chooser"), QVariant::fromValue<QObject *>(chooser)}});
    if (!view) {
        qCWarning(lcPlatform, "share chooser: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    // The QObject parent settles ownership; the visual parent below applies only when the root
    // object is an item.
    view->setParent(parentItem);
    if (auto *item = qobject_cast<QQuickItem *>(view))
        item->setParentItem(parentItem);
    return view;
}

}  // namespace

bool installShareChooser(ServiceRegistry &registry, FileActions *fileActions, QQmlEngine *engine,
                         QQuickItem *parentItem)
{
    if (registry.get<ShareSheet>() || !engine || !parentItem)
        return false;
    auto chooser = std::make_shared<ShareChooser>(&registry, fileActions);
    // The handler captures the raw pointer: a shared one, stored in the chooser's own connection,
    // would keep the chooser alive.
    ShareChooser *raw = chooser.get();
    QPointer<QQmlEngine> liveEngine(engine);
    auto view = std::make_shared<QPointer<QObject>>();
    QObject::connect(raw, &ShareChooser::openChanged, parentItem, [raw, liveEngine, parentItem, view]() {
        if (!raw->isOpen() || *view)
            return;
        *view = liveEngine ? makeView(raw, liveEngine, parentItem) : nullptr;
        // Without its popup nobody could answer: the request counts as dismissed.
        if (!*view)
            raw->dismiss();
    });
    registry.registerService<ShareSheet>(QStringLiteral("share_plus"), chooser);
    return true;
}
