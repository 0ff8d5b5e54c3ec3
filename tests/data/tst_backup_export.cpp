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

QString exportTo(LibraryFixture &f, const QString &name = QStringLiteral("out/backup.zip"))
{
    const QString path = f.env.root() + QLatin1Char('/') + name;
    awaitTask(exportBackupToFile(*f.store, path, backupExportTexts()));
    return path;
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

    // A failure half-way leaves an earlier file at the path as it was and nothing beside it.
    void failureKeepsTheEarlierFile()
    {
        LibraryFixture f;
        const Sample s = fill(f);
        const QString path = f.env.root() + QStringLiteral("/out/backup.zip");
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier backup");
        }
        // A picture that cannot be read: the kernel refuses to read this file at its start.
        QFile::remove(f.imagePath(s.p2));
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), f.imagePath(s.p2)));
        QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(exportBackupToFile(*f.store, path, backupExportTexts())));
        QCOMPARE(fileBytes(path), QByteArray("earlier backup"));
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"backup.zip"});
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
        fill(f);
        Lang::setCurrent(exportLang);
        const QString path = exportTo(f);

        Lang::setCurrent(importLang);
        LibraryFixture g;
        ImportOptions options;
        options.vocabulary = importVocabulary();
        const ImportResult first =
            awaitTask(importAnyFileFromPath(*g.store, QStringLiteral("backup.zip"), path, options));
        QCOMPARE(first.missingImages, 0);
        QCOMPARE(first.phrasesAdded, 4);
        QCOMPARE(g.summary(), f.summary());
        const QStringList files = g.imageFiles();
        QCOMPARE(files.size(), 3);

        const ImportResult second =
            awaitTask(importAnyFileFromPath(*g.store, QStringLiteral("backup.zip"), path, options));
        QCOMPARE(second.phrasesAdded, 0);
        QCOMPARE(second.groupsAdded, 0);
        QCOMPARE(second.duplicatesSkipped, 4);
        QCOMPARE(g.imageFiles(), files);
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

QTEST_MAIN(TestBackupExport)
#include "tst_backup_export.moc"
