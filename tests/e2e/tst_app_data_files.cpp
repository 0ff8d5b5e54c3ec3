// The real program and its data files: clipboard capture from another program, the stored icon
// order, and unreadable files that stop start-up until the user chooses.
#include "e2e/object_names.h"
#include "support/app_driver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {
// Puts text on the X clipboard the way another program does.
bool xclipCopy(const QByteArray &text)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    if (!xclip.waitForStarted(5000))
        return false;
    xclip.write(text);
    xclip.closeWriteChannel();
    // xclip stays in the background to serve the selection; its parent returns at once.
    return xclip.waitForFinished(5000);
}
}  // namespace

class TstAppDataFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textCopiedElsewhereBecomesNewestRecord();
    void storedIconOrderArrangesTheBar();
    void unreadableFileWaitsForTheUser_data();
    void unreadableFileWaitsForTheUser();
    void quitLeavesUnreadableFileAlone();
    void movingPhrasesAsideKeepsTheFilesItNames();
    void aLibraryIndexThatCannotBeSavedIsNotCalledDamaged();
};

void TstAppDataFiles::textCopiedElsewhereBecomesNewestRecord()
{
    AppDriver app;
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::continueAsGuest));
    QElapsedTimer t;
    t.start();
    QVERIFY(xclipCopy("mail bob@example.com or see https://example.org/x"));
    qInfo("xclip returned after %lld ms", t.elapsed());
    t.restart();
    QJsonArray records;
    // Capture runs on a 200 ms drain of the host's 50 ms watcher (well within half a second);
    // the wait allows for a loaded test machine and the time is logged, not asserted.
    QVERIFY(app.waitUntil(
        [&] {
            records =
                QJsonDocument::fromJson(app.readDataFile("desktop_clipboard.json")).object().value("records").toArray();
            return !records.isEmpty();
        },
        5000));
    qInfo("captured after %lld ms", t.elapsed());
    const QJsonObject newest = records.first().toObject();
    QCOMPARE(newest.value("text").toString(), QStringLiteral("mail bob@example.com or see https://example.org/x"));
    const QJsonArray fragments = newest.value("fragments").toArray();
    QVERIFY(fragments.contains(QStringLiteral("bob@example.com")));
    QVERIFY(fragments.contains(QStringLiteral("https://example.org/x")));
}

void TstAppDataFiles::storedIconOrderArrangesTheBar()
{
    AppDriver app;
    app.writeDataFile("desktop_clipboard.json", R"({"records":[],"order":[3,2,1,0]})");
    app.writeDataFile("sync_state.json", R"({"guest":true})");
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::nav(3)));
    QList<double> xs;
    for (int id : {3, 2, 1, 0, 4})
        xs << app.send({{"cmd", "rect"}, {"name", ui::nav(id)}}).value("x").toDouble();
    for (int i = 1; i < xs.size(); ++i)
        QVERIFY2(xs[i - 1] < xs[i], "Clipboard, Cloud Space, Images, Phrases, Settings from the left");
    // The first cell shows the Clipboard tab (id 3), not the tab at index 0.
    QVERIFY(app.click(ui::nav(3)));
    QVERIFY(app.waitVisible(ui::tab(3)));
    QVERIFY(!app.visible(ui::tab(0)));
}

void TstAppDataFiles::unreadableFileWaitsForTheUser_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("clipboard history") << QStringLiteral("desktop_clipboard.json");
    QTest::newRow("phrases") << QStringLiteral("phrases.json");
}

void TstAppDataFiles::unreadableFileWaitsForTheUser()
{
    QFETCH(QString, file);
    AppDriver app;
    const QByteArray broken("{\"records\": [ {\"id\": ");
    app.writeDataFile(file, broken);
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::startupErrorPage));
    QVERIFY(app.get(ui::startupErrorText, "text").toString().contains(file));
    QCOMPARE(app.get(ui::startupErrorMoveAside, "text").toString(), QStringLiteral("Move it aside and start empty"));
    // Nothing writes the file while the page waits.
    QTest::qWait(1500);
    QCOMPARE(app.readDataFile(file), broken);

    QVERIFY(app.click(ui::startupErrorMoveAside));
    QVERIFY(app.waitVisible(ui::continueAsGuest));
    const QStringList aside = QDir(app.appDataDir()).entryList({file + ".corrupt-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile moved(app.appDataDir() + "/" + aside.first());
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), broken);
}

void TstAppDataFiles::quitLeavesUnreadableFileAlone()
{
    AppDriver app;
    const QByteArray broken("not json");
    app.writeDataFile("desktop_clipboard.json", broken);
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::startupErrorQuit));
    QCOMPARE(app.get(ui::startupErrorQuit, "text").toString(), QStringLiteral("Quit"));
    QVERIFY(app.click(ui::startupErrorQuit));
    QVERIFY(app.process().waitForFinished(10000));
    QCOMPARE(app.readDataFile("desktop_clipboard.json"), broken);
    QVERIFY(QDir(app.appDataDir()).entryList({"*.corrupt-*"}, QDir::Files).isEmpty());
}

void TstAppDataFiles::movingPhrasesAsideKeepsTheFilesItNames()
{
    AppDriver app;
    // The damaged document names an attachment that is two days old: the orphan sweep's prey
    // once the library starts empty.
    app.writeDataFile("phrases.json",
                      R"({"groups":[{"id":"g","name":"G"}],"phrases":[{"id":"p","groupId":"g",)"
                      R"("content":"x","attachments":[{"name":"att_1_0.pdf","kind":"file"}]}],)");
    QVERIFY(QDir().mkpath(app.appDataDir() + "/images"));
    QFile attachment(app.appDataDir() + "/images/att_1_0.pdf");
    QVERIFY(attachment.open(QIODevice::WriteOnly));
    attachment.write("the contract");
    QVERIFY(attachment.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    attachment.close();
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::startupErrorMoveAside));
    QVERIFY(app.click(ui::startupErrorMoveAside));
    QVERIFY(app.waitVisible(ui::continueAsGuest));
    QVERIFY(app.waitUntil([&] { return app.standardError().contains("orphan attachment sweep skipped"); }));
    QCOMPARE(app.readDataFile("images/att_1_0.pdf"), QByteArray("the contract"));
}

void TstAppDataFiles::aLibraryIndexThatCannotBeSavedIsNotCalledDamaged()
{
    AppDriver app;
    app.writeDataFile("sync_state.json", R"({"guest":true})");
    // It reads fine and is written back at once (it has no sync boundary yet), but the write
    // cannot happen: its temporary file's name is taken by a folder.
    const QByteArray index = R"({"groups":[{"id":"g","name":"Trips"}],"items":[]})";
    app.writeDataFile("image_library.json", index);
    const QString blocker = app.appDataDir() + "/image_library.json.tmp";
    QVERIFY(QDir().mkpath(blocker + "/x"));
    QVERIFY(app.start());
    QVERIFY(app.waitVisible(ui::startupErrorPage));
    const QString text = app.get(ui::startupErrorText, "text").toString();
    QVERIFY2(text.contains("image_library.json") && text.contains("the disk is full or not writable"),
             qPrintable(text));
    QVERIFY(!app.visible(ui::startupErrorMoveAside));
    QVERIFY(app.visible(ui::startupErrorRetry));
    QCOMPARE(app.readDataFile("image_library.json"), index);

    // Space freed: trying again opens the library with its groups.
    QVERIFY(QDir(blocker).removeRecursively());
    QVERIFY(app.click(ui::startupErrorRetry));
    QVERIFY(app.waitVisible(ui::mainShell));
    const QJsonObject saved = QJsonDocument::fromJson(app.readDataFile("image_library.json")).object();
    QCOMPARE(saved.value("groups").toArray().size(), 1);
    QVERIFY(saved.value("syncBoundarySet").toBool());
    QVERIFY(QDir(app.appDataDir()).entryList({"*.corrupt-*"}, QDir::Files).isEmpty());
}

QTEST_GUILESS_MAIN(TstAppDataFiles)
#include "tst_app_data_files.moc"
