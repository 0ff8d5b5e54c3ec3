#pragma once

#include "l10n/lang.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml>

#include <memory>

void qml_register_types_Quipstow();

// The program's QML views in a test window: an engine set up as the program's (Material style,
// the Quipstow module, English), items found by objectName, and a window let to lay out and draw.
namespace quickview {

// Call once per test executable, in initTestCase().
inline QQmlEngine *makeEngine(QObject *parent)
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Lang::setCurrent(AppLang::en);
    qml_register_types_Quipstow();
    if (qmlTypeId("Quipstow", 1, 0, "Lang") < 0)
        qmlRegisterSingletonInstance("Quipstow", 1, 0, "Lang", &Lang::instance());
    auto *engine = new QQmlEngine(parent);
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    return engine;
}

inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Makes the QML file at `url` (in the module's resources) with these properties and shows it in
// a new 420 x 640 window; sets `error` when it cannot be made.
struct Shown {
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> page;
    QString error;
};
inline Shown showPage(QQmlEngine *engine, const QString &url, const QVariantMap &properties)
{
    Shown shown;
    shown.window = std::make_unique<QQuickWindow>();
    shown.window->resize(420, 640);
    QQmlComponent component(engine, QUrl(url));
    shown.page.reset(component.createWithInitialProperties(properties));
    auto *item = qobject_cast<QQuickItem *>(shown.page.get());
    if (!item) {
        shown.error = component.errorString();
        return shown;
    }
    item->setParentItem(shown.window->contentItem());
    item->setSize(QSizeF(420, 640));
    shown.window->show();
    if (!QTest::qWaitForWindowExposed(shown.window.get()))
        shown.error = QStringLiteral("the window was not shown");
    return shown;
}

// Lets the window lay out and draw what changed.
inline void settle(QQuickWindow *window)
{
    window->update();
    QTest::qWait(30);
    QCoreApplication::processEvents();
}

}  // namespace quickview
