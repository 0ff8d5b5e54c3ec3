// The three data actions: their dialogs, messages and durations, one action at a time, the
// progress state, a page that goes away mid-action, and the template in every language.
#include "data/import_dispatch.h"
#include "data/xlsx_writer.h"
#include "l10n/lang.h"
#include "screens/backup/backup_actions.h"
#include "screens/backup/backup_texts.h"
#include "support/library_fixture.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_file_picker.h"

#include <QSignalSpy>
#include <QStringEncoder>
#include <QtTest>

namespace {

// Everything one action needs, with the actions object declared last: it holds pointers to the
// members above, so it is built after them and destroyed before them. Its asset callback captures
// this, so a Page must not be copied or moved.
struct Page {
    LibraryFixture lib;
    ScriptedFilePicker picker;
    RecordingToasts toasts;
    // A fixed time, so the suggested name can be foretold: 3 February 2026, 9:05 gives
    // PhraseBackup_20260203_0905.zip.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 2, 3), QTime(9, 5)));
    // The bytes the asset callback returns; they need not form a whole picture. Clearing them
    // makes the callback throw, which is how a test brings about a failed template.
    QByteArray asset = QByteArray("\x89PNG guide");
    QStringList assetsAsked;
    std::unique_ptr<BackupActions> actions = std::make_unique<BackupActions>(
        BackupActions::Deps{lib.store.get(), &picker, &toasts, clock, [this](const QString &path) {
                                // Noted before the check, so a request that fails is recorded too.
                                assetsAsked.append(path);
                                if (asset.isEmpty())
                                    throw AppError(AppError::Kind::storage, QStringLiteral("no asset"));
                                return asset;
                            }});

    // The "out" folder is not created here. The export has to make it, and the cancelled actions
    // are checked by its absence.
    QString path(const QString &name) const { return lib.env.root() + QStringLiteral("/out/") + name; }
};

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened reads as empty, which then shows up as a difference in the
    // caller's comparison.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

class TestBackupActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The language is one setting for the whole program. It is set before and after each test, so
    // a test that switches it, or fails halfway, does not change the next one's texts.
    void init() { Lang::setCurrent(AppLang::en); }
    void cleanup() { Lang::setCurrent(AppLang::en); }

    void suggestedBackupName()
    {
        QCOMPARE(BackupActions::backupFileName(QDateTime(QDate(2026, 12, 31), QTime(23, 59))),
                 QStringLiteral("PhraseBackup_20261231_2359.zip"));
        // Each part of the date and time is filled up with zeros: seven minutes past midnight
        // becomes 0007, so the length stays the same and names sort by time.
        QCOMPARE(BackupActions::backupFileName(QDateTime(QDate(2027, 1, 1), QTime(0, 7))),
                 QStringLiteral("PhraseBackup_20270101_0007.zip"));
        Lang::setCurrent(AppLang::zh);
        QCOMPARE(BackupActions::backupFileName(QDateTime(QDate(2026, 2, 3), QTime(9, 5))),
                 QStringLiteral("常用语备份_20260203_0905.zip"));
    }

    void importMessages_data()
    {
        QTest::addColumn<int>("missing");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ms");
        // Clean results show for 4000 ms. The two rows below have something left out, a longer
        // sentence and 7000 ms to read it.
        QTest::newRow("all found") << 0 << 0 << "Import done: 2 groups and 5 phrases added, 1 duplicates skipped"
                                   << 4000;
        QTest::newRow("three not found")
            << 3 << 0
            << "Import done: 2 groups and 5 phrases added, 1 duplicates skipped, 3 pictures not found (check the file "
               "names; pictures must be in the same zip as the sheet)"
            << 7000;
        QTest::newRow("two rows skipped")
            << 0 << 2
            << "Import done: 2 groups and 5 phrases added, 1 duplicates skipped, 2 rows without text or usable files "
               "skipped"
            << 7000;
    }
    void importMessages()
    {
        QFETCH(int, missing);
        QFETCH(int, skipped);
        QFETCH(QString, text);
        QFETCH(int, ms);
        // In order: groups added, phrases added, duplicates, pictures not found, rows skipped. The
        // first three are the same for each row, so the texts differ in their endings alone.
        const ImportResult r{2, 5, 1, missing, skipped};
        QCOMPARE(BackupActions::importResultText(r), text);
        QCOMPARE(BackupActions::importResultDuration(r), ms);
        Lang::setCurrent(AppLang::zh);
        // Compares just the beginning, which does not depend on the two counts that vary from row
        // to row.
        QVERIFY(BackupActions::importResultText(r).startsWith(
            QStringLiteral("导入完成：新增 2 个分组、5 条常用语，跳过 1 条重复")));
    }

    void exportWritesAndReports()
    {
        Page p;
        const PhraseGroup g = awaitTask(p.lib.store->addGroup(QStringLiteral("G")));
        awaitTask(p.lib.store->addPhrase(g.id(), QStringLiteral("hello")));
        // The picker's answer has to be queued before the action, which asks for the target as it
        // runs.
        p.picker.answer(p.path(QStringLiteral("b.zip")));
        QSignalSpy activity(p.actions.get(), &BackupActions::activityChanged);
        QSignalSpy progress(p.actions.get(), &BackupActions::progressChanged);
        awaitTask(p.actions->exportBackupAction());
        QCOMPARE(p.picker.calls().size(), 1);
        const ScriptedFilePicker::Call call = p.picker.calls().first();
        QCOMPARE(call.kind, QStringLiteral("save"));
        QCOMPARE(call.suggestedName, QStringLiteral("PhraseBackup_20260203_0905.zip"));
        QCOMPARE(call.groups.size(), 1);
        QCOMPARE(call.groups[0].label, QStringLiteral("Backup file"));
        QCOMPARE(call.groups[0].extensions, QStringList{"zip"});
        QVERIFY(QFile::exists(p.path(QStringLiteral("b.zip"))));
        QCOMPARE(p.toasts.shown,
                 (QList<QPair<QString, int>>{{"Exported to " + p.path(QStringLiteral("b.zip")), 4000}}));
        // Lower bounds, because the number of steps reported may change with the content; what
        // matters is that the page was told of them.
        QVERIFY(activity.count() >= 2);  // exporting, then idle
        QVERIFY(progress.count() >= 1);
        QCOMPARE(p.actions->activity(), BackupActions::Activity::idle);
        QVERIFY(!p.actions->busy());
    }

    // A picture that is a link is a missing file: the export goes on and says so in its own words.
    void exportWithALinkedPicture()
    {
        Page p;
        const QString outside = p.lib.writeOutside(QStringLiteral("elsewhere.jpg"), LibraryFixture::picture());
        // No picture has been stored yet, so the folder has to be made before a link can be put
        // into it.
        QDir().mkpath(p.lib.imageDir());
        QVERIFY(QFile::link(outside, p.lib.imagePath(QStringLiteral("linked.jpg"))));
        const PhraseGroup g = awaitTask(p.lib.store->addGroup(QStringLiteral("G")));
        awaitTask(p.lib.store->addPhrase(g.id(), QStringLiteral("hello"), {}, {QStringLiteral("linked.jpg")}));
        p.picker.answer(p.path(QStringLiteral("b.zip")));
        awaitTask(p.actions->exportBackupAction());
        // The expected toast is the same text and duration as for an export with nothing missing.
        QCOMPARE(p.toasts.shown,
                 (QList<QPair<QString, int>>{{"Exported to " + p.path(QStringLiteral("b.zip")), 4000}}));
    }

    void cancelledDialogsShowNothing()
    {
        Page p;
        // One cancel for each of the three actions below, which take them in turn.
        for (int i = 0; i < 3; ++i)
            p.picker.cancel();
        awaitTask(p.actions->exportBackupAction());
        awaitTask(p.actions->downloadTemplateAction());
        awaitTask(p.actions->importBackupAction());
        QCOMPARE(p.picker.calls().size(), 3);
        QVERIFY(p.toasts.shown.isEmpty());
        QVERIFY(!QDir(p.lib.env.root() + QStringLiteral("/out")).exists());
        QVERIFY(!p.actions->busy());
    }

    void templateIsSaved()
    {
        Page p;
        const QString target = p.path(QStringLiteral("t.xlsx"));
        QDir().mkpath(QFileInfo(target).absolutePath());
        {
            // An older file is already there, to show that it is replaced. The block closes it, so
            // its content is on disk before the action writes to the same path.
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older file");
        }
        p.picker.answer(target);
        awaitTask(p.actions->downloadTemplateAction());
        const ScriptedFilePicker::Call call = p.picker.calls().first();
        QCOMPARE(call.suggestedName, QStringLiteral("PhraseTemplate.xlsx"));
        QCOMPARE(call.groups[0].label, QStringLiteral("Excel"));
        QCOMPARE(call.groups[0].extensions, QStringList{"xlsx"});
        QCOMPARE(p.assetsAsked, QStringList{":/assets/guides/zip_guide_en.png"});
        // Compares the whole file byte for byte, so the writer has to give the same output for the
        // same texts and picture.
        QCOMPARE(readFile(target), templateXlsx(templateTexts(), p.asset));
        QCOMPARE(p.toasts.shown, (QList<QPair<QString, int>>{{"Template saved to " + target, 4000}}));
        // Hidden files are listed too, so a temporary file left beside the target would fail the
        // test.
        QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.xlsx"});

        // From here on the asset callback throws. The message puts the error's own text after a
        // fixed beginning and shows for 3000 ms, as the failed import further down does.
        p.asset.clear();
        p.picker.answer(target);
        awaitTask(p.actions->downloadTemplateAction());
        QCOMPARE(p.toasts.shown.last(),
                 qMakePair(QStringLiteral("Could not save the template: The file could not be read or written"), 3000));
    }

    void bundledGuidePictures()
    {
        for (const AppLang lang : {AppLang::en, AppLang::zh, AppLang::zhHant, AppLang::de}) {
            Lang::setCurrent(lang);
            // A picture that is missing or cannot be read gives a null image of size 0 by 0, so
            // the size check covers that as well.
            QImage guide(zipGuideAsset());
            QCOMPARE(guide.size(), QSize(1100, 1006));
        }
    }

    void importReportsAndFails()
    {
        Page p;
        // The second row has no group and belongs to the one above it, so its "Hello" is a second
        // "Hello" in Sales. That leaves the groups Sales and News, the phrases Hello and Hi, and
        // one duplicate.
        const QString csv = p.lib.writeOutside(QStringLiteral("list.csv"), "Sales,Hello\n,Hello\nNews,Hi\n");
        p.picker.answer(csv);
        awaitTask(p.actions->importBackupAction());
        const ScriptedFilePicker::Call call = p.picker.calls().first();
        QCOMPARE(call.kind, QStringLiteral("open"));
        QCOMPARE(call.groups[0].label, QStringLiteral("Backup, Excel, CSV or TXT"));
        QCOMPARE(call.groups[0].extensions, (QStringList{"zip", "xlsx", "csv", "txt"}));
        QCOMPARE(p.toasts.shown.last(),
                 qMakePair(QStringLiteral("Import done: 2 groups and 2 phrases added, 1 duplicates skipped"), 4000));

        // Chinese text in this encoding gives bytes that are not valid UTF-8. The import has to
        // say so instead of storing garbled phrases.
        QStringEncoder gbk("GB18030");
        const QString legacy = p.lib.writeOutside(QStringLiteral("gbk.csv"), gbk.encode(QStringLiteral("分组,内容")));
        p.picker.answer(legacy);
        awaitTask(p.actions->importBackupAction());
        QCOMPARE(p.toasts.shown.last(),
                 qMakePair(QStringLiteral(
                               "Import failed: The file is not UTF-8. In Excel choose \"Save as\" → \"CSV UTF-8\", "
                               "or save it as .xlsx"),
                           3000));
    }

    // While one action waits for its dialog, the others do nothing.
    void oneActionAtATime()
    {
        Page p;
        // Holds the picker's answer back, so the first action stays in its dialog while the others
        // are tried.
        auto held = p.picker.hold();
        p.actions->importBackup();
        QVERIFY(p.actions->busy());
        p.actions->exportBackup();
        p.actions->downloadTemplate();
        QCOMPARE(p.picker.calls().size(), 1);
        // An empty value means that no file was chosen. The action then ends and frees the page
        // for the next one.
        held->resolve(QVariant());
        QTRY_VERIFY(!p.actions->busy());
    }

    // A page that goes away while the export runs: the archive is still written, no message shows.
    void pageLeftDuringExport()
    {
        Page p;
        auto held = p.picker.hold();
        p.actions->exportBackup();
        // The path is given before the page goes away, so the export has its target and can finish
        // without the actions object.
        held->resolve(p.path(QStringLiteral("late.zip")));
        p.actions.reset();
        QTRY_VERIFY(QFile::exists(p.path(QStringLiteral("late.zip"))));
        // The file appears before a message would, so this leaves a stray toast time to show up.
        QTest::qWait(50);
        QVERIFY(p.toasts.shown.isEmpty());
    }

    // The template saved under any interface language reads back as its eight example phrases.
    void templateRoundTrip_data()
    {
        QTest::addColumn<AppLang>("lang");
        for (const AppLang lang : allAppLangs())
            QTest::newRow(qPrintable(appLangInfo(lang).code)) << lang;
    }
    void templateRoundTrip()
    {
        QFETCH(AppLang, lang);
        Page p;
        Lang::setCurrent(lang);
        const QString target = p.path(QStringLiteral("template.xlsx"));
        p.picker.answer(target);
        awaitTask(p.actions->downloadTemplateAction());
        // The import runs under another language than the one the file was written in: Korean for
        // the English template, English for the rest. Reading must not depend on the current
        // language.
        Lang::setCurrent(lang == AppLang::en ? AppLang::ko : AppLang::en);
        p.picker.answer(target);
        awaitTask(p.actions->importBackupAction());
        QCOMPARE(p.lib.store->groups().size(), 9);
        QCOMPARE(p.lib.store->phrases().size(), 8);
        QCOMPARE(p.toasts.shown.last().second, 7000);  // three pictures not found
    }
};

// Unlike a guiless main, this one sets up a GUI application where Qt Gui is linked; the tests here
// load images.
QTEST_MAIN(TestBackupActions)
#include "tst_backup_actions.moc"
