// The inspector's lookup by name in a small window of its own: an item counts as visible only
// where a user could see it.
#include "testhooks/inspector.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// A 400 x 300 window. The clipping box shows rows from 100 to 150 (window y); the "list" of no
// size holds a row as a list not yet laid out holds one it is still making.
const char *kWindow = R"(
import QtQuick
Window {
    width: 400; height: 300
    Rectangle { objectName: "inside"; x: 10; y: 10; width: 50; height: 20 }
    Rectangle { objectName: "hidden"; x: 10; y: 40; width: 50; height: 20; visible: false }
    Rectangle { objectName: "pastTheEdge"; x: 420; y: 10; width: 50; height: 20 }
    Item { objectName: "anchorPoint"; x: 200; y: 200 }
    Item {
        x: 100; y: 100; width: 100; height: 50; clip: true
        Rectangle { objectName: "scrolledAway"; y: 60; width: 100; height: 20 }
        Rectangle { objectName: "partlyShown"; y: 40; width: 100; height: 20 }
        Rectangle { objectName: "twice"; y: 80; width: 10; height: 10; property string which: "cut off" }
    }
    Rectangle { objectName: "twice"; x: 300; y: 200; width: 10; height: 10; property string which: "shown" }
    Item {
        clip: true
        Rectangle { objectName: "rowBeingMade"; height: 56 }
    }
}
)";
}  // namespace

class TestInspector : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QLocalSocket socket;

    QJsonObject send(const QJsonObject &command)
    {
        socket.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        socket.flush();
        QDeadlineTimer deadline(5000);
        while (!socket.canReadLine() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket.waitForReadyRead(10);
        }
        return QJsonDocument::fromJson(socket.readLine()).object();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl());
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString path = dir.filePath(QStringLiteral("inspector"));
        qputenv("QUIPSTOW_INSPECTOR", path.toUtf8());
        startInspectorIfAsked(window.get(), {});
        socket.connectToServer(path);
        QTRY_COMPARE(socket.state(), QLocalSocket::ConnectedState);
    }

    void visibleOnlyWhereAUserCouldSeeIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("visible");
        QTest::newRow("inside the window") << "inside" << true;
        QTest::newRow("partly inside its clipping box") << "partlyShown" << true;
        QTest::newRow("an item of no size, inside") << "anchorPoint" << true;
        QTest::newRow("hidden") << "hidden" << false;
        QTest::newRow("past the window's edge") << "pastTheEdge" << false;
        QTest::newRow("cut off by its clipping box") << "scrolledAway" << false;
        QTest::newRow("in a clipping box not laid out yet") << "rowBeingMade" << false;
    }
    void visibleOnlyWhereAUserCouldSeeIt()
    {
        QFETCH(QString, name);
        QFETCH(bool, visible);
        const QJsonObject answer = send({{"cmd", "get"}, {"name", name}, {"prop", "visible"}});
        QVERIFY(answer.value("ok").toBool());
        QCOMPARE(answer.value("value").toBool(), visible);
        // A click goes only where it can land.
        QCOMPARE(send({{"cmd", "click"}, {"name", name}}).value("ok").toBool(), visible);
    }

    // Of two items of one name the one a user sees is used, wherever the other stands in the tree.
    void theShownOneOfTwoNamesakesIsUsed()
    {
        QCOMPARE(send({{"cmd", "get"}, {"name", "twice"}, {"prop", "which"}}).value("value").toString(),
                 QStringLiteral("shown"));
        const QJsonObject found = send({{"cmd", "find"}, {"name", "twice"}});
        QCOMPARE(found.value("count").toInt(), 2);
        QCOMPARE(found.value("visibleCount").toInt(), 1);
    }
};

QTEST_MAIN(TestInspector)
#include "tst_inspector.moc"
