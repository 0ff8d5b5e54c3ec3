// The real program under Xvfb: start-up output, the sign-in gate, the tabs, languages.
#include "e2e/object_names.h"
#include "support/app_driver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

class TstAppStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void printsBuildLineAndShowsGateThenTabs();
    void titleFollowsSavedLanguage_data();
    void titleFollowsSavedLanguage();
    void arabicStartsRightToLeft();
    void languageChangeClosesPagesAndKeepsTab();
    void firstWindowFitsOnTheScreen_data();
    void firstWindowFitsOnTheScreen();
    void raisedButtonIsDrawnByEitherRenderer_data();
    void raisedButtonIsDrawnByEitherRenderer();
};

void TstAppStart::printsBuildLineAndShowsGateThenTabs()
{
    AppDriver app;
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::continueAsGuest));
    QCOMPARE(app.title(), QStringLiteral("Quipstow"));
    QVERIFY(!app.visible(ui::desktopNavigation));

    const QString firstLine = QString::fromUtf8(app.standardOutput()).section(QLatin1Char('\n'), 0, 0);
    static const QRegularExpression line(QStringLiteral(
        R"(^\[BuildGuard\] BT1\|t=linux-release\|b=125\|v=1\.2\.5\|sync=[^|]+\|gsc=0\|gic=0\|apple=0\|cn=0\|wx=0\|END$)"));
    QVERIFY2(line.match(firstLine).hasMatch(), qPrintable(firstLine));
    QVERIFY(!app.standardOutput().contains("[BuildGuard][ERROR]"));

    QVERIFY(app.click(ui::continueAsGuest));
    QVERIFY(app.waitVisible(ui::desktopNavigation));
    const QStringList labels{"Phrases", "Images", "Cloud Space", "Clipboard", "Settings"};
    for (int id = 0; id < 5; ++id)
        QCOMPARE(app.get(ui::navLabel(id), "text").toString(), labels[id]);
    QVERIFY(app.waitUntil([&] { return app.readDataFile("sync_state.json").contains("\"guest\":true"); }));

    // Guest mode is remembered: the next start opens on the tabs.
    app.stop();
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::desktopNavigation));
    QVERIFY(!app.visible(ui::continueAsGuest));
}

void TstAppStart::titleFollowsSavedLanguage_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("title");
    QTest::newRow("zh") << QByteArray("zh") << QStringLiteral("栖词");
    QTest::newRow("en") << QByteArray("en") << QStringLiteral("Quipstow");
}

void TstAppStart::titleFollowsSavedLanguage()
{
    QFETCH(QByteArray, code);
    QFETCH(QString, title);
    AppDriver app;
    app.writeDataFile("language.txt", code);
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::continueAsGuest));
    QCOMPARE(app.title(), title);
}

void TstAppStart::arabicStartsRightToLeft()
{
    AppDriver app;
    app.writeDataFile("language.txt", "ar");
    app.writeDataFile("sync_state.json", R"({"guest":true})");
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::nav(0)));
    const double phrasesX = app.send({{"cmd", "rect"}, {"name", ui::nav(0)}}).value("x").toDouble();
    const double settingsX = app.send({{"cmd", "rect"}, {"name", ui::nav(4)}}).value("x").toDouble();
    QVERIFY2(phrasesX > settingsX, "the bottom bar reads from the right");
    // The search text starts beside the magnifier, which sits on the right.
    QVERIFY(app.waitVisible(ui::searchField));
    QVERIFY2(app.get(ui::searchField, "rightPadding").toDouble() > app.get(ui::searchField, "leftPadding").toDouble(),
             "the search text keeps clear of the magnifier");
    const QString shot = app.root() + "/ar.png";
    QVERIFY(app.send({{"cmd", "grab"}, {"path", shot}}).value("ok").toBool());

    // Dialogs live beside the view, in the window's overlay: they read from the right too.
    QVERIFY(app.send({{"cmd", "confirm"}, {"title", "Probe"}, {"key", ui::probeDialog}}).value("ok").toBool());
    QVERIFY(app.waitVisible(ui::dialogOk));
    QVERIFY(app.waitUntil([&] {
        const double okX = app.send({{"cmd", "rect"}, {"name", ui::dialogOk}}).value("x").toDouble();
        const double cancelX = app.send({{"cmd", "rect"}, {"name", ui::dialogCancel}}).value("x").toDouble();
        return okX < cancelX;
    }));
}

void TstAppStart::raisedButtonIsDrawnByEitherRenderer_data()
{
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QByteArray>("backend");
    // Xvfb offers no direct rendering, so the program picks the software renderer there; OpenGL
    // stays when asked for through Qt's variable.
    QTest::newRow("chosen") << QStringList{} << QByteArray("Loading backend software");
    QTest::newRow("opengl") << QStringList{"QSG_RHI_BACKEND=opengl"} << QByteArray("Using QRhi with backend OpenGL");
}

// The software renderer draws no shadows; a raised button must still show its surface there.
void TstAppStart::raisedButtonIsDrawnByEitherRenderer()
{
    QFETCH(QStringList, env);
    QFETCH(QByteArray, backend);
    AppDriver app;
    app.writeDataFile("sync_state.json", R"({"guest":true})");
    QVERIFY(app.start(env + QStringList{"QSG_INFO=1"}));
    QVERIFY(app.waitVisible(ui::newPhrase));
    QVERIFY(app.waitUntil([&] { return app.get(ui::newPhrase, "enabled").toBool(); }));
    QVERIFY2(app.standardError().contains(backend), app.standardError().right(2000).constData());
    const QJsonObject rect = app.send({{"cmd", "rect"}, {"name", ui::newPhrase}});
    const QString shot = app.root() + "/button.png";
    QVERIFY(app.waitUntil([&] {
        if (!app.send({{"cmd", "grab"}, {"path", shot}}).value("ok").toBool())
            return false;
        // Left of the icon, inside the round surface.
        const QPoint probe(qRound(rect.value("sceneX").toDouble() + rect.value("width").toDouble() * 0.25),
                           qRound(rect.value("sceneY").toDouble() + rect.value("height").toDouble() / 2));
        return QColor(QImage(shot).pixel(probe)).lightness() < 128;
    }));
}

void TstAppStart::languageChangeClosesPagesAndKeepsTab()
{
    AppDriver app;
    app.writeDataFile("sync_state.json", R"({"guest":true})");
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::nav(3)));
    QVERIFY(app.click(ui::nav(3)));
    QVERIFY(app.waitVisible(ui::tab(3)));

    QVERIFY(app.send({{"cmd", "push"},
                      {"route", "/probe"},
                      {"page", "qrc:/qt/qml/Quipstow/screens/shell/EmptyTabPage.qml"},
                      {"properties", QJsonObject{{"tabId", 1}}}})
                .value("ok")
                .toBool());
    QVERIFY(app.waitUntil([&] { return app.send({{"cmd", "route"}}).value("depth").toInt() == 1; }));
    QCOMPARE(app.send({{"cmd", "route"}}).value("name").toString(), QStringLiteral("/probe"));

    // A dialog above the page.
    QVERIFY(app.send({{"cmd", "confirm"}, {"title", "Probe"}, {"key", ui::probeDialog}}).value("ok").toBool());
    QVERIFY(app.waitVisible(ui::probeDialog));
    QCOMPARE(app.send({{"cmd", "route"}}).value("depth").toInt(), 2);

    QVERIFY(app.send({{"cmd", "setLanguage"}, {"code", "de"}}).value("ok").toBool());
    QVERIFY(app.waitUntil([&] { return app.send({{"cmd", "route"}}).value("depth").toInt() == 0; }));
    QVERIFY(!app.visible(ui::probeDialog));
    QVERIFY(app.waitUntil([&] { return app.standardError().contains("Inspector: confirm probeDialog -> false"); }));
    QVERIFY(app.waitVisible(ui::tab(3)));
    QVERIFY(!app.visible(ui::tab(0)));
    QCOMPARE(app.readDataFile("language.txt").trimmed(), QByteArray("de"));
}

void TstAppStart::firstWindowFitsOnTheScreen_data()
{
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("nothing saved") << QByteArray();
    QTest::newRow("saved at the top") << QByteArray(R"({"width":420.0,"height":820.0,"x":100.0,"y":0.0})");
    QTest::newRow("saved low") << QByteArray(R"({"width":420.0,"height":700.0,"x":100.0,"y":500.0})");
}

// The screen (with-x.sh) is 800 high: a frame of 820 is fitted to it, title bar included.
void TstAppStart::firstWindowFitsOnTheScreen()
{
    QFETCH(QByteArray, saved);
    AppDriver app;
    if (!saved.isEmpty())
        app.writeDataFile("desktop_window.json", saved);
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::continueAsGuest));
    QJsonObject w;
    QVERIFY(app.waitUntil([&] {
        w = app.send({{"cmd", "window"}});
        // Framed: the inside lies below the title bar.
        return w.value("y").toInt() > w.value("frameY").toInt();
    }));
    QVERIFY(app.waitUntil([&] {
        w = app.send({{"cmd", "window"}});
        return w.value("y").toInt() + w.value("height").toInt() <= 800;
    }));
    QVERIFY2(w.value("frameY").toInt() >= 0, qPrintable(QJsonDocument(w).toJson()));
    QVERIFY2(w.value("height").toInt() >= 600, qPrintable(QJsonDocument(w).toJson()));
}

QTEST_GUILESS_MAIN(TstAppStart)
#include "tst_app_start.moc"
