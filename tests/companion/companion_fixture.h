#pragma once

// What the companion pages' tests share: the style and language they run in, and a page of the
// companion module loaded over its state and shown in an offscreen window.
#include "l10n/lang.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

void qml_register_types_Quipstow();
void qml_register_types_QuipstowCompanion();

// For initTestCase: the views' style, English texts.
inline void startCompanionTests()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Lang::setCurrent(AppLang::en);
}

// An item below `root` in the item tree (a Repeater's rows are not QObject children of the page).
inline QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// One page of the companion module ("companion/<file>"), its state handed in as `property`.
class CompanionPage {
public:
    CompanionPage()
    {
        qml_register_types_Quipstow();
        qml_register_types_QuipstowCompanion();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    // Loads the page and shows it at `size`; the page's item, or null (error() says why).
    QQuickItem *show(const QString &file, const QString &property, QObject *state, QSize size)
    {
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/QuipstowCompanion/companion/") + file));
        m_object.reset(component.createWithInitialProperties({{property, QVariant::fromValue(state)}}));
        auto *page = qobject_cast<QQuickItem *>(m_object.get());
        if (!page) {
            m_error = component.errorString();
            return nullptr;
        }
        m_window.resize(size);
        page->setParentItem(m_window.contentItem());
        page->setSize(QSizeF(size));
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window)) {
            m_error = QStringLiteral("the window was not shown");
            return nullptr;
        }
        return page;
    }
    QString error() const { return m_error; }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_object;
    QQuickWindow m_window;
    QString m_error;
};
