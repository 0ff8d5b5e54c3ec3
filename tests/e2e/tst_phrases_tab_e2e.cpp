// The Phrases tab of the real program under Xvfb, on a prepared data folder: copying a phrase with
// pictures, sending one with an attachment, deleting a group and a batch, searching.
#include "e2e/object_names.h"
#include "support/app_driver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

namespace {
// Groups three levels deep; phrases with two pictures, with an attachment, and plain ones.
const char *kPhrases = R"({"groups":[
{"id":"g1","name":"Sales"},
{"id":"g2","name":"Replies","parentId":"g1"},
{"id":"g3","name":"Refunds","parentId":"g2"},
{"id":"g4","name":"Other"}],
"phrases":[
{"id":"p1","groupId":"g1","content":"Two pictures here","images":["a1.jpg","a2.jpg"]},
{"id":"p2","groupId":"g1","content":"Here is the plan","attachments":[{"name":"att_1_0.pdf","kind":"file","title":"Plan.pdf","size":3}]},
{"id":"p3","groupId":"g1","content":"first plain"},
{"id":"p4","groupId":"g1","content":"second plain"},
{"id":"p5","groupId":"g3","content":"Refund policy deep inside","images":["r1.jpg"]},
{"id":"p6","groupId":"g4","content":"Unrelated"}]})";

QString xclip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xclip"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

void picture(const AppDriver &app, const QString &name, Qt::GlobalColor color)
{
    QDir().mkpath(app.appDataDir() + "/images");
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(app.appDataDir() + "/images/" + name, "JPEG"));
}

QJsonObject phrasesFile(const AppDriver &app)
{
    return QJsonDocument::fromJson(app.readDataFile("phrases.json")).object();
}

QPoint centreOf(AppDriver &app, const QString &name)
{
    const QJsonObject r = app.send({{"cmd", "rect"}, {"name", name}});
    return QPoint(r.value("x").toInt() + r.value("width").toInt() / 2,
                  r.value("y").toInt() + r.value("height").toInt() / 2);
}

bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// The middle of the item once it has come to rest inside the window (the window manager may
// still be placing the window, a sheet may still be sliding in).
QPoint settledCentre(AppDriver &app, const QString &name)
{
    const QJsonObject w = app.send({{"cmd", "window"}});
    const QRect inside(w.value("x").toInt(), w.value("y").toInt(), w.value("width").toInt(), w.value("height").toInt());
    QPoint at = centreOf(app, name);
    int still = 0;
    for (int i = 0; i < 100 && still < 3; ++i) {
        QTest::qWait(100);
        const QPoint again = centreOf(app, name);
        still = again == at && inside.contains(again) ? still + 1 : 0;
        at = again;
    }
    return at;
}

// A click with the real pointer at the middle of the item.
bool pointerClick(AppDriver &app, const QString &name)
{
    const QPoint at = settledCentre(app, name);
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.1", "click", "1"});
}

// Presses at the middle of item `from`, holds it until it lifts, drags it to the middle of item
// `to` and lets go there, with real pointer events.
bool longPressDrag(AppDriver &app, const QString &from, const QString &to)
{
    const QPoint a = settledCentre(app, from);
    const QPoint b = centreOf(app, to);
    QStringList args{
        "mousemove", QString::number(a.x()), QString::number(a.y()), "sleep", "0.2", "mousedown", "1", "sleep", "0.8"};
    for (int step = 1; step <= 8; ++step) {
        const QPoint p = a + (b - a) * step / 8;
        args << "mousemove" << QString::number(p.x()) << QString::number(p.y()) << "sleep"
             << "0.08";
    }
    args << "sleep"
         << "0.3"
         << "mouseup"
         << "1";
    return xdotool(args);
}

QStringList ids(const QJsonArray &array)
{
    QStringList out;
    for (const auto &v : array)
        out << v.toObject().value("id").toString();
    return out;
}
}  // namespace

class TstPhrasesTab : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> app;

    bool startPrepared()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        app->writeDataFile("phrases.json", kPhrases);
        picture(*app, "a1.jpg", Qt::red);
        picture(*app, "a2.jpg", Qt::green);
        picture(*app, "r1.jpg", Qt::blue);
        app->writeDataFile("images/att_1_0.pdf", "pdf");
        if (!app->start())
            return false;
        return app->waitVisible(ui::phrase("p1"));
    }

    // The chooser's rows move while it opens: a click lands where it means only once it is open.
    bool waitChooserOpen()
    {
        return app->waitUntil([&] { return app->get(ui::shareChooserPopup, "opened").toBool(); });
    }

private Q_SLOTS:
    void cleanup()
    {
        if (app)
            app->stop();
        app.reset();
    }

    void copyingAPhrasePutsTextAndPicturesOnTheClipboard()
    {
        QVERIFY(startPrepared());
        QVERIFY(app->click(ui::phrase("p1")));
        QVERIFY(app->waitUntil([&] { return app->get(ui::toast, "text").toString() == "Copied"; }));
        QVERIFY(app->waitUntil([&] {
            return xclip({"-selection", "clipboard", "-o", "-t", "text/plain"}) == "Two pictures here";
        }));
        const QString uris = xclip({"-selection", "clipboard", "-o", "-t", "text/uri-list"});
        QVERIFY2(uris.contains("a1.jpg") && uris.contains("a2.jpg"), qPrintable(uris));
        QVERIFY(uris.indexOf("a1.jpg") < uris.indexOf("a2.jpg"));
        QVERIFY(xclip({"-selection", "clipboard", "-o", "-t", "TARGETS"}).contains("image/"));

        // The copied text becomes the newest clipboard-history record.
        QVERIFY(app->waitUntil([&] {
            const auto doc = QJsonDocument::fromJson(app->readDataFile("desktop_clipboard.json"));
            return doc.toJson().contains("Two pictures here");
        }));
    }

    void aPhraseWithAnAttachmentOpensTheShareChooser()
    {
        QVERIFY(startPrepared());
        QVERIFY(app->waitVisible(ui::phrase("p2")));
        QVERIFY(app->click(ui::phrase("p2")));
        QVERIFY(waitChooserOpen());
        QVERIFY(app->click(ui::shareCancel));
    }

    // "Copy file" puts the staged copy on the clipboard; it must still be there when pasted.
    void aCopiedAttachmentOutlivesTheChooser()
    {
        QVERIFY(startPrepared());
        QVERIFY(app->waitVisible(ui::phrase("p2")));
        QVERIFY(app->click(ui::phrase("p2")));
        QVERIFY(waitChooserOpen());
        QVERIFY(app->click(ui::shareActionCopy));
        QString uris;
        QVERIFY(app->waitUntil([&] {
            uris = xclip({"-selection", "clipboard", "-o", "-t", "text/uri-list"});
            return uris.contains("Plan.pdf");
        }));
        QVERIFY(app->waitUntil([&] { return !app->visible(ui::shareChooserPopup); }));
        const QString staged = QUrl(uris.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts).first()).toLocalFile();
        QVERIFY2(staged.endsWith("/Plan.pdf"), qPrintable(staged));
        // Pasting happens later, in another program.
        QTest::qWait(1500);
        QFile pasted(staged);
        QVERIFY2(pasted.open(QIODevice::ReadOnly), qPrintable(staged));
        QCOMPARE(pasted.readAll(), QByteArray("pdf"));
    }

    void deletingAGroupWithPhrasesRemovesTheirFiles()
    {
        QVERIFY(startPrepared());
        // On a loaded machine the first click can come before the side bar takes input: click
        // again until the sheet shows.
        QVERIFY(app->waitUntil(
            [&] {
                if (!app->visible(ui::manageDelete("g2")))
                    app->click(ui::groupManage);
                return app->waitVisible(ui::manageDelete("g2"), 4000);
            },
            30000));
        QVERIFY(app->click(ui::manageDelete("g2")));
        QVERIFY(app->waitVisible(ui::dialogOk));
        QVERIFY(app->get(ui::deleteGroupDialog, "title").toString().contains("Replies"));
        QVERIFY(app->click(ui::dialogOk));
        QVERIFY(app->waitUntil([&] { return !ids(phrasesFile(*app).value("groups").toArray()).contains("g2"); }));
        const QJsonObject file = phrasesFile(*app);
        QCOMPARE(ids(file.value("groups").toArray()), QStringList({"g1", "g4"}));
        QVERIFY(!ids(file.value("phrases").toArray()).contains("p5"));
        QVERIFY(app->waitUntil([&] { return !QFile::exists(app->appDataDir() + "/images/r1.jpg"); }));
        QVERIFY(QFile::exists(app->appDataDir() + "/images/a1.jpg"));
    }

    void batchDeletionRemovesExactlyTheSelected()
    {
        QVERIFY(startPrepared());
        QVERIFY(app->click(ui::batchStart));
        QVERIFY(app->waitVisible(ui::check("p3")));
        // The batch controls read in sentence case like every other button ("Select all", not
        // Material's capitals): the font's capitalization field (the eleventh) is MixedCase.
        for (const QString &control : {ui::batchSelectAll, ui::batchDone})
            QCOMPARE(app->get(control, "font").toString().split(QLatin1Char(',')).value(10), QStringLiteral("0"));
        QVERIFY(app->click(ui::phrase("p3")));
        QVERIFY(app->click(ui::phrase("p4")));
        QVERIFY(app->waitUntil([&] { return app->get(ui::batchDelete, "enabled").toBool(); }));
        QCOMPARE(app->get(ui::batchDelete, "text").toString(), QStringLiteral("Delete (2)"));
        QVERIFY(app->click(ui::batchDelete));
        QVERIFY(app->waitVisible(ui::dialogOk));
        QVERIFY(app->click(ui::dialogOk));
        QVERIFY(app->waitUntil([&] { return ids(phrasesFile(*app).value("phrases").toArray()).size() == 4; }));
        QCOMPARE(ids(phrasesFile(*app).value("phrases").toArray()), QStringList({"p1", "p2", "p5", "p6"}));
        QVERIFY(app->waitUntil([&] { return !app->visible(ui::batchDelete); }));
    }

    // A long press lifts a row, which follows the pointer; the drop is saved in the stored order.
    void dragReordersPhrases()
    {
        QVERIFY(startPrepared());
        QVERIFY(app->waitVisible(ui::phrase("p4")));
        QVERIFY(longPressDrag(*app, ui::phrase("p4"), ui::phrase("p1")));
        QVERIFY(app->waitUntil([&] { return ids(phrasesFile(*app).value("phrases").toArray()).first() == "p4"; }));
        QCOMPARE(ids(phrasesFile(*app).value("phrases").toArray()), QStringList({"p4", "p1", "p2", "p3", "p5", "p6"}));
        // The list follows, and nothing stays lifted: the next tap on a row is a tap again.
        QVERIFY(app->waitUntil([&] { return centreOf(*app, ui::phrase("p4")).y() < centreOf(*app, ui::phrase("p1")).y(); }));
        QVERIFY(pointerClick(*app, ui::phrase("p1")));
        QVERIFY(app->waitUntil([&] { return app->get(ui::toast, "text").toString() == "Copied"; }));
    }

    // A tooltip shows right by its control and goes with it: the first click on the page that
    // opens next reaches its control.
    void aTooltipStaysByItsControlAndTakesNoClick()
    {
        QVERIFY(startPrepared());
        const QPoint plus = settledCentre(*app, ui::newPhrase);
        QVERIFY(xdotool({"mousemove", QString::number(plus.x()), QString::number(plus.y())}));
        QVERIFY(app->waitVisible(ui::tooltipText));
        QCOMPARE(app->get(ui::tooltipText, "text").toString(), QString("New phrase"));
        const QJsonObject button = app->send({{"cmd", "rect"}, {"name", ui::newPhrase}});
        const QJsonObject tip = app->send({{"cmd", "rect"}, {"name", ui::tooltipText}});
        // The text sits inside the tooltip's padding: the gap to the button is that and a little.
        const double top = button.value("y").toDouble();
        const double bottom = top + button.value("height").toDouble();
        const double tipTop = tip.value("y").toDouble();
        const double tipBottom = tipTop + tip.value("height").toDouble();
        QVERIFY2((tipTop >= bottom && tipTop - bottom <= 16) || (tipBottom <= top && top - tipBottom <= 16),
                 qPrintable(QString("button %1..%2, tooltip text %3..%4").arg(top).arg(bottom).arg(tipTop).arg(tipBottom)));

        QVERIFY(xdotool({"click", "1"}));
        QVERIFY(app->waitVisible(ui::editGroup));
        QVERIFY(app->pointerClick(ui::editGroup));
        QVERIFY(app->waitVisible(ui::editGroupEntry("g4"), 3000));
        QVERIFY(!app->visible(ui::tooltipText));
    }

    void searchFindsAPhraseInAnotherGroup()
    {
        QVERIFY(startPrepared());
        QVERIFY(!app->visible(ui::phrase("p5")));
        QVERIFY(app->send({{"cmd", "focus"}, {"name", ui::searchField}}).value("ok").toBool());
        QVERIFY(app->send({{"cmd", "type"}, {"text", "refund"}}).value("ok").toBool());
        QVERIFY(app->waitVisible(ui::phrase("p5")));
        QVERIFY(!app->visible(ui::phrase("p1")));
    }
};

QTEST_MAIN(TstPhrasesTab)
#include "tst_phrases_tab_e2e.moc"
