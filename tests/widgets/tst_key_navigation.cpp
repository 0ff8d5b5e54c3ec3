// The keyboard of a window: the Tab chain with groups and rows left out, the arrows inside a
// group (mirrored right to left), Return on buttons.
#include "widgets/key_navigation.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml>

#include <memory>

void qml_register_types_Quipstow();

namespace {
const char *const kScene = R"(
import QtQuick
import QtQuick.Controls
import Quipstow

Item {
    width: 480
    height: 320
    property int clicks: 0
    property int boxToggles: 0
    Button { objectName: "before"; text: "before"; x: 10; y: 10 }
    Row {
        objectName: "bar"
        x: 10; y: 60
        spacing: 4
        KeyNav.group: true
        Button { objectName: "a"; text: "a" }
        Button { objectName: "b"; text: "b"; KeyNav.preferred: true }
        Button { objectName: "c"; text: "c" }
    }
    Column {
        objectName: "column"
        x: 10; y: 110
        KeyNav.group: true
        Button { objectName: "x"; text: "x" }
        Button { objectName: "y"; text: "y" }
        Button { objectName: "z"; text: "z"; enabled: false }
    }
    Item {
        x: 200; y: 110; width: 100; height: 100
        KeyNav.tabStops: false
        Button { objectName: "rowButton"; text: "row" }
    }
    Button { objectName: "hidden"; text: "hidden"; visible: false }
    Button { objectName: "empty"; x: 300; y: 10; width: 0; height: 0 }
    CheckBox { objectName: "box"; x: 300; y: 60; onToggled: boxToggles++ }
    Button { objectName: "after"; text: "after"; x: 300; y: 260; onClicked: clicks++ }
}
)";
}  // namespace

class TstKeyNavigation : public QObject {
    Q_OBJECT
    QQmlEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_root = nullptr;

    QQuickItem *item(const char *name) const { return m_root->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    QString focused() const
    {
        QQuickItem *f = m_window->activeFocusItem();
        return f ? f->objectName() : QString();
    }
    QStringList walk(int steps, Qt::Key key = Qt::Key_Tab, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QStringList out;
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(m_window, key, modifiers);
            out << focused();
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        qml_register_types_Quipstow();
        m_engine = new QQmlEngine(this);
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = new QQuickWindow;
        m_window->resize(480, 320);
        new WindowKeyNavigation(m_window);
        QQmlComponent component(m_engine);
        component.setData(kScene, QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("scene.qml"))));
        QTRY_VERIFY(!component.isLoading());
        m_root = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(m_root, qPrintable(component.errorString()));
        m_root->setParentItem(m_window->contentItem());
        m_window->show();
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }
    void cleanupTestCase()
    {
        delete m_root;
        delete m_window;
    }
    void init()
    {
        m_root->setProperty("clicks", 0);
        m_root->setProperty("boxToggles", 0);
        item("before")->forceActiveFocus(Qt::TabFocusReason);
    }

    // A group is one stop, entered on its preferred item; hidden, disabled, empty items and those
    // inside a region out of the Tab chain are passed by. Shift+Tab walks back the same way.
    void tabWalksGroupsAsOneStop()
    {
        QCOMPARE(walk(5), QStringList({"b", "x", "box", "after", "before"}));
        QCOMPARE(walk(5, Qt::Key_Backtab, Qt::ShiftModifier), QStringList({"after", "box", "x", "b", "before"}));
    }

    // The arrows move inside a group by where its items are drawn; Home and End reach its ends;
    // a group without a preferred item is entered where the focus was last.
    void arrowsMoveInsideGroup()
    {
        item("b")->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(walk(2, Qt::Key_Right), QStringList({"c", "c"}));
        QCOMPARE(walk(3, Qt::Key_Left), QStringList({"b", "a", "a"}));
        QCOMPARE(walk(1, Qt::Key_End), QStringList({"c"}));
        QCOMPARE(walk(1, Qt::Key_Down), QStringList({"c"}));  // a row has nothing below

        item("x")->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(walk(2, Qt::Key_Down), QStringList({"y", "y"}));  // z is disabled
        QCOMPARE(walk(2), QStringList({"box", "after"}));
        QCOMPARE(walk(2, Qt::Key_Backtab, Qt::ShiftModifier), QStringList({"box", "y"}));
        QVERIFY(item("y")->property("visualFocus").toBool());
    }

    // Right to left, the row is drawn mirrored: the arrows follow what the user sees.
    void arrowsFollowMirroredRow()
    {
        QQmlProperty mirroring(item("bar"), QStringLiteral("LayoutMirroring.enabled"), qmlContext(item("bar")));
        QVERIFY(mirroring.write(true));
        QTRY_VERIFY(item("c")->x() < item("a")->x());
        item("b")->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(walk(2, Qt::Key_Right), QStringList({"a", "a"}));
        QCOMPARE(walk(1, Qt::Key_Left), QStringList({"b"}));
        QVERIFY(mirroring.write(false));
    }

    // Return presses the focused button as Space does; a check box keeps Space for itself.
    void returnPressesButtons()
    {
        item("after")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTest::keyClick(m_window, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(m_root->property("clicks").toInt(), 2);
        item("box")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Return);
        QCOMPARE(m_root->property("boxToggles").toInt(), 0);
        QTest::keyClick(m_window, Qt::Key_Space);
        QCOMPARE(m_root->property("boxToggles").toInt(), 1);
    }

    // Home and End reach the top and the bottom item, not the first and last made: a list makes
    // the rows shown after a group opens after the rows below them.
    void homeAndEndFollowWhereItemsAreDrawn()
    {
        QQmlComponent component(m_engine);
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import Quipstow
Item {
    x: 380; y: 10; width: 90; height: 300
    KeyNav.group: true
    Button { objectName: "bottom"; text: "bottom"; y: 200 }
    Button { objectName: "top"; text: "top"; y: 0 }
    Button { objectName: "middle"; text: "middle"; y: 100 }
}
)", QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("list.qml"))));
        QTRY_VERIFY(!component.isLoading());
        std::unique_ptr<QQuickItem> list(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(list, qPrintable(component.errorString()));
        list->setParentItem(m_root);
        list->findChild<QQuickItem *>(QStringLiteral("middle"))->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(walk(1, Qt::Key_End), QStringList({"bottom"}));
        QCOMPARE(walk(1, Qt::Key_Home), QStringList({"top"}));
    }
};

QTEST_MAIN(TstKeyNavigation)
#include "tst_key_navigation.moc"
