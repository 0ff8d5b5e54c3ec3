/*
 * Lays out one sidebar group row in a box 92 wide and measures the name as it is drawn. Each data
 * row gives a label, a selection and a depth; the test applies them, lets the window settle and
 * then reads weight, pixel size and content width from the visible label. The values are valid
 * only after that wait, because the fitting depends on the layout.
 */
#include "support/quick_view.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// A group row's name: a word too long for the sidebar makes the name smaller instead of breaking
// it, in the weight the row shows it in; a name that fits keeps its size.
class TestGroupSidebarItem : public QObject {
    Q_OBJECT

    QQmlEngine *engine = nullptr;

    // The shown name of a row (the row's measuring label is never visible).
    static QQuickItem *caption(QQuickItem *row)
    {
        // Searches all descendants, since the label may be nested anywhere in the row.
        const QList<QQuickItem *> items = row->findChildren<QQuickItem *>();
        for (QQuickItem *item : items) {
            // Text alone is not enough, because the measuring label can carry the same words;
            // visibility tells them apart. Null means that no label shows the name.
            if (item->isVisible() && item->property("text").toString() == row->property("label").toString())
                return item;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { engine = quickview::makeEngine(this); }

    void nameFitsTheRow_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("fits") << QStringLiteral("Work") << false << 0 << false;
        QTest::newRow("fits, selected") << QStringLiteral("Work") << true << 0 << false;
        // Longer than "Work" as a whole, but each word fits by itself, so the name must wrap at
        // full size. A fit that measured the whole text would shrink it.
        QTest::newRow("two words wrap") << QStringLiteral("Small talk") << false << 0 << false;
        QTest::newRow("long word") << QStringLiteral("Kundenanfragen") << false << 0 << true;
        // The bolder weight of a selected row makes the word wider, so the size has to be worked
        // out in that weight.
        QTest::newRow("long word, selected") << QStringLiteral("Kundenanfragen") << true << 0 << true;
        QTest::newRow("long word, subgroup") << QStringLiteral("Kundenanfragen") << false << 1 << true;
    }
    void nameFitsTheRow()
    {
        QFETCH(QString, label);
        QFETCH(bool, selected);
        QFETCH(int, depth);
        QFETCH(bool, shrinks);
        QQuickWindow window;
        window.resize(200, 200);
        QQmlComponent component(engine);
        // The row's parent is this narrow box and not the 200 wide window, which would leave the
        // long word room enough.
        component.setData("import QtQuick\nimport Quipstow\nItem { width: 92; height: 200\n"
                          "  GroupSidebarItem { objectName: \"row\" } }",
                          QUrl(QStringLiteral("qrc:/tst_group_sidebar_item.qml")));
        std::unique_ptr<QObject> object(component.create());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickItem *row = quickview::findItem(root, QStringLiteral("row"));
        QVERIFY(row);
        // Set after creation, so the row has to fit its name anew when a property changes, not
        // just once at the start.
        row->setProperty("depth", depth);
        row->setProperty("selected", selected);
        row->setProperty("label", label);
        // A visual parent only. The unique_ptr keeps ownership and, declared after the window,
        // frees the items before the window goes.
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        quickview::settle(&window);

        QQuickItem *name = caption(row);
        QVERIFY(name);
        const QFont font = name->property("font").value<QFont>();
        // Full size is 14 at the top level and 13 below it. A shrunk name must therefore lie
        // between 9 and 13 pixels at depth 0, and between 9 and 12 at depth 1.
        const int fullSize = depth == 0 ? 14 : 13;
        QCOMPARE(font.weight(), selected ? QFont::DemiBold : QFont::Normal);
        if (shrinks)
            QVERIFY2(font.pixelSize() < fullSize && font.pixelSize() >= 9, qPrintable(QString::number(font.pixelSize())));
        else
            QCOMPARE(font.pixelSize(), fullSize);
        // Every word of the name is whole on its lines.
        QVERIFY2(name->property("contentWidth").toReal() <= name->width() + 0.5,
                 qPrintable(QStringLiteral("%1 > %2").arg(name->property("contentWidth").toReal()).arg(name->width())));
    }
};

QTEST_MAIN(TestGroupSidebarItem)
#include "tst_group_sidebar_item.moc"
