// The Images and Cloud Space tabs of the real program under Xvfb, driven with real pointer and key
// events: adding files through the file dialog, viewing and zooming a picture, renaming, moving to
// a new group, deleting a picture that a phrase uses, and a click on a tooltip that reaches the
// action under it.
#include "e2e/file_dialog_steps.h"
#include "e2e/object_names.h"
#include "support/app_driver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {
const char *kImageLibrary = R"({"groups":[{"id":"ig1","name":"Photos"}],"items":[
{"id":"i1","groupId":"ig1","name":"Sunset.jpg","file":"lib1.jpg","size":900,"addedAt":1700000000000},
{"id":"i2","groupId":"ig1","name":"Meadow.jpg","file":"lib2.jpg","size":900,"addedAt":1700000000000}],
"syncBoundarySet":true,"localOnlyIds":[]})";
const char *kPhrases = R"({"groups":[{"id":"g1","name":"Sales"}],"phrases":[
{"id":"p1","groupId":"g1","content":"Uses the sunset","images":["lib1.jpg","keep.jpg"]}]})";

bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

void writePicture(const QString &path, Qt::GlobalColor colour, const char *format = "JPEG")
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, format));
}

QJsonObject jsonFile(const AppDriver &app, const QString &name)
{
    return QJsonDocument::fromJson(app.readDataFile(name)).object();
}

QStringList field(const QJsonArray &array, const char *key)
{
    QStringList out;
    for (const auto &v : array)
        out << v.toObject().value(QLatin1String(key)).toString();
    return out;
}
}  // namespace

class TstLibrary : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> app;

    // A real pointer click at the centre of an item, through the X server.
    bool press(const QString &name, const QStringList &buttonArgs = {QStringLiteral("click"), QStringLiteral("1")})
    {
        return app->pointerClick(name, buttonArgs);
    }


    // Types into the name dialog once it has the keyboard, replacing its text, and confirms.
    bool answerPrompt(const QString &text)
    {
        if (!app->waitVisible(ui::dialogField)
            || !app->waitUntil([&] { return app->get(ui::dialogField, "activeFocus").toBool(); }))
            return false;
        return xdotool({"key", "ctrl+a"}) && xdotool({"type", text}) && xdotool({"key", "Return"})
            && app->waitUntil([&] { return !app->visible(ui::dialogField); });
    }

    QString toast() { return app->get(ui::toast, "text").toString(); }

private Q_SLOTS:
    void cleanup()
    {
        if (app)
            app->stop();
        app.reset();
    }

    void addViewRenameMoveDelete()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        app->writeDataFile("phrases.json", kPhrases);
        app->writeDataFile("image_library.json", kImageLibrary);
        writePicture(app->appDataDir() + "/image_library/lib1.jpg", Qt::red);
        writePicture(app->appDataDir() + "/image_library/lib2.jpg", Qt::green);
        writePicture(app->appDataDir() + "/images/lib1.jpg", Qt::red);
        writePicture(app->appDataDir() + "/images/keep.jpg", Qt::blue);
        const QString pick = app->root() + "/pick";
        writePicture(pick + "/one.png", Qt::yellow, "PNG");
        writePicture(pick + "/two.jpg", Qt::magenta);
        writePicture(pick + "/three.jpg", Qt::cyan);
        QFile pdf(pick + "/Plan.pdf");
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n");
        pdf.close();
        // The user's Pictures folder is where the pictures are.
        QDir().mkpath(app->root() + "/config");
        QFile dirs(app->root() + "/config/user-dirs.dirs");
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(pick) + "\"\n");
        dirs.close();
        QVERIFY(app->start());

        // Two pictures in one trip: the dialog starts in Pictures, a click chooses one and a
        // Ctrl+click another.
        QVERIFY(press(ui::nav(1)));
        QVERIFY(app->waitVisible(ui::libraryItem("i1")));
        QVERIFY(press(ui::libraryAdd));
        QVERIFY(fileDialogShown(*app));
        QCOMPARE(app->get(ui::fileDialogFolder, "text").toString(), pick);
        QVERIFY(!app->visible(ui::fileRow("Plan.pdf")));  // the dialog shows pictures only
        QVERIFY(press(ui::fileRow("one.png")));
        QVERIFY(press(ui::fileRow("three.jpg"), {"keydown", "ctrl", "click", "1", "keyup", "ctrl"}));
        QVERIFY(app->waitUntil([&] { return app->get(ui::fileDialogHint, "text").toString() == "2 selected"; }));
        QVERIFY(press(ui::fileDialogAccept));
        QVERIFY(fileDialogClosed(*app));
        QVERIFY(app->waitUntil([&] {
            const QStringList names = field(jsonFile(*app, "image_library.json").value("items").toArray(), "name");
            return names.contains("one.png") && names.contains("three.jpg");
        }));
        QVERIFY(app->waitUntil([&] { return toast() == "Added 2"; }));
        // Shift+click takes a run of rows; Return answers.
        QVERIFY(press(ui::libraryAdd));
        QVERIFY(fileDialogShown(*app));
        QVERIFY(press(ui::fileRow("one.png")));
        QVERIFY(press(ui::fileRow("two.jpg"), {"keydown", "shift", "click", "1", "keyup", "shift"}));
        QVERIFY(app->waitUntil([&] { return app->get(ui::fileDialogHint, "text").toString() == "3 selected"; }));
        QVERIFY(xdotool({"key", "Return"}));
        QVERIFY(fileDialogClosed(*app));
        QVERIFY(app->waitUntil([&] {
            return app->get(ui::libraryCount, "text").toString() == "7 images, up to 10 MB each";
        }));

        // A PDF into Cloud Space: the dialog starts where the last files came from, and a path
        // typed on it goes to its location field (which says so while empty).
        QVERIFY(press(ui::nav(2)));
        QVERIFY(app->waitUntil([&] { return app->get(ui::libraryAdd, "enabled", 0).toBool(); }));
        QVERIFY(press(ui::libraryAdd));
        QVERIFY(fileDialogShown(*app));
        QCOMPARE(app->get(ui::fileDialogFolder, "text").toString(), pick);
        QCOMPARE(app->get(ui::fileDialogPath, "placeholderText").toString(),
                 QStringLiteral("Type a folder or file path and press Enter"));
        QVERIFY(xdotool({"type", "--delay", "20", "Plan.pdf"}));
        QVERIFY(app->waitUntil([&] { return app->get(ui::fileDialogPath, "text").toString() == "Plan.pdf"; }));
        QVERIFY(xdotool({"key", "Return"}));
        QVERIFY(fileDialogClosed(*app));
        QVERIFY(app->waitUntil([&] {
            return field(jsonFile(*app, "doc_library.json").value("items").toArray(), "name")
                == QStringList{"Plan.pdf"};
        }));

        // View a picture and zoom it with the mouse wheel.
        QVERIFY(press(ui::nav(1)));
        QVERIFY(press(ui::libraryName("i1")));
        QVERIFY(app->waitVisible(ui::imageViewerPicture));
        QCOMPARE(app->get(ui::imageViewerPicture, "scale").toDouble(), 1.0);
        QVERIFY(press(ui::imageViewerPicture, {"click", "4", "click", "4"}));
        QVERIFY(app->waitUntil([&] { return app->get(ui::imageViewerPicture, "scale").toDouble() > 1.5; }));

        // Rename it from the viewer: the extension stays, the title follows.
        QVERIFY(press(ui::fileActionRename));
        QVERIFY(answerPrompt("Dusk"));
        QVERIFY(app->waitUntil([&] { return app->get(ui::imageViewerTitle, "text").toString() == "Dusk.jpg"; }));

        // Delete it: the warning names the phrase that uses it; afterwards the phrase keeps its
        // other picture only and the viewer has closed.
        QVERIFY(press(ui::fileActionDelete));
        QVERIFY(app->waitVisible(ui::deleteItemDialog));
        QVERIFY(app->get(ui::deleteItemDialog, "visible").toBool());
        const QJsonObject found = app->send({{"cmd", "find"}, {"name", ui::dialogOk}});
        QVERIFY(found.value("visibleCount").toInt() >= 1);
        QVERIFY(press(ui::dialogOk));
        QVERIFY(app->waitUntil([&] { return app->send({{"cmd", "route"}}).value("depth").toInt() == 0; }));
        QVERIFY(app->waitUntil([&] {
            const QJsonArray phrases = jsonFile(*app, "phrases.json").value("phrases").toArray();
            return phrases.size() == 1
                && phrases.first().toObject().value("images").toArray() == QJsonArray{"keep.jpg"};
        }));
        QVERIFY(!field(jsonFile(*app, "image_library.json").value("items").toArray(), "id").contains("i1"));
        QVERIFY(!QFile::exists(app->appDataDir() + "/image_library/lib1.jpg"));

        // Move the other picture to a new group.
        QVERIFY(press(ui::libraryGroupAdd));
        QVERIFY(answerPrompt("Later"));
        QVERIFY(
            app->waitUntil([&] { return jsonFile(*app, "image_library.json").value("groups").toArray().size() == 2; }));
        const QString later =
            jsonFile(*app, "image_library.json").value("groups").toArray().at(1).toObject().value("id").toString();
        QVERIFY(press(ui::libraryGroup("ig1")));
        QVERIFY(press(ui::libraryExpand("i2")));
        QVERIFY(press(ui::fileActionMove));
        QVERIFY(app->waitVisible(ui::choice(later)));
        QTest::qWait(400);  // the sheet slides in
        QVERIFY(press(ui::choice(later)));
        QVERIFY(app->waitUntil([&] { return toast() == "Moved"; }));
        const QJsonArray items = jsonFile(*app, "image_library.json").value("items").toArray();
        for (const auto &v : items)
            if (v.toObject().value("id") == "i2")
                QCOMPARE(v.toObject().value("groupId").toString(), later);
    }

    // A tooltip is there to be read, never pressed: the Collapse button's tooltip stands over
    // Send, and a click on it at once, while it still shows, reaches Send.
    void aClickOnATooltipReachesTheControlUnderIt()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        app->writeDataFile("image_library.json", kImageLibrary);
        writePicture(app->appDataDir() + "/image_library/lib1.jpg", Qt::red);
        writePicture(app->appDataDir() + "/image_library/lib2.jpg", Qt::green);
        QVERIFY(app->start());
        QVERIFY(press(ui::nav(1)));
        QVERIFY(press(ui::libraryExpand("i1")));  // the pointer stays on the button, now Collapse
        QVERIFY(app->waitUntil(
            [&] { return app->visible(ui::tooltipText) && app->get(ui::tooltipText, "text").toString() == "Collapse"; }));
        const std::optional<QJsonObject> tip = app->settledRect(ui::tooltipText);
        const std::optional<QJsonObject> send = app->settledRect(ui::fileActionShare);
        QVERIFY(tip && send);
        const QRectF covered = AppDriver::area(*tip).intersected(AppDriver::area(*send));
        QVERIFY2(!covered.isEmpty(), "the tooltip no longer covers Send: this test needs a control under it");
        QVERIFY(app->visible(ui::tooltipText));
        const QPoint at = covered.center().toPoint();
        QVERIFY(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
        QVERIFY(app->waitVisible(ui::shareChooserPopup));
    }

    // A click on a document opens it with the desktop's program for its type; where there is
    // none, a message says so and points to Send.
    void openingADocument()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        app->writeDataFile("doc_library.json", R"({"groups":[{"id":"dg1","name":"Files"}],"items":[
{"id":"d1","groupId":"dg1","name":"Data.bin","file":"d1.bin","size":8,"addedAt":1700000000000},
{"id":"d2","groupId":"dg1","name":"Empty.qqq","file":"d2.qqq","size":0,"addedAt":1700000000000}],
"syncBoundarySet":true,"localOnlyIds":[]})");
        QDir().mkpath(app->appDataDir() + "/doc_library");
        app->writeDataFile("doc_library/d1.bin", QByteArray("\x00\x01\x02\x7fbin!", 8));
        app->writeDataFile("doc_library/d2.qqq", QByteArray());
        // The desktop's program for binary data (xdg-open finds it through mimeapps.list): it
        // notes what it was asked to open.
        const QString opened = app->root() + "/opened.txt";
        const QString opener = app->root() + "/bin/opener";
        QDir().mkpath(app->root() + "/bin");
        QDir().mkpath(app->root() + "/data/applications");
        QDir().mkpath(app->root() + "/config");
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$1\" >> '" + QFile::encodeName(opened) + "'\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile desktop(app->root() + "/data/applications/quipstow-test-opener.desktop");
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write("[Desktop Entry]\nType=Application\nName=Opener\nExec=" + QFile::encodeName(opener)
                      + " %f\nMimeType=application/octet-stream;\n");
        desktop.close();
        QFile mimeapps(app->root() + "/config/mimeapps.list");
        QVERIFY(mimeapps.open(QIODevice::WriteOnly));
        mimeapps.write("[Default Applications]\napplication/octet-stream=quipstow-test-opener.desktop\n");
        mimeapps.close();
        // No web browser stands in for a missing program.
        QVERIFY(app->start({"BROWSER=false"}));
        QVERIFY(press(ui::nav(2)));
        QVERIFY(app->waitVisible(ui::libraryItem("d1")));

        QVERIFY(press(ui::libraryItem("d1")));
        QVERIFY(app->waitUntil([&] {
            QFile f(opened);
            return f.open(QIODevice::ReadOnly) && f.readAll().trimmed().endsWith("/doc_library/d1.bin");
        }, 30000));
        QTest::qWait(500);
        QVERIFY(toast().isEmpty() || !app->visible(ui::toast));

        QVERIFY(press(ui::libraryItem("d2")));
        QVERIFY(app->waitUntil([&] { return toast() == "No app can open this file. Use ⋮ → Send instead"; }, 30000));
    }

    // Text copied in another program shows in the Clipboard tab; a click on its link chip puts
    // just the link on the clipboard; batch deletion removes records from the history file.
    void clipboardTab()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        QVERIFY(app->start());
        QVERIFY(press(ui::nav(3)));
        QVERIFY(app->waitVisible(ui::clipboardEmpty));
        const QByteArray text = "Read https://example.com/page today";
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-i"});
        QVERIFY(xclip.waitForStarted());
        xclip.write(text);
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(5000));
        QString id;
        QVERIFY(app->waitUntil([&] {
            const QJsonArray records = jsonFile(*app, "desktop_clipboard.json").value("records").toArray();
            if (records.isEmpty())
                return false;
            id = records.first().toObject().value("id").toString();
            return true;
        }));
        QVERIFY(app->waitVisible(ui::clipboardChip(id, 0), 3000));
        QVERIFY(press(ui::clipboardChip(id, 0)));
        QVERIFY(app->waitUntil([&] {
            QProcess out;
            out.start("xclip", {"-selection", "clipboard", "-o"});
            out.waitForFinished(5000);
            return out.readAllStandardOutput() == "https://example.com/page";
        }));

        // Both records (the copied link is captured too) go in one batch.
        QVERIFY(app->waitUntil(
            [&] { return jsonFile(*app, "desktop_clipboard.json").value("records").toArray().size() >= 2; }));
        QVERIFY(app->waitUntil([&] { return app->get(ui::clipboardList, "count").toInt() >= 2; }));
        QVERIFY(press(ui::batchStart));
        QVERIFY(press(ui::batchSelectAll));
        QVERIFY(press(ui::batchDelete));
        QVERIFY(app->waitVisible(ui::dialogOk));
        QTest::qWait(400);  // the dialog fades in
        QVERIFY(press(ui::dialogOk));
        QVERIFY(app->waitUntil(
            [&] { return jsonFile(*app, "desktop_clipboard.json").value("records").toArray().isEmpty(); }));
        QVERIFY(app->waitVisible(ui::clipboardEmpty));
    }
};

QTEST_MAIN(TstLibrary)
#include "tst_library_e2e.moc"
