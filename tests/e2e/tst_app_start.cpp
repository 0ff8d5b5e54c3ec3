// The real program under Xvfb: start-up output, the sign-in gate, the tabs, languages.
#include "e2e/object_names.h"
#include "e2e/settings_steps.h"
#include "e2e/sign_in_steps.h"
#include "support/app_driver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

class TstAppStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void printsBuildLineAndShowsGateThenTabs();
    void titleFollowsSavedLanguage_data();
    void titleFollowsSavedLanguage();
    void arabicStartsRightToLeft();
    void mirroredBackArrowsTakeThePointer();
    void languageChangeClosesPagesAndKeepsTab();
    void firstWindowFitsOnTheScreen_data();
    void firstWindowFitsOnTheScreen();
    void raisedButtonIsDrawnByEitherRenderer_data();
    void raisedButtonIsDrawnByEitherRenderer();
    void printsNoQmlWarningFromStartToQuit_data();
    void printsNoQmlWarningFromStartToQuit();
    void firstStartDrawsEachGroupRowAtItsHeight_data();
    void firstStartDrawsEachGroupRowAtItsHeight();
    void textsAreWholeInNarrowAndDefaultWindows_data();
    void textsAreWholeInNarrowAndDefaultWindows();
    void scrolledListPrintsNoQmlWarning();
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

    QVERIFY(enteredAsGuest(app));
    const QStringList labels{"Phrases", "Images", "Cloud Space", "Clipboard", "Settings"};
    // The labels as read, without the marks where a long word may break.
    for (int id = 0; id < 5; ++id)
        QCOMPARE(app.get(ui::navLabel(id), "text").toString().remove(QChar(0x00AD)), labels[id]);
    QVERIFY(app.waitUntil([&] { return app.readDataFile("sync_state.json").contains("\"guest\":true"); }));
    // The floating window is not offered on the desktop: nothing of it ran or was written.
    QVERIFY(!app.standardError().contains("[VelmoraOverlay]"));
    QVERIFY(app.readDataFile("overlay_settings.json").isEmpty());
    QVERIFY(app.readDataFile("bubble_style.json").isEmpty());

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
    // Read until it holds: the field follows the mirroring of the page it is put in, which may
    // come a moment after the field is placed.
    QVERIFY(app.waitVisible(ui::searchField));
    QVERIFY2(app.waitUntil([&] {
                 return app.get(ui::searchField, "rightPadding").toDouble()
                        > app.get(ui::searchField, "leftPadding").toDouble();
             }),
             "the search text keeps clear of the magnifier");
    // The Phrases tab's title, a Latin name, stands at the right edge, not beside the icons.
    QCOMPARE(app.get(ui::phrasesTitle, "effectiveHorizontalAlignment").toString(), QStringLiteral("AlignRight"));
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

// In a right-to-left layout the back arrows are mirrored where they stand: a real pointer aimed at
// where an arrow is reported to be lands on it, inside the window, and the page goes.
void TstAppStart::mirroredBackArrowsTakeThePointer()
{
    AppDriver app;
    app.writeDataFile("language.txt", "ar");
    app.writeDataFile("sync_state.json", R"({"guest":true})");
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::desktopNavigation));
    const double windowRight = app.send({{"cmd", "window"}}).value("width").toDouble();
    auto goesBack = [&](const QString &back, const QString &page) {
        QVERIFY(app.waitVisible(page));
        QVERIFY(app.waitVisible(back));
        // Once the page has slid in.
        QJsonObject r;
        QVERIFY2(app.waitUntil([&] {
                     r = app.send({{"cmd", "rect"}, {"name", back}});
                     return r.value("sceneX").toDouble() + r.value("width").toDouble() <= windowRight + 0.5;
                 }),
                 qPrintable(QStringLiteral("%1 reported at %2").arg(back).arg(r.value("sceneX").toDouble())));
        QVERIFY(app.pointerClick(back));
        QVERIFY2(app.waitUntil([&] { return app.send({{"cmd", "route"}}).value("depth").toInt() == 0; }),
                 qPrintable(page));
        QVERIFY(app.send({{"cmd", "window"}}).value("active").toBool());
    };
    QVERIFY(moreSettingsOpened(app));
    goesBack(ui::settingsBack, ui::moreSettingsPage);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(app.pointerClick(ui::nav(0)));
    QVERIFY(app.pointerClick(ui::newPhrase));
    goesBack(ui::editBack, ui::phraseEdit);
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
    // The pointer away from the button (a test before may have left it there): neither a hover
    // tint nor a tooltip is what this looks at.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}), 0);
    const QString shot = app.root() + "/button.png";
    QVERIFY(app.waitUntil([&] {
        // Read each time: the button stands at the right edge, which moves while the window
        // manager still settles the window's width.
        const QJsonObject rect = app.send({{"cmd", "rect"}, {"name", ui::newPhrase}});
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

void TstAppStart::printsNoQmlWarningFromStartToQuit_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<bool>("throughGate");
    QTest::addColumn<QByteArray>("window");
    // The first start builds the tabs once the guest entry opens the gate, into a window that is
    // already laid out; a later start builds them at once.
    QTest::newRow("first start") << QByteArray("en") << true << QByteArray();
    QTest::newRow("guest, right to left") << QByteArray("ar") << false << QByteArray();
    QTest::newRow("guest, narrow") << QByteArray("de") << false
                                   << QByteArray(R"({"width":360.0,"height":700.0,"x":40.0,"y":40.0})");
}

// Every line QML prints names its file and line ("qrc:/.../X.qml:23: ..."); none may show while
// the program starts, each tab is shown once and the window is closed as its user closes it.
void TstAppStart::printsNoQmlWarningFromStartToQuit()
{
    QFETCH(QByteArray, language);
    QFETCH(bool, throughGate);
    QFETCH(QByteArray, window);
    AppDriver app;
    app.writeDataFile("language.txt", language);
    if (!throughGate)
        app.writeDataFile("sync_state.json", R"({"guest":true})");
    if (!window.isEmpty())
        app.writeDataFile("desktop_window.json", window);
    QVERIFY(app.start());
    if (throughGate) {
        QVERIFY(enteredAsGuest(app));
    }
    QVERIFY(app.waitVisible(ui::desktopNavigation));
    for (const int tab : {1, 2, 3, 4, 0}) {
        // A click that lands while the tabs are still being made after the gate opens nothing:
        // click again until the tab shows.
        QVERIFY(app.waitUntil([&] {
            if (!app.visible(QStringLiteral("tab-%1").arg(tab)))
                app.click(QStringLiteral("nav-%1").arg(tab));
            return app.visible(QStringLiteral("tab-%1").arg(tab));
        }));
    }
    QVERIFY(app.waitVisible(ui::phrase("list")));
    // A round trip through the event loop, so that what the last frame printed is written.
    QVERIFY(app.send({{"cmd", "grab"}, {"path", app.root() + "/start.png"}}).value("ok").toBool());
    QVERIFY2(app.closeWindow(), app.standardError().right(3000).constData());
    static const QRegularExpression qmlLine(QStringLiteral(R"(\.qml:\d+)"));
    const QString err = QString::fromUtf8(app.standardError());
    QStringList warnings;
    for (const QString &line : err.split(QLatin1Char('\n')))
        if (qmlLine.match(line).hasMatch())
            warnings << line;
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TstAppStart::firstStartDrawsEachGroupRowAtItsHeight_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::newRow("en") << QByteArray("en");
    QTest::newRow("de") << QByteArray("de");
}

// On the first start the tabs are made once the guest entry opens the gate; the sidebar's rows
// then lie one under the other, each as tall as its own text.
void TstAppStart::firstStartDrawsEachGroupRowAtItsHeight()
{
    QFETCH(QByteArray, language);
    AppDriver app;
    app.writeDataFile("language.txt", language);
    QVERIFY(app.start());
    QVERIFY(enteredAsGuest(app));
    QVERIFY(app.waitVisible(ui::group("sample-g1")));
    QTest::qWait(300);  // what a late layout pass would still change
    const QJsonObject first = app.send({{"cmd", "rect"}, {"name", ui::group("sample-g0")}});
    const QJsonObject second = app.send({{"cmd", "rect"}, {"name", ui::group("sample-g1")}});
    const double firstBottom = first.value("y").toDouble() + first.value("height").toDouble();
    QVERIFY2(firstBottom < second.value("y").toDouble(),
             qPrintable(QString("the first row ends at %1, the second starts at %2")
                            .arg(firstBottom)
                            .arg(second.value("y").toDouble())));
    // One line of text: "Default" / "Standard" is as tall as any one-line row.
    QCOMPARE(first.value("height").toDouble(), app.send({{"cmd", "rect"}, {"name", ui::group("add")}}).value("height").toDouble());
}

void TstAppStart::textsAreWholeInNarrowAndDefaultWindows_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<int>("width");
    for (const char *language : {"de", "ru", "ar", "ja", "en"})
        for (const int width : {240, 360, 420})
            QTest::addRow("%s %d", language, width) << QByteArray(language) << width;
}

// In narrow windows and in the default one, in long and in right-to-left languages: the bottom
// bar's labels are whole (down to 240 px) and from 360 px at a readable size, and from 360 px the
// shortcut row's name and the clipboard menu's entries are whole too.
void TstAppStart::textsAreWholeInNarrowAndDefaultWindows()
{
    QFETCH(QByteArray, language);
    QFETCH(int, width);
    AppDriver app;
    app.writeDataFile("language.txt", language);
    app.writeDataFile("sync_state.json", R"({"guest":true})");
    app.writeDataFile("desktop_window.json",
                      QStringLiteral(R"({"width":%1.0,"height":760.0,"x":40.0,"y":20.0})").arg(width).toUtf8());
    app.writeDataFile("desktop_clipboard.json",
                      R"({"records":[{"id":"1-0","text":"A copied text","fragments":[]}],"order":[3,2,1,0]})");
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::desktopNavigation));
    // The window manager's frame takes a few pixels of the saved width.
    QVERIFY(app.send({{"cmd", "window"}}).value("width").toInt() > width - 8);
    auto whole = [&](const QString &name) {
        return !app.get(name, QStringLiteral("truncated")).toBool();
    };
    // The bar's labels: whole, one size for all, and inside the bar even on a second line.
    const QJsonObject bar = app.send({{"cmd", "rect"}, {"name", ui::desktopNavigation}});
    const double barBottom = bar.value("y").toDouble() + bar.value("height").toDouble();
    QSet<int> sizes;
    for (int tab = 0; tab < 5; ++tab) {
        const QString label = ui::navLabel(tab);
        const QString text = app.get(label, QStringLiteral("text")).toString();
        QVERIFY2(whole(label), qPrintable(text));
        QVERIFY2(app.get(label, QStringLiteral("contentWidth")).toDouble() <= app.get(label, QStringLiteral("width")).toDouble(),
                 qPrintable(text));
        const QJsonObject r = app.send({{"cmd", "rect"}, {"name", label}});
        QVERIFY2(r.value("y").toDouble() + r.value("height").toDouble() <= barBottom + 0.5, qPrintable(text));
        // QFont's text form: family, point size, pixel size, ...
        sizes.insert(app.get(label, QStringLiteral("font")).toString().section(QLatin1Char(','), 2, 2).toInt());
    }
    QCOMPARE(sizes.size(), 1);
    QVERIFY2(*sizes.begin() >= (width < 360 ? 7 : 10), qPrintable(QString::number(*sizes.begin())));
    // Below 360 px only the bar is asked to hold its texts whole.
    if (width < 360)
        return;
    // The shortcut row sits on the "More settings" page of the Settings tab.
    QVERIFY(moreSettingsOpened(app));
    QVERIFY(app.waitVisible(ui::desktopHotkeyTitle));
    QVERIFY(whole(ui::desktopHotkeyTitle));
    QVERIFY(app.waitUntil([&] {
        app.send({{"cmd", "key"}, {"key", "Escape"}});
        return app.send({{"cmd", "route"}}).value("depth").toInt() == 0;
    }));
    QVERIFY(app.click(ui::nav(3)));
    QVERIFY(app.pointerClick(ui::clipboardMenu("1-0")));
    for (const QString &entry : {ui::clipboardMenuCopy, ui::clipboardMenuPaste, ui::clipboardMenuDelete}) {
        QVERIFY(app.waitVisible(entry));
        const double shown = app.get(entry, QStringLiteral("width")).toDouble();
        const double needed = app.get(entry, QStringLiteral("implicitWidth")).toDouble();
        QVERIFY2(shown >= needed, qPrintable(QStringLiteral("%1: %2 of %3").arg(entry).arg(shown).arg(needed)));
    }
}

// Rows scrolled out of sight are handed to the rows that come; none of them complains on the way.
void TstAppStart::scrolledListPrintsNoQmlWarning()
{
    AppDriver app;
    app.writeDataFile("sync_state.json", R"({"guest":true})");
    QJsonArray records;
    for (int k = 1; k <= 80; ++k)
        records.append(QJsonObject{{"id", QStringLiteral("%1-0").arg(k)},
                                   {"text", QStringLiteral("Copied text number %1\nline two").arg(k)},
                                   {"fragments", QJsonArray()}});
    app.writeDataFile("desktop_clipboard.json",
                      QJsonDocument(QJsonObject{{"records", records}, {"order", QJsonArray{3, 2, 1, 0}}}).toJson());
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::desktopNavigation));
    QVERIFY(app.pointerClick(ui::nav(3)));
    QVERIFY(app.waitVisible(ui::clipboardList));
    // The real wheel, down and back; the tab left and shown again (which reads the history anew)
    // with the list scrolled.
    for (int round = 0; round < 3; ++round) {
        for (const char *button : {"5", "4", "5"})
            QVERIFY(app.pointerClick(ui::clipboardList, {"click", "--repeat", "25", "--delay", "10", button}));
        QVERIFY(app.pointerClick(ui::nav(0)));
        QVERIFY(app.waitVisible(ui::tab(0)));
        QVERIFY(app.pointerClick(ui::nav(3)));
        QVERIFY(app.waitVisible(ui::clipboardList));
    }
    QVERIFY(app.send({{"cmd", "ping"}}).value("ok").toBool());
    QVERIFY2(!app.standardError().contains(".qml:"), app.standardError().right(3000).constData());
}

QTEST_GUILESS_MAIN(TstAppStart)
#include "tst_app_start.moc"
