#include "main.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

void appMain(const HostContext &context)
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    auto *window = context.window;
    window->setTitle(QStringLiteral("Quipstow"));

    auto *engine = new QQmlEngine(window);
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/Root.qml")));
    QObject *root = component.create();
    if (!root) {
        qCritical("App: the root view could not be loaded: %s", qPrintable(component.errorString()));
        return;
    }
    root->setParent(window);
    if (auto *item = qobject_cast<QQuickItem *>(root))
        item->setParentItem(window->contentItem());
}
