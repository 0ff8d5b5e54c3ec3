// The program's own save dialog (no desktop portal here) behind "Export backup", driven with the
// real pointer and keyboard: a folder reached by typing its path, a name typed, an existing name
// asked about before it is replaced, and the folder remembered for the next run.
#include "e2e/file_dialog_steps.h"
#include "e2e/object_names.h"
#include "e2e/settings_steps.h"
#include "support/app_driver.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TstFileDialogE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> app;

    bool press(const QString &name) { return app->pointerClick(name); }

    // "Export backup" on the More settings page, opened first when it is not shown.
    bool openExport()
    {
        const QString exportRow = QStringLiteral("export-row");
        app->setTargetWindow({});
        if (!app->visible(exportRow)
            && !moreSettingsOpened(*app))
            return false;
        return app->waitVisible(exportRow) && press(exportRow);
    }
    QString folderShown() { return app->get(ui::fileDialogFolder, "text").toString(); }
    // Types a name over the one offered and presses Return.
    bool typeName(const QString &name)
    {
        return press(ui::fileDialogName)
            && app->waitUntil([&] { return app->get(ui::fileDialogName, "activeFocus").toBool(); })
            && app->pressKeys({"ctrl+a"}) && app->typeText(name)
            && app->waitUntil([&] { return app->get(ui::fileDialogName, "text").toString() == name; })
            && app->pressKeys({"Return"});
    }
    static QByteArray head(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(4) : QByteArray();
    }

private Q_SLOTS:
    void cleanup() { app.reset(); }

    void savesUnderATypedNameAsksBeforeReplacingAndKeepsTheFolder()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        const QString home = app->root() + "/home";
        const QString backups = home + "/Backups";
        QVERIFY(QDir().mkpath(backups));
        const QStringList env{"HOME=" + home};
        QVERIFY(app->start(env));

        // A folder reached by typing its path, then a name of the user's own.
        QVERIFY(openExport());
        QVERIFY(fileDialogShown(*app));
        QCOMPARE(folderShown(), home);
        QVERIFY(press(ui::fileDialogPath));
        QVERIFY(app->typeText(backups));
        QVERIFY(app->pressKeys({"Return"}));
        QVERIFY(app->waitUntil([&] { return folderShown() == backups; }));
        QVERIFY(typeName("mine.zip"));
        QVERIFY(fileDialogClosed(*app));
        const QString archive = backups + "/mine.zip";
        QVERIFY(app->waitUntil([&] { return head(archive) == "PK\x03\x04"; }, 20000));

        // The same name again: the dialog asks first; keeping the file leaves it and the dialog
        // as they were, replacing it writes the new backup.
        {
            QFile old(archive);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old!");
        }
        QVERIFY(openExport());
        QVERIFY(fileDialogShown(*app));
        QCOMPARE(folderShown(), backups);
        QVERIFY(typeName("mine.zip"));
        QVERIFY(app->waitVisible(ui::fileDialogReplaceBar));
        QVERIFY(press(ui::fileDialogKeep));
        QVERIFY(app->waitUntil([&] { return !app->visible(ui::fileDialogReplaceBar); }));
        QVERIFY(app->send({{"cmd", "window"}}).value("visible").toBool());
        QCOMPARE(head(archive), QByteArray("old!"));
        QVERIFY(press(ui::fileDialogAccept));
        QVERIFY(app->waitVisible(ui::fileDialogReplaceBar));
        QVERIFY(press(ui::fileDialogReplace));
        QVERIFY(fileDialogClosed(*app));
        QVERIFY(app->waitUntil([&] { return head(archive) == "PK\x03\x04"; }, 20000));

        // The next run starts where the backup went.
        app->stop();
        QVERIFY(app->readDataFile("file_dialog.json").contains("Backups"));
        QVERIFY(app->start(env));
        QVERIFY(openExport());
        QVERIFY(fileDialogShown(*app));
        QCOMPARE(folderShown(), backups);
        QVERIFY(press(ui::fileDialogCancel));
        QVERIFY(fileDialogClosed(*app));
    }

    // In a long language the open dialog's hint (several files with Ctrl or Shift) is read whole.
    void openDialogHintIsWholeInGerman()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("language.txt", "de");
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        QVERIFY(app->start());
        // The button takes a press once the first group is chosen, a moment after it is shown.
        QVERIFY(app->waitUntil([&] { return app->get(ui::newPhrase, "enabled").toBool(); }));
        QVERIFY(press(ui::newPhrase));
        QVERIFY(press(ui::editAdd));
        QVERIFY(press(ui::addFile));
        QVERIFY(fileDialogShown(*app));
        QVERIFY(app->waitVisible(ui::fileDialogHint));
        QVERIFY2(!app->get(ui::fileDialogHint, "truncated").toBool(),
                 qPrintable(app->get(ui::fileDialogHint, "text").toString()));
    }
};

QTEST_MAIN(TstFileDialogE2e)
#include "tst_file_dialog_e2e.moc"
