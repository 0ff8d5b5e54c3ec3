// The backup archive: its entries and sheet, what a failed export leaves, and the round trip
// through the import in every interface language.
#include "data/backup_export.h"
#include "data/import_dispatch.h"
#include "data/xlsx_reader.h"
#include "data/zip_archive.h"
#include "l10n/lang.h"
#include "l10n/translations.h"
#include "screens/backup/backup_texts.h"
#include "support/library_fixture.h"
#include "support/zip_fixture.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using Rows = QList<QStringList>;

namespace {

struct Sample {
    QString p1, p2, attachment;
};

// A›B: P1 (pictures p1, p2); C: P2 (attachment "Report.pdf"), P3 (picture p1); A›B›D: P4.
Sample fill(LibraryFixture &f)
{
    Sample s{QStringLiteral("p1.jpg"), QStringLiteral("p2.jpg"), {}};
    f.putFile(s.p1, LibraryFixture::picture(0xff112233, "JPG"));
    f.putFile(s.p2, LibraryFixture::picture(0xff445566, "JPG"));
    const QString report = f.writeOutside(QStringLiteral("Report.pdf"), "%PDF-1.4 report");
    const PhraseAttachment a = awaitTask(f.store->addAttachmentFromPath(report, QStringLiteral("Report.pdf")));
    s.attachment = a.name();
    const PhraseGroup ga = awaitTask(f.store->addGroup(QStringLiteral("A")));
    const PhraseGroup gb = awaitTask(f.store->addGroup(QStringLiteral("B"), ga.id()));
    const PhraseGroup gc = awaitTask(f.store->addGroup(QStringLiteral("C")));
    const PhraseGroup gd = awaitTask(f.store->addGroup(QStringLiteral("D & <E>"), gb.id()));
    awaitTask(f.store->addPhrase(gb.id(), QStringLiteral("P1"), {}, {s.p1, s.p2}));
    // Phrases go in at the front: P3 before P2 in the group's order.
    awaitTask(f.store->addPhrase(gc.id(), QStringLiteral("P2\nsecond line"), {a}));
    awaitTask(f.store->addPhrase(gc.id(), QStringLiteral("P3"), {}, {s.p1}));
    awaitTask(f.store->addPhrase(gd.id(), QStringLiteral("P4 \"quoted\""), {}, {}));
    return s;
}

// Beside the sample: a second top-level group named C holding a text the first C holds too, and
// a phrase of pictures without text.
void addSiblingAndPictureOnly(LibraryFixture &f, const Sample &s)
{
    const PhraseGroup twin = awaitTask(f.store->addGroup(QStringLiteral("C")));
    awaitTask(f.store->addPhrase(twin.id(), QStringLiteral("P3"), {}, {s.p1}));
    awaitTask(f.store->addPhrase(twin.id(), QString(), {}, {s.p2}));
}

QString exportTo(LibraryFixture &f, const QString &name = QStringLiteral("out/backup.zip"), ImportLimits limits = {})
{
    const QString path = f.env.root() + QLatin1Char('/') + name;
    awaitTask(exportBackupToFile(*f.store, path, backupExportTexts(), {}, limits), 120000);
    return path;
}

// A library of `count` phrases of the given texts in one group, put in place at once.
void fillWith(LibraryFixture &f, int count, const std::function<QString(int)> &text)
{
    const PhraseGroup g(QStringLiteral("g"), QStringLiteral("G"), std::nullopt);
    QList<Phrase> phrases;
    phrases.reserve(count);
    for (int i = 0; i < count; ++i)
        phrases.append(Phrase(QStringLiteral("p%1").arg(i), g.id(), text(i), {}, {}));
    awaitTask(f.store->replaceAll({g}, phrases));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

Rows sheetRows(const QByteArray &xlsx)
{
    auto archive = ZipReader::openBytes(xlsx, nullptr, 100);
    ReadBudget budget;
    return parseXlsx(*archive, budget).value(0).rows;
}

}  // namespace

class TestBackupExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Lang::setCurrent(AppLang::en); }
    void cleanup()
    {
        Lang::setCurrent(AppLang::en);
        l10n::setTranslationTableForTesting(QStringLiteral("de"), std::nullopt);
    }

    void archiveLayout()
    {
        LibraryFixture f;
        const Sample s = fill(f);
        const QString path = exportTo(f);
        const auto entries = unzipAll(fileBytes(path));
        QStringList names;
        for (const auto &[name, bytes] : entries)
            names.append(name);
        QCOMPARE(names,
                 (QStringList{"images/p1.jpg", "images/p2.jpg", "attachments/" + s.attachment,
                              "attachments/manifest.json", "phrases.xlsx"}));
        QCOMPARE(entries[0].second, fileBytes(f.imagePath(s.p1)));
        QCOMPARE(entries[3].second,
                 QStringLiteral(R"({"%1":{"title":"Report.pdf","kind":"file"}})").arg(s.attachment).toUtf8());
        QCOMPARE(sheetRows(entries[4].second),
                 (Rows{{"Group 1", "Group 2", "Group 3", "Phrase", "Image files", "Attachment files"},
                       {"A", "B", "", "P1", "p1.jpg;p2.jpg"},
                       {"A", "B", "D & <E>", "P4 \"quoted\""},
                       {"C", "", "", "P3", "p1.jpg"},
                       {"C", "", "", "P2\nsecond line", "", s.attachment}}));
        // Entries keep the file's time.
        auto archive = ZipReader::openFile(path, nullptr, 100);
        QCOMPARE(archive->entries()[1].modified.toSecsSinceEpoch() / 2,
                 QFileInfo(f.imagePath(s.p2)).lastModified().toSecsSinceEpoch() / 2);
    }

    void emptyStoreAndMissingFiles()
    {
        LibraryFixture f;
        QCOMPARE(unzipAll(fileBytes(exportTo(f))).size(), 1);

        const Sample s = fill(f);
        QFile::remove(f.imagePath(s.p2));
        QFile::remove(f.imagePath(s.attachment));
        const auto entries = unzipAll(fileBytes(exportTo(f, QStringLiteral("second.zip"))));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].first, QStringLiteral("images/p1.jpg"));
        QCOMPARE(sheetRows(entries[1].second).value(1).value(4), QStringLiteral("p1.jpg;p2.jpg"));
    }

    // Phrases of a group the list does not hold are written first, without a path, instead of
    // being left out.
    void phrasesWithoutGroup()
    {
        LibraryFixture f;
        const PhraseGroup g = awaitTask(f.store->addGroup(QStringLiteral("G")));
        awaitTask(f.store->addPhrase(g.id(), QStringLiteral("in G")));
        awaitTask(f.store->addPhrase(QStringLiteral("gone"), QStringLiteral("lost group")));
        const auto entries = unzipAll(fileBytes(exportTo(f)));
        QCOMPARE(sheetRows(entries.last().second),
                 (Rows{backupExportTexts().header, {"", "", "", "lost group"}, {"G", "", "", "in G"}}));
        LibraryFixture g2;
        awaitTask(importAnyFileFromPath(*g2.store, QStringLiteral("b.zip"),
                                        f.env.root() + QStringLiteral("/out/backup.zip")));
        QCOMPARE(g2.summary(), (QStringList{"Phrases: lost group", "G: in G"}));
    }

    // A failure half-way (here the writes past 4 KiB fail, as on a full disk) leaves an earlier file
    // at the path as it was and nothing beside it.
    void failureKeepsTheEarlierFile()
    {
        LibraryFixture f;
        const Sample s = fill(f);
        f.putFile(s.p2, QByteArray(64 * 1024, 'x'));
        const QString path = f.env.root() + QStringLiteral("/out/backup.zip");
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier backup");
        }
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &small);
        bool failed = false;
        try {
            awaitTask(exportBackupToFile(*f.store, path, backupExportTexts()));
        } catch (const AppError &e) {
            failed = e.kind() == AppError::Kind::storage;
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(failed);
        QCOMPARE(fileBytes(path), QByteArray("earlier backup"));
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"backup.zip"});
    }

    // A picture or attachment that is a link or a FIFO is no file of the library: it is left out
    // like a missing one, and the export goes on.
    void linksAndFifosAreMissingFiles()
    {
        LibraryFixture f;
        const Sample s = fill(f);
        const QString outside = f.writeOutside(QStringLiteral("secret.jpg"), LibraryFixture::picture(0xff000000, "JPG"));
        QFile::remove(f.imagePath(s.p2));
        QVERIFY(QFile::link(outside, f.imagePath(s.p2)));
        QFile::remove(f.imagePath(s.attachment));
        QCOMPARE(::mkfifo(QFile::encodeName(f.imagePath(s.attachment)).constData(), 0600), 0);
        const QString path = exportTo(f);
        QStringList names;
        for (const auto &[name, bytes] : unzipAll(fileBytes(path)))
            names.append(name);
        QCOMPARE(names, (QStringList{"images/p1.jpg", "phrases.xlsx"}));
        LibraryFixture g;
        const ImportResult r = awaitTask(importAnyFileFromPath(*g.store, QStringLiteral("b.zip"), path));
        QCOMPARE(r.phrasesAdded, 4);
        QCOMPARE(r.missingImages, 2);
    }

    // Backups the import once refused: a phrase over a million characters, more than 100,000
    // phrases, and text that deflates so far that a small archive holds more than its size allows
    // (its sheet is then stored as it is).
    void ownBackupsAlwaysRestore_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("length");
        QTest::addColumn<ImportLimits>("limits");
        QTest::addColumn<bool>("storedSheet");
        QTest::newRow("a phrase of 1,048,577 characters") << 1 << 1'048'577 << ImportLimits{} << false;
        QTest::newRow("100,001 phrases") << 100'001 << 0 << ImportLimits{} << false;
        ImportLimits small;
        small.minChars = 1 << 20;
        small.minInflatedBytes = 4 << 20;
        QTest::newRow("text that deflates far") << 3000 << 1000 << small << true;
    }
    void ownBackupsAlwaysRestore()
    {
        QFETCH(int, count);
        QFETCH(int, length);
        QFETCH(ImportLimits, limits);
        QFETCH(bool, storedSheet);
        LibraryFixture f;
        fillWith(f, count, [length](int i) { return QString(length, QLatin1Char('x')) + QString::number(i); });
        const QString path = exportTo(f, QStringLiteral("out/backup.zip"), limits);

        const QByteArray sheet = unzipAll(fileBytes(path)).last().second;
        auto parts = ZipReader::openBytes(sheet, nullptr, 100);
        QCOMPARE(parts->find(QStringLiteral("xl/worksheets/sheet1.xml"))->method == 0, storedSheet);

        LibraryFixture g;
        ImportOptions options;
        options.limits = limits;
        const ImportResult r =
            awaitTask(importAnyFileFromPath(*g.store, QStringLiteral("backup.zip"), path, options), 120000);
        QCOMPARE(r.phrasesAdded, count);
        QCOMPARE(g.store->phrases().last().content(), f.store->phrases().last().content());
    }

    // Only a library no import could read back is refused, before anything is written, in words
    // of the export.
    void libraryBeyondTheCeilings()
    {
        LibraryFixture f;
        fillWith(f, 20, [](int i) { return QStringLiteral("phrase %1").arg(i); });
        ImportLimits limits;
        limits.maxCells = 100;
        const QString path = f.env.root() + QStringLiteral("/out/backup.zip");
        try {
            awaitTask(exportBackupToFile(*f.store, path, backupExportTexts(), {}, limits));
            QFAIL("the export was not refused");
        } catch (const BackupTooLarge &e) {
            QCOMPARE(e.maxPhrases(), 11);
            QCOMPARE(exportFailureText(e),
                     QStringLiteral("The phrase library is too large for one backup file: a backup holds at most 11 "
                                    "phrases, 268,435,456 characters of text and 1,048,574 pictures and attachments"));
        }
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
    }

    // What the export counts of its sheet is what the reader counts.
    void sheetCostIsWhatTheReaderCounts()
    {
        LibraryFixture f;
        const Sample s = fill(f);
        addSiblingAndPictureOnly(f, s);
        const QByteArray sheet = unzipAll(fileBytes(exportTo(f))).last().second;
        auto archive = ZipReader::openBytes(sheet, nullptr, 100);
        ReadBudget budget;
        const Rows rows = parseXlsx(*archive, budget).value(0).rows;
        const ImportAmounts cost = sheetCost(rows, 7);
        QCOMPARE(cost.cells, budget.cellsUsed());
        QCOMPARE(cost.chars, budget.charsUsed());
    }

    // Export and import give back the same library, in every interface language, and a second
    // import adds nothing and leaves no files behind.
    void roundTrip_data()
    {
        QTest::addColumn<AppLang>("exportLang");
        QTest::addColumn<AppLang>("importLang");
        for (const AppLang lang : allAppLangs()) {
            const QString code = appLangInfo(lang).code;
            QTest::newRow(qPrintable(code)) << lang << (lang == AppLang::en ? AppLang::zh : AppLang::en);
        }
    }
    void roundTrip()
    {
        QFETCH(AppLang, exportLang);
        QFETCH(AppLang, importLang);
        LibraryFixture f;
        addSiblingAndPictureOnly(f, fill(f));
        Lang::setCurrent(exportLang);
        const QString path = exportTo(f);

        Lang::setCurrent(importLang);
        LibraryFixture g;
        ImportOptions options;
        options.vocabulary = importVocabulary();
        const ImportResult first =
            awaitTask(importAnyFileFromPath(*g.store, QStringLiteral("backup.zip"), path, options));
        QCOMPARE(first.missingImages, 0);
        QCOMPARE(first.rowsSkipped, 0);
        QCOMPARE(first.groupsAdded, 5);
        QCOMPARE(first.phrasesAdded, 6);
        QCOMPARE(g.summary(), f.summary());
        const QStringList files = g.imageFiles();
        QCOMPARE(files.size(), 3);

        // Again: every phrase with text is a duplicate of its own group's; the one without text
        // cannot be told from a new one and comes again.
        const ImportResult second =
            awaitTask(importAnyFileFromPath(*g.store, QStringLiteral("backup.zip"), path, options));
        QCOMPARE(second.phrasesAdded, 1);
        QCOMPARE(second.groupsAdded, 0);
        QCOMPARE(second.duplicatesSkipped, 5);
        QCOMPARE(g.imageFiles().size(), files.size() + 1);
        QVERIFY(!QFileInfo::exists(g.env.appDataDir() + QStringLiteral("/import_staging")));
    }

    // A phrase without text and without files has nothing to restore: its row is counted.
    void emptyPhraseIsCounted()
    {
        LibraryFixture f;
        const PhraseGroup g = awaitTask(f.store->addGroup(QStringLiteral("G")));
        awaitTask(f.store->addPhrase(g.id(), QStringLiteral("text")));
        awaitTask(f.store->addPhrase(g.id(), QString()));
        LibraryFixture h;
        const ImportResult r = awaitTask(importAnyFileFromPath(*h.store, QStringLiteral("b.zip"), exportTo(f)));
        QCOMPARE(r.phrasesAdded, 1);
        QCOMPARE(r.rowsSkipped, 1);
    }

    // The header row is recognised by the words of the language that wrote it, whatever the
    // language that reads it; here with a table of the test's own.
    void headerOfAnotherLanguage()
    {
        l10n::setTranslationTableForTesting(QStringLiteral("de"),
                                            l10n::Table{{"Group 1", "Gruppe 1"},
                                                        {"Group 2", "Gruppe 2"},
                                                        {"Group 3", "Gruppe 3"},
                                                        {"Phrase", "Textbaustein"},
                                                        {"Image files", "Bilddateien"},
                                                        {"Attachment files", "Anhänge"},
                                                        {"Phrases", "Textbausteine"}});
        LibraryFixture f;
        fill(f);
        Lang::setCurrent(AppLang::de);
        const QString path = exportTo(f);
        QCOMPARE(sheetRows(unzipAll(fileBytes(path)).last().second).first().first(), QStringLiteral("Gruppe 1"));
        Lang::setCurrent(AppLang::ja);
        LibraryFixture g;
        ImportOptions options;
        options.vocabulary = importVocabulary();
        awaitTask(importAnyFileFromPath(*g.store, QStringLiteral("backup.zip"), path, options));
        QCOMPARE(g.summary(), f.summary());
    }

    // Workbooks that LibreOffice saved again after this program wrote them read the same.
    void workbooksSavedAgainByLibreOffice()
    {
        LibraryFixture f;
        ImportOptions options;
        options.vocabulary = importVocabulary();
        const ImportResult t =
            awaitTask(importAnyFileFromPath(*f.store, QStringLiteral("t.xlsx"),
                                            TestEnv::fixture(QStringLiteral("import/calc-template-en.xlsx")), options));
        QCOMPARE(t.groupsAdded, 9);
        QCOMPARE(t.phrasesAdded, 8);
        QCOMPARE(t.missingImages, 3);

        l10n::setTranslationTableForTesting(
            QStringLiteral("de"),
            l10n::Table{
                {"Group 1", "Gruppe 1"}, {"Group 2", "Gruppe 2"}, {"Group 3", "Gruppe 3"}, {"Phrase", "Textbaustein"}});
        LibraryFixture g;
        options.vocabulary = importVocabulary();
        awaitTask(importAnyFileFromPath(*g.store, QStringLiteral("b.xlsx"),
                                        TestEnv::fixture(QStringLiteral("import/calc-backup-sheet-de.xlsx")), options));
        QCOMPARE(g.summary(),
                 (QStringList{QStringLiteral("Kunden/Begrüßung: Guten Tag! Wie kann ich helfen?"),
                              QStringLiteral("Kunden/Begrüßung: Zweite Zeile\nmit Umbruch"),
                              QStringLiteral("Versand: Wir liefern in 2 Tagen.")}));
    }
};

Q_DECLARE_METATYPE(ImportLimits)

QTEST_MAIN(TestBackupExport)
#include "tst_backup_export.moc"
