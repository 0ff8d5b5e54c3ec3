// The real program under Xvfb used with the keyboard alone (real key presses through the X
// server): the Tab chain in reading order with a visible focus ring at every stop, the arrows in
// the group column, the phrase list and the bottom bar, copying a phrase, writing one in the
// editor and saving it with Ctrl+S, the tab keys, Escape on a dialog, the editor and the image
// viewer; the Settings pages, their sheet and the free script catalog; right to left in Arabic.
#include "file_dialog_steps.h"
#include "object_names.h"
#include "support/app_driver.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {
const char *kPhrases = R"({"groups":[{"id":"g1","name":"Sales"},{"id":"g2","name":"Support"}],"phrases":[
{"id":"p1","groupId":"g1","content":"First reply"},
{"id":"p2","groupId":"g1","content":"Second reply"},
{"id":"p3","groupId":"g2","content":"Support hours"}]})";
const char *kImageLibrary = R"({"groups":[{"id":"ig1","name":"Photos"}],"items":[
{"id":"i1","groupId":"ig1","name":"Sunset.jpg","file":"lib1.jpg","size":900,"addedAt":1700000000000}],
"syncBoundarySet":true,"localOnlyIds":[]})";

QString clipboardText()
{
    QProcess p;
    p.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QJsonArray phrases(const AppDriver &app)
{
    return QJsonDocument::fromJson(app.readDataFile("phrases.json")).object().value("phrases").toArray();
}

QJsonObject phraseWith(const AppDriver &app, const QString &content)
{
    for (const QJsonValue &v : phrases(app))
        if (v.toObject().value("content").toString() == content)
            return v.toObject();
    return {};
}
}  // namespace

class TstKeyboard : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> app;

    // Where the keyboard is: the focused item's name, or for an unnamed one (a list's row) the
    // name of what it holds.
    QString focus()
    {
        const QJsonObject f = app->send({{"cmd", "focused"}});
        const QString inner = f.value("inner").toString();
        return inner.isEmpty() ? f.value("name").toString() : inner;
    }
    bool keys(const QStringList &presses) { return app->pressKeys(presses); }
    // Presses Tab until the keyboard reaches the item, at most limit times.
    bool tabTo(const QString &name, int limit = 30)
    {
        for (int i = 0; i < limit; ++i) {
            if (focus() == name)
                return true;
            if (!keys({"Tab"}))
                return false;
        }
        return focus() == name;
    }
    QString route() { return app->send({{"cmd", "route"}}).value("name").toString(); }
    // The window the inspector acts on, as grabbed.
    QImage grab()
    {
        const QString path = app->root() + QStringLiteral("/grab.png");
        return app->send({{"cmd", "grab"}, {"path", path}}).value("ok").toBool() ? QImage(path) : QImage();
    }
    // The place of the item with the keyboard's focus, in the window.
    QRectF focusPlace()
    {
        return AppDriver::area(app->send({{"cmd", "focused"}}));
    }
    // Whether the window's top edge (its first rows) is drawn as before outside `spared` (the
    // focused item with its ring). A control's shade or highlight drawn at the window's corner
    // instead of over the control shows here.
    static bool topEdgeKept(const QImage &before, const QImage &now, const QRectF &spared)
    {
        if (before.isNull() || before.size() != now.size())
            return false;
        const QRect around = spared.toAlignedRect().adjusted(-3, -3, 3, 3);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < now.width(); ++x)
                if (!around.contains(x, y) && now.pixel(x, y) != before.pixel(x, y))
                    return false;
        return true;
    }
    int shownTab() { return app->get("tabStack", "currentIndex").toInt(-1); }

    void start(const QByteArray &language)
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        app->writeDataFile("phrases.json", kPhrases);
        app->writeDataFile("image_library.json", kImageLibrary);
        app->writeDataFile("language.txt", language);
        QDir().mkpath(app->appDataDir() + "/image_library");
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(app->appDataDir() + "/image_library/lib1.jpg", "JPEG"));
        QVERIFY(app->start());
        QVERIFY(app->waitVisible("phrase-p1"));
        QVERIFY(keys({}));
    }

private Q_SLOTS:
    void cleanup()
    {
        if (app && QTest::currentTestFailed())
            qWarning("program output:\n%s", app->standardError().constData());
        app.reset();
    }

    // Tab walks the tabs in reading order, each list and the bottom bar being one stop; every
    // stop is an item the user sees, inside the window, with its focus ring. Right to left the
    // order is the same and the places are mirrored, and so are the arrow keys of the bottom bar.
    void tabChainInReadingOrder_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("towardsNextTab");
        QTest::newRow("English") << QByteArray("en") << QStringLiteral("Right");
        QTest::newRow("Arabic") << QByteArray("ar") << QStringLiteral("Left");
    }
    void tabChainInReadingOrder()
    {
        QFETCH(QByteArray, language);
        QFETCH(QString, towardsNextTab);
        start(language);
        const QJsonObject window = app->send({{"cmd", "window"}});
        const QRectF inside(0, 0, window.value("width").toDouble(), window.value("height").toDouble());

        QStringList stops;
        QHash<QString, QRectF> places;
        const QImage before = grab();
        QVERIFY(tabTo("search-field"));
        for (int i = 0; i < 12; ++i) {
            const QJsonObject f = app->send({{"cmd", "focused"}});
            const QString name = focus();
            const QRectF place(f.value("x").toDouble(), f.value("y").toDouble(), f.value("width").toDouble(),
                               f.value("height").toDouble());
            QVERIFY2(f.value("visible").toBool() && !place.isEmpty() && inside.contains(place),
                     qPrintable(QStringLiteral("stop %1 at %2,%3 %4x%5")
                                    .arg(name)
                                    .arg(place.x())
                                    .arg(place.y())
                                    .arg(place.width())
                                    .arg(place.height())));
            // A text field shows the focus with its own frame; everything else with its ring.
            if (name != QLatin1String("search-field")) {
                const QJsonArray rings = f.value("rings").toArray();
                QVERIFY2(rings.size() == 1, qPrintable(name + ": " + QJsonDocument(rings).toJson()));
            }
            QVERIFY2(topEdgeKept(before, grab(), place), qPrintable(name + ": drawn at the window's top edge"));
            if (stops.contains(name))
                break;
            stops << name;
            places.insert(name, place);
            QVERIFY(keys({"Tab"}));
        }
        QCOMPARE(stops, QStringList({"search-field", "new-phrase", "group-g1", "phrase-p1", "expand-p1", "nav-0",
                                     "batch-start", "pin-button"}));
        const bool mirrored = language == "ar";
        QCOMPARE(places["search-field"].x() > places["new-phrase"].x(), mirrored);
        QCOMPARE(places["group-g1"].x() > places["phrase-p1"].x(), mirrored);

        QVERIFY(keys({"shift+Tab", "shift+Tab", "shift+Tab"}));
        QCOMPARE(focus(), QStringLiteral("nav-0"));
        QVERIFY(keys({towardsNextTab}));
        QCOMPARE(focus(), QStringLiteral("nav-1"));
        QVERIFY(keys({"Return"}));
        QTRY_COMPARE(shownTab(), 1);
        QCOMPARE(app->send({{"cmd", "focused"}}).value("x").toDouble() < places["nav-0"].x(), mirrored);
    }

    // The Phrases tab and the editor by keyboard: a group chosen in the column, a phrase copied,
    // a new phrase written over two lines in the other group and saved with Ctrl+S; a dialog and
    // the editor closed with Escape.
    void phrasesAndEditorByKeyboard()
    {
        start("en");
        QVERIFY(tabTo("group-g1"));
        QVERIFY(keys({"Down"}));
        QCOMPARE(focus(), QStringLiteral("group-g2"));
        QVERIFY(keys({"Up", "Tab"}));
        QCOMPARE(focus(), QStringLiteral("phrase-p1"));
        QVERIFY(keys({"Down"}));
        QCOMPARE(focus(), QStringLiteral("phrase-p2"));
        QVERIFY(keys({"Return"}));
        QTRY_COMPARE(clipboardText(), QStringLiteral("Second reply"));
        // The row's own buttons come next in the Tab chain, then the bottom bar.
        QVERIFY(keys({"Tab"}));
        QCOMPARE(focus(), QStringLiteral("expand-p2"));
        QVERIFY(keys({"Tab"}));
        QCOMPARE(focus(), QStringLiteral("nav-0"));

        // Ctrl+N: the editor for a new phrase in the selected group, its text field focused.
        QVERIFY(keys({"ctrl+n"}));
        QTRY_COMPARE(route(), QStringLiteral("/phrase-edit"));
        QTRY_COMPARE(focus(), QStringLiteral("edit-text"));
        QVERIFY(app->typeText("Line one"));
        QVERIFY(keys({"Return"}));
        QVERIFY(app->typeText("Line two"));
        QVERIFY(keys({"Tab"}));
        QCOMPARE(focus(), QStringLiteral("edit-add"));
        QCOMPARE(app->get("edit-text", "text").toString(), QStringLiteral("Line one\nLine two"));
        QVERIFY(keys({"shift+Tab", "shift+Tab"}));
        QCOMPARE(focus(), QStringLiteral("edit-group"));
        QVERIFY(keys({"Down"}));
        QTRY_COMPARE(app->get("edit-group", "currentIndex").toInt(), 1);
        QVERIFY(keys({"ctrl+s"}));
        QTRY_COMPARE(route(), QStringLiteral("/"));
        QTRY_COMPARE(phraseWith(*app, "Line one\nLine two").value("groupId").toString(), QStringLiteral("g2"));

        // Escape closes a dialog (the new-group prompt), leaving the tabs as they were.
        QVERIFY(tabTo("group-g1"));
        QVERIFY(keys({"End"}));
        QCOMPARE(focus(), QStringLiteral("group-manage"));
        QVERIFY(keys({"Up", "Return"}));
        QVERIFY(app->waitVisible("group-name-dialog"));
        QVERIFY(keys({"Escape"}));
        QTRY_VERIFY(!app->visible("group-name-dialog"));
        QCOMPARE(app->send({{"cmd", "route"}}).value("depth").toInt(), 0);

        // Escape leaves the editor without saving its draft.
        QVERIFY(keys({"ctrl+n"}));
        QTRY_COMPARE(focus(), QStringLiteral("edit-text"));
        QVERIFY(app->typeText("Draft"));
        QVERIFY(keys({"Escape"}));
        QTRY_COMPARE(route(), QStringLiteral("/"));
        QTest::qWait(300);
        QVERIFY(phraseWith(*app, "Draft").isEmpty());
        QCOMPARE(phrases(*app).size(), 4);
    }

    // Ctrl+1…5 show the tabs; Ctrl+F finds the shown tab's search field; the image viewer opens
    // from the list with Return and closes with Escape.
    void tabKeysAndViewer()
    {
        start("en");
        for (int tab : {1, 2, 3, 4, 0}) {
            QVERIFY(keys({QStringLiteral("ctrl+%1").arg(tab + 1)}));
            QTRY_COMPARE(shownTab(), tab);
        }
        QVERIFY(keys({"ctrl+2", "ctrl+f"}));
        QTRY_COMPARE(focus(), QStringLiteral("library-search"));
        QVERIFY(tabTo("library-item-i1"));
        QVERIFY(keys({"Return"}));
        QTRY_COMPARE(route(), QStringLiteral("library-image-viewer"));
        QVERIFY(keys({"Escape"}));
        QTRY_COMPARE(route(), QStringLiteral("/"));
        QCOMPARE(shownTab(), 1);
    }

    // The file dialog by keyboard and pointer: the focused box wears its ring and the button under
    // the pointer its shade, each in its place; nothing shows at the window's top-left corner.
    void fileDialogShadesInPlace()
    {
        start("en");
        QVERIFY(keys({"ctrl+2"}));
        QTRY_COMPARE(shownTab(), 1);
        QVERIFY(app->pointerClick(ui::libraryAdd));
        QVERIFY(fileDialogShown(*app));
        const QImage before = grab();
        QVERIFY(tabTo(ui::fileDialogFilter, 10));
        const QJsonObject f = app->send({{"cmd", "focused"}});
        QVERIFY(f.value("visible").toBool());
        QCOMPARE(f.value("rings").toArray(), QJsonArray({ui::fileDialogFilter}));
        QVERIFY(topEdgeKept(before, grab(), focusPlace()));
        QVERIFY(app->pointerClick(ui::fileDialogCancel, {}));
        QTRY_VERIFY(app->get(ui::fileDialogCancel, "hovered").toBool());
        QVERIFY(topEdgeKept(before, grab(), focusPlace()));
        QVERIFY(keys({"Escape"}));
        QVERIFY(fileDialogClosed(*app));
    }

    // The Settings tab by keyboard: a page, a page on that page, the language sheet, a help page
    // and the free script catalog open with Return and close with Escape, every stop wears its
    // ring, and the focus comes back to the row that opened what closed.
    void settingsByKeyboard()
    {
        start("en");
        const auto ringed = [&](const QString &name) {
            const QJsonObject f = app->send({{"cmd", "focused"}});
            return focus() == name && f.value("rings").toArray().contains(name);
        };
        QVERIFY(keys({"ctrl+5"}));
        QTRY_COMPARE(shownTab(), 4);
        QVERIFY(tabTo(ui::moreSettingsEntry));
        QVERIFY(ringed(ui::moreSettingsEntry));
        QVERIFY(keys({"Return"}));
        QTRY_COMPARE(route(), QStringLiteral("/more-settings"));
        QVERIFY(tabTo(ui::iconOrderRow));
        QVERIFY(ringed(ui::iconOrderRow));
        QVERIFY(keys({"Return"}));
        QTRY_COMPARE(route(), QStringLiteral("/keyboard-tab-order"));
        QVERIFY(keys({"Escape"}));
        QTRY_COMPARE(route(), QStringLiteral("/more-settings"));
        QTRY_VERIFY(ringed(ui::iconOrderRow));
        QVERIFY(keys({"Escape"}));
        QTRY_COMPARE(route(), QStringLiteral("/"));
        QTRY_VERIFY(ringed(ui::moreSettingsEntry));

        // The sheet opens on the current language with its ring; Escape gives the row back.
        QVERIFY(keys({"shift+Tab"}));
        QVERIFY(ringed(ui::languageRow));
        QVERIFY(keys({"Return"}));
        QTRY_VERIFY(ringed(ui::languageOption("en")));
        QVERIFY(keys({"Escape"}));
        QTRY_VERIFY(ringed(ui::languageRow));

        // A help page's pictures are Tab stops; Return enlarges one, Escape goes back to it.
        QVERIFY(tabTo(ui::usageGuideRow));
        QVERIFY(keys({"Return"}));
        QTRY_COMPARE(route(), QStringLiteral("/usage-guide"));
        QVERIFY(keys({"Tab", "Tab"}));
        const QString picture = focus();
        QVERIFY2(picture.startsWith(QLatin1String("usage-thumb-")) && ringed(picture), qPrintable(picture));
        QVERIFY(keys({"Return"}));
        QTRY_COMPARE(route(), ui::guideZoomRoute);
        QVERIFY(keys({"Escape"}));
        QTRY_VERIFY(ringed(picture));
        QVERIFY(keys({"Escape"}));
        QTRY_VERIFY(ringed(ui::usageGuideRow));

        // The catalog: an industry and a script reached with Tab, ticked with Return.
        QVERIFY(tabTo(ui::freeScriptsRow));
        QVERIFY(keys({"Return"}));
        QTRY_VERIFY(app->visible(ui::catalogIndustry(0)));
        QVERIFY(tabTo(ui::catalogIndustry(0)));
        QVERIFY(ringed(ui::catalogIndustry(0)));
        QVERIFY(keys({"Return"}));
        QTRY_VERIFY(app->visible(ui::script(0)));
        QVERIFY(tabTo(ui::script(0)));
        QVERIFY(keys({"Return"}));
        QTRY_VERIFY(app->get(ui::scriptCheck(0), "checked").toBool());
        QCOMPARE(app->get(ui::selectedCount, "text").toString(), QStringLiteral("1 selected"));
        QVERIFY(keys({"Escape"}));
        QTRY_VERIFY(ringed(ui::catalogIndustry(0)));
        QVERIFY(keys({"Escape"}));
        QTRY_VERIFY(ringed(ui::freeScriptsRow));
    }

    // Step numbers in a right-to-left language read "1." at the start of the line, not ".1".
    void settingsNumbersRightToLeft()
    {
        start("ar");
        QVERIFY(keys({"ctrl+5"}));
        QVERIFY(tabTo(ui::usageGuideRow));
        QVERIFY(keys({"Return"}));
        QTRY_VERIFY(app->visible(ui::usagePlatform("iphone")));
        const QString title = app->get(ui::usagePlatform("iphone"), "text").toString();
        QVERIFY2(title.startsWith(QStringLiteral("\u20661.\u2069 ")), qPrintable(title));
    }
};

QTEST_MAIN(TstKeyboard)
#include "tst_keyboard_e2e.moc"
