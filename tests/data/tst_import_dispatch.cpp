// The import's front door: which reader runs for which file, table zips with their pictures and
// attachments, names from every kind of archive, and hostile archives.
#include "data/import_dispatch.h"
#include "data/import_staging.h"
#include "data/xlsx_writer.h"
#include "l10n/lang.h"
#include "support/library_fixture.h"
#include "support/zip_fixture.h"

#include <QProcess>
#include <QStringEncoder>
#include <QtTest>

#include <csignal>

using Reason = BackupFormatException::Reason;
using Rows = QList<QStringList>;

namespace {

// The rows become a workbook with one sheet named Phrases, so a test can hand plain lists to the
// import as xlsx bytes. An empty list gives a workbook with no phrases in it.
QByteArray sheet(const Rows &rows) { return rowsToXlsx(rows, QStringLiteral("Phrases")); }

// Runs an import of the bytes under the name, from memory or from a file.
ImportResult import(LibraryFixture &f, const QString &name, const QByteArray &bytes, bool fromFile,
                    ImportOptions options = {})
{
    // Both routes take the same bytes and options, so a test can hold them to the same outcome.
    // Only one branch runs, so options is moved from just once.
    if (!fromFile)
        return awaitTask(importAnyFile(*f.store, name, bytes, std::move(options)));
    const QString path = f.writeOutside(name, bytes);
    return awaitTask(importAnyFileFromPath(*f.store, name, path, std::move(options)));
}

// Files in a folder and below it.
int filesUnder(const QString &folder)
{
    // A folder that does not exist counts as 0. killedImportLeavesNothing relies on this, since it
    // starts counting before its child has created the staging folder.
    int n = 0;
    // The iterator leaves out dot files by default, and a leftover under such a name would then go
    // unnoticed, so hidden and system files are asked for as well.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// A table zip of a csv naming `count` pictures (PNG, so each is decoded and encoded), then more.
QList<FixtureEntry> picturesZip(int count, int side)
{
    // The csv ends up as entry 0 with the pictures after it in row order.
    // failedImportLeavesNoFiles depends on that position when it adds a row to entries[0].
    QList<FixtureEntry> entries;
    QString rows;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("pic%1.png").arg(i);
        // For i = 0 this gives "G,phrase 0,pic0.png": group, phrase, picture name.
        rows += QStringLiteral("G,phrase %1,%2\n").arg(i).arg(name);
        QImage image(side, side, QImage::Format_RGB32);
        // The red channel follows i, so the first 256 pictures all differ in colour and none of
        // them is a copy of another.
        image.fill(qRgb(i % 256, 40, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        FixtureEntry e = FixtureEntry::file(name, png);
        // PNG data is compressed already, so deflating it again would gain next to nothing.
        e.deflate = false;
        entries.append(e);
    }
    entries.prepend(FixtureEntry::file(QStringLiteral("rows.csv"), rows.toUtf8()));
    return entries;
}

// Gives the reason an import was refused. Only BackupFormatException is caught, so an error of
// another type goes on to the caller. An import that succeeds leaves no Reason to return, so
// qFatal ends the whole test program.
Reason failure(LibraryFixture &f, const QString &name, const QByteArray &bytes, bool fromFile,
               ImportOptions options = {})
{
    try {
        import(f, name, bytes, fromFile, std::move(options));
    } catch (const BackupFormatException &e) {
        return e.reason();
    }
    qFatal("the import did not fail");
}

}  // namespace

// QtTest finds the tests as private slots and runs a slot once for each row of the _data slot that
// shares its name. The tests have no common members: each builds its own LibraryFixture, so none
// depends on what another one imported.
class TestImportDispatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected group name "Imported phrases" is English text, so the language is fixed once
    // before the first test.
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    void readersByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("summary");
        // Three things at once: the byte order mark must not become part of the group name, CRLF
        // ends a row, and the empty group cell of the second row takes over "Sales" from the row
        // above.
        QTest::newRow("csv") << "list.csv" << QByteArray("\xEF\xBB\xBFSales,Hello\r\n,Bye\r\n")
                             << QStringList{"Sales: Hello", "Sales: Bye"};
        // With a single column the cell is the phrase, not the group, and the phrases go to the
        // default group.
        QTest::newRow("a name without extension is csv")
            << "list" << QByteArray("one\ntwo") << QStringList{"Imported phrases: one", "Imported phrases: two"};
        // The extension matches in capitals too. A heading names the group for the lines below it,
        // and "## B" under "# A" opens a subgroup, shown as A/B.
        QTest::newRow("txt") << "notes.TXT" << QByteArray("# A\nhello\n## B\nworld")
                             << QStringList{"A: hello", "A/B: world"};
        // The first row is recognised as headings and gives no phrase. A workbook on its own
        // brings no pictures, so x.png is not found, yet the phrase still arrives.
        QTest::newRow("xlsx") << "book.xlsx" << sheet({{"Group 1", "Phrase", "Image files"}, {"G", "text", "x.png"}})
                              << QStringList{"G: text"};
        // The table may lie in a folder of the zip.
        QTest::newRow("zip with a sheet")
            << "pack.zip" << zipOf({{"data/list.csv", "G,in zip"}}) << QStringList{"G: in zip"};
    }
    void readersByName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, summary);
        // Both routes must give the same summary. A new library for each keeps the phrases of the
        // first run out of the second.
        for (const bool fromFile : {false, true}) {
            LibraryFixture f;
            import(f, name, bytes, fromFile);
            QCOMPARE(f.summary(), summary);
        }
    }

    void failures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Reason>("reason");
        QStringEncoder gbk("GB18030");
        // These bytes are not valid UTF-8. The import refuses them rather than storing garbled
        // phrases.
        QTest::newRow("csv in a Chinese code page")
            << "list.csv" << QByteArray(gbk.encode(QStringLiteral("分组,内容"))) << Reason::notUtf8;
        QTest::newRow("xlsx that is no zip") << "book.xlsx" << QByteArray("just text") << Reason::notValidBackup;
        QTest::newRow("zip that is no zip") << "x.zip" << QByteArray("PK but no") << Reason::notValidBackup;
        QTest::newRow("zip of pictures only")
            << "pics.zip" << zipOf({{"a.png", "x"}, {"b.jpg", "y"}}) << Reason::noSpreadsheetInZip;
        // A workbook under attachments/ is a file that belongs to a phrase, so it is not taken for
        // the table even when the zip holds no other sheet.
        QTest::newRow("sheet only under attachments")
            << "att.zip" << zipOf({{"attachments/book.xlsx", sheet({{"a", "b"}})}}) << Reason::noSpreadsheetInZip;
        // Here the outer zip is sound and only the workbook in it is broken, so the reason differs
        // from the one for a bare book.xlsx that is no zip.
        QTest::newRow("sheet that is no workbook")
            << "s.zip" << zipOf({{"book.xlsx", "not a zip"}}) << Reason::excelUnreadable;
        QTest::newRow("workbook with empty sheets") << "book.xlsx" << sheet({}) << Reason::noPhrases;
        QTest::newRow("empty csv") << "list.csv" << QByteArray() << Reason::noPhrases;
        QTest::newRow("a million rows") << "huge.csv" << QByteArray("a\n").repeated(1'000'000)
                                        << Reason::tooMuchContent;
        // The rows have no cells: 2,000,000 times the six characters of an empty row make 12
        // million characters of markup without one phrase. It has to be refused for its amount,
        // not reported as noPhrases.
        QTest::newRow("two million rows in a workbook")
            << "huge.zip"
            << zipOf(
                   {{"sheet.xlsx",
                     buildXlsx({{QStringLiteral("xl/worksheets/sheet1.xml"),
                                 QStringLiteral("<worksheet><sheetData>") + QStringLiteral("<row/>").repeated(2'000'000)
                                     + QStringLiteral("</sheetData></worksheet>")}})}})
            << Reason::tooMuchContent;
    }
    void failures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(Reason, reason);
        // Besides giving the right reason, a refused import must leave the library without phrases
        // and the picture folder without files, by either route.
        for (const bool fromFile : {false, true}) {
            LibraryFixture f;
            QCOMPARE(failure(f, name, bytes, fromFile), reason);
            QVERIFY(f.store->phrases().isEmpty());
            QVERIFY(f.imageFiles().isEmpty());
        }
    }

    // A filled-in template packed by hand on various systems: pictures in folders and in capitals,
    // Mac metadata, names in legacy code pages or decomposed, backslash folders.
    void tableZipFindsPictures()
    {
        LibraryFixture f;
        const QByteArray red = LibraryFixture::picture(0xffcc0000);
        const QByteArray blue = LibraryFixture::picture(0xff0000cc, "JPG");
        QStringEncoder gbk("GB18030");
        // The name is stored as GB18030 bytes with the UTF-8 flag off, so the reader has to work
        // out the encoding itself. The table gives only the file name, so the folder in front must
        // not prevent the match.
        FixtureEntry gbkName;
        gbkName.rawName = gbk.encode(QStringLiteral("图片/红色手机壳.png"));
        gbkName.utf8Flag = false;
        gbkName.data = red;
        // The entry spells the accented letter as e plus a combining accent and starts with a
        // capital, while the table has one composed letter and lower case. The match therefore
        // needs both normalisation and case folding. The data is JPEG despite the png extension,
        // so the picture is recognised by its content.
        FixtureEntry nfd = FixtureEntry::file(QStringLiteral("Cafe\u0301.png"), blue);
        FixtureEntry backslash;
        // The backslash has to count as a folder separator and case must not matter, or
        // "green.png" in the table would not find this entry.
        backslash.rawName = "pics\\Green.PNG";
        backslash.utf8Flag = false;
        backslash.data = red;
        // The picture cells separate names by comma with a space, by semicolon and by bare comma.
        // The empty group cells of the later rows continue "Shop".
        const Rows rows{{"Group 1", "Group 2", "Group 3", "Phrase", "Images"},
                        {"Shop", "", "", "two pictures", QStringLiteral("红色手机壳.png, café.png")},
                        {"", "", "", "one found, two not", "green.png;missing.png,fake.png"},
                        {"", "", "", "same picture again", QStringLiteral("红色手机壳.png")}};
        // The Mac metadata entries come before the real workbook and share its extension. Taking
        // the first name that ends in xlsx would open "apple double" and fail the import.
        const QByteArray zip = buildZip({
            FixtureEntry::file(QStringLiteral("__MACOSX/._template.xlsx"), "apple double"),
            FixtureEntry::file(QStringLiteral("._template.xlsx"), "apple double"),
            FixtureEntry::file(QStringLiteral("template.xlsx"), sheet(rows)),
            FixtureEntry::file(QStringLiteral("pics/._green.png"), "apple double"),
            gbkName,
            nfd,
            backslash,
            FixtureEntry::file(QStringLiteral("fake.png"), "not a picture"),
        });
        const ImportResult r = import(f, QStringLiteral("Shop.zip"), zip, true);
        QCOMPARE(r.groupsAdded, 1);
        QCOMPARE(r.phrasesAdded, 3);
        QCOMPARE(r.missingImages, 2);  // missing.png and the picture that is none
        QCOMPARE(f.summary(),
                 (QStringList{"Shop: two pictures [2 pictures]", "Shop: one found, two not [1 pictures]",
                              "Shop: same picture again [1 pictures]"}));
        // A picture many rows name is stored once.
        QCOMPARE(f.imageFiles().size(), 3);
        // The first and third phrase name the same entry and must share one stored file. Sharing
        // goes by entry, not by content: Green.PNG holds the same bytes as the red picture, yet it
        // is the third file counted above.
        QCOMPARE(f.store->phrases()[0].images()[0], f.store->phrases()[2].images()[0]);
    }

    void tableZipTakesAttachments()
    {
        LibraryFixture f;
        // The size is 50 × 1024 × 1024 + 1, one byte more than 50 MiB.
        FixtureEntry bigVideo = FixtureEntry::file(QStringLiteral("clip.mp4"), QByteArray(52'428'801, '\0'));
        bigVideo.claimedSize = 1000;  // claims to be small; the cap counts what comes out
        // A phrase takes nine files in all. The last row names five pictures and these six
        // documents, so d0 to d3 fill the four places left, and d4 and d5 count as missing.
        QStringList six;
        for (int i = 0; i < 6; ++i)
            six.append(QStringLiteral("d%1.pdf").arg(i));
        // The fourth column names attachments, with or without their folder. Case is ignored
        // twice: ATT_2.DOC in the table finds att_2.doc in the zip, whose title stands in the
        // manifest under ATT_2.doc. That manifest entry gives no kind and still comes out as a
        // file.
        QList<FixtureEntry> entries{
            FixtureEntry::file(QStringLiteral("phrases.csv"),
                               QStringLiteral("G,report,,attachments/att_1.pdf\n"
                                              "G,renamed,,ATT_2.DOC\n"
                                              "G,too big,,clip.mp4\n"
                                              "G,unknown kind,,notes.bin\n"
                                              "G,five pictures,a.png;b.png;c.png;d.png;e.png,%1\n")
                                   .arg(six.join(QLatin1Char(';')))
                                   .toUtf8()),
            FixtureEntry::file(QStringLiteral("attachments/att_1.pdf"), "%PDF-1.4 one"),
            FixtureEntry::file(QStringLiteral("attachments/att_2.doc"), "doc bytes"),
            FixtureEntry::file(QStringLiteral("attachments/notes.bin"), "bin"),
            FixtureEntry::file(
                QStringLiteral("attachments/manifest.json"),
                R"({"att_1.pdf":{"title":"Quarterly report.pdf","kind":"file"},"ATT_2.doc":{"title":"Letter.docx"}})"),
            bigVideo,
        };
        // These lie at the top of the zip, so attachments are found outside the attachments/
        // folder too.
        for (const QString &name : six)
            entries.append(FixtureEntry::file(name, "%PDF " + name.toUtf8()));
        for (const char *p : {"a.png", "b.png", "c.png", "d.png", "e.png"})
            entries.append(FixtureEntry::file(QString::fromLatin1(p), LibraryFixture::picture(qRgb(p[0], 10, 10))));
        const ImportResult r = import(f, QStringLiteral("pack.zip"), buildZip(entries), true);
        // A file that cannot be taken costs only itself: "too big" and "unknown kind" are imported
        // as phrases without attachments. Attachments show the title from the manifest, or their
        // own file name if it has none.
        QCOMPARE(f.summary(),
                 (QStringList{
                     "G: report {Quarterly report.pdf (file)}", "G: renamed {Letter.docx (file)}", "G: too big",
                     "G: unknown kind",
                     "G: five pictures [5 pictures] {d0.pdf (file), d1.pdf (file), d2.pdf (file), d3.pdf (file)}"}));
        QCOMPARE(r.missingImages, 4);  // the video, the unknown kind, two attachments past nine files
        // Nothing is left in the private staging folder.
        QVERIFY(QDir(f.env.cacheDir() + QStringLiteral("/Quipstow/tmp"))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
    }

    // Entry names are only ever keys: whatever an archive calls its entries, the import writes
    // nothing but the picture folder and the document.
    void zipSlipWritesNothingOutside()
    {
        LibraryFixture f;
        const QByteArray pdf("%PDF-1.4 evil");
        FixtureEntry link = FixtureEntry::file(QStringLiteral("link.pdf"), "../../../../etc/passwd");
        // Octal 0120000 marks a symbolic link and 0777 its permissions. The data of such an entry
        // is the link's target, here a path far outside the library.
        link.unixMode = 0120777;
        FixtureEntry drive;
        drive.rawName = "C:\\evil\\drive.pdf";
        drive.utf8Flag = false;
        drive.data = pdf;
        FixtureEntry up;
        up.rawName = "..\\..\\back.pdf";
        up.utf8Flag = false;
        up.data = pdf;
        // The table names each hostile entry by the very name it has in the zip, so the import
        // really looks them up. Of the six attachments, the four PDFs with odd paths are found,
        // while the link and ".." are turned down.
        const QByteArray zip = buildZip({
            FixtureEntry::file(QStringLiteral("rows.csv"),
                               "G,one,../../../../slip.png,../../../../slip.pdf;/tmp/"
                               "quipstow-slip-abs.pdf;..\\..\\back.pdf;C:\\evil\\drive.pdf;link.pdf;..\n"),
            FixtureEntry::file(QStringLiteral("../../../../slip.png"), LibraryFixture::picture()),
            FixtureEntry::file(QStringLiteral("../../../../slip.pdf"), pdf),
            FixtureEntry::file(QStringLiteral("/tmp/quipstow-slip-abs.pdf"), pdf),
            up,
            drive,
            link,
            FixtureEntry::file(QStringLiteral(".."), pdf),
        });
        // The zip is written before the listing is taken, so it does not show up later as a file
        // added by the import. The import helper would write it too late for that.
        const QString picked = f.writeOutside(QStringLiteral("evil.zip"), zip);
        const QStringList before = f.allFiles();
        const ImportResult r = awaitTask(importAnyFileFromPath(*f.store, QStringLiteral("evil.zip"), picked));
        QCOMPARE(r.phrasesAdded, 1);
        QStringList added;
        for (const QString &file : f.allFiles()) {
            if (!before.contains(file))
                added.append(file);
        }
        // The listed files are relative to the root of the test environment, so the data folder
        // has to be made relative as well before the two are compared.
        const QString data = QDir(f.env.root()).relativeFilePath(f.env.appDataDir());
        for (const QString &file : std::as_const(added))
            QVERIFY2(file.startsWith(data + QStringLiteral("/images/"))
                         || file == data + QStringLiteral("/phrases.json"),
                     qPrintable(file));
        // The picture and four attachments were taken under names of the store's own.
        const Phrase p = f.store->phrases().first();
        QCOMPARE(p.images().size(), 1);
        QCOMPARE(p.attachments().size(), 4);
        // A stored name is made by the store and keeps nothing of the entry's path.
        for (const PhraseAttachment &a : p.attachments())
            QVERIFY(a.name().startsWith(QLatin1String("att_")));
        QCOMPARE(r.missingImages, 2);  // the link and ".."
        // These two places can lie outside the environment's root, where the comparison of
        // listings would not see a stray file, so they are checked directly.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/quipstow-slip-abs.pdf")));
        QVERIFY(!QFile::exists(QDir::current().absoluteFilePath(QStringLiteral("../../../../slip.pdf"))));
    }

    void bombsStopWithinLimits()
    {
        LibraryFixture f;
        // It inflates to 64 MiB while claiming 10 bytes. big.png below states its 60 MiB honestly,
        // so both a false and a true size are covered.
        FixtureEntry bomb = FixtureEntry::file(QStringLiteral("bomb.png"), QByteArray(64 << 20, '\0'));
        bomb.claimedSize = 10;
        const QByteArray zip =
            buildZip({FixtureEntry::file(QStringLiteral("s.csv"), "G,x,bomb.png\nG,y,big.png\n"), bomb,
                      FixtureEntry::file(QStringLiteral("big.png"), QByteArray(60 << 20, 'a'))});
        // The archive stays below 1 MiB, so its own size gives no hint of the 124 MiB inside.
        QVERIFY(zip.size() < 1 << 20);
        // Under the default limits an oversized picture is merely counted as missing, and both
        // phrases still arrive.
        const ImportResult r = import(f, QStringLiteral("b.zip"), zip, true);
        QCOMPARE(r.phrasesAdded, 2);
        QCOMPARE(r.missingImages, 2);

        LibraryFixture g;
        ImportOptions tight;
        // With this limit at 8 MiB the same zip fails as a whole instead of losing two pictures.
        tight.limits.minInflatedBytes = 8 << 20;
        QCOMPARE(failure(g, QStringLiteral("b.zip"), zip, false, tight), Reason::tooMuchContent);

        LibraryFixture h;
        // The sheet and 200 small files make 201 entries against a limit of 100. No row names the
        // text files, so entries count whether or not they are used.
        QList<std::pair<QString, QByteArray>> many{{"s.csv", "G,x"}};
        for (int i = 0; i < 200; ++i)
            many.append({QStringLiteral("f%1.txt").arg(i), "x"});
        ImportOptions few;
        few.limits.maxEntries = 100;
        QCOMPARE(failure(h, QStringLiteral("m.zip"), zipOf(many), true, few), Reason::tooMuchContent);
    }

    // A text file is read up to its cap by counting bytes, so a device or a growing file behind the
    // name cannot hold the import.
    void textFilesAreCapped()
    {
        LibraryFixture f;
        ImportOptions small;
        // Twice the permitted bytes must be refused by both routes, from a file as well as from
        // memory.
        small.limits.maxTextFileBytes = 1000;
        QCOMPARE(failure(f, QStringLiteral("big.csv"), QByteArray(2000, 'a'), true, small), Reason::tooMuchContent);
        QCOMPARE(failure(f, QStringLiteral("big.csv"), QByteArray(2000, 'a'), false, small), Reason::tooMuchContent);
        try {
            // The device never ends and reports a size of 0, so a check of the stated size alone
            // would let it through. It has to be refused with a storage error.
            awaitTask(importAnyFileFromPath(*f.store, QStringLiteral("zero.csv"), QStringLiteral("/dev/zero")));
            QFAIL("a device was read");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::storage);
        }
    }

    // Small files that would make the readers work far beyond their size: millions of empty
    // shared strings (each costs memory however short), and directory entries that all point at
    // one deflated body (each use inflates it again).
    void smallHostileFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("xlsx");
        // The sheet holds one real cell, so the workbook has content and the shared strings are
        // what it must be refused for.
        const QString sheet = QStringLiteral("<worksheet><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>");
        QTest::newRow("3 million empty shared strings")
            << buildXlsx({{QStringLiteral("xl/workbook.xml"), QStringLiteral("<workbook/>")},
                          {QStringLiteral("xl/sharedStrings.xml"),
                           QStringLiteral("<sst>") + QStringLiteral("<si/>").repeated(3'000'000) + QStringLiteral("</sst>")},
                          {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}});
        // Sheet 1 carries the 16 MiB body and sheets 2 to 9 make it nine, so reading them all
        // would inflate 9 × 16 = 144 MiB out of one small piece of data. The body is only blanks,
        // which deflate to very little.
        QList<std::pair<QString, QString>> parts{{QStringLiteral("xl/workbook.xml"), QStringLiteral("<workbook/>")}};
        parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("<worksheet><sheetData>")
                                                                       + QString(16 << 20, QLatin1Char(' '))
                                                                       + QStringLiteral("</sheetData></worksheet>")});
        for (int i = 2; i <= 9; ++i)
            parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i), QStringLiteral("<worksheet/>")});
        QTest::newRow("nine sheets sharing one 16 MiB body") << withSharedData(buildXlsx(parts), 1);
    }
    void smallHostileFilesAreRefused()
    {
        QFETCH(QByteArray, xlsx);
        // Makes sure the fixture is what the test is about: a file below 1 MiB that is costly to
        // read.
        QVERIFY(xlsx.size() < 1 << 20);
        LibraryFixture f;
        QCOMPARE(failure(f, QStringLiteral("book.xlsx"), xlsx, true), Reason::tooMuchContent);
        QVERIFY(f.store->phrases().isEmpty());
    }

    // An import that fails after it stored some pictures leaves none of them behind.
    void failedImportLeavesNoFiles()
    {
        // The thirty pictures of 64 × 64 pixels stay far below the 16 MiB limit, and the 24 MiB
        // entry passes it. Its row is added at the end of the table, so the good pictures are
        // named before the one that makes the import fail.
        LibraryFixture f;
        QList<FixtureEntry> entries = picturesZip(30, 64);
        entries.append(FixtureEntry::file(QStringLiteral("bomb.png"), QByteArray(24 << 20, '\0')));
        entries[0].data += "G,last,bomb.png\n";
        ImportOptions small;
        small.limits.minInflatedBytes = 16 << 20;
        QCOMPARE(failure(f, QStringLiteral("pics.zip"), buildZip(entries), true, small), Reason::tooMuchContent);
        // The count includes subfolders and hidden files, so a half-written file under a temporary
        // name would be noticed too.
        QCOMPARE(filesUnder(f.imageDir()), 0);
        QVERIFY(!QFileInfo::exists(ImportStaging::stagingRoot(f.imageDir())));
    }

    // An import killed after its files were moved into the picture folder, before the library
    // named them: the next start finds them through the staging folder's record and deletes
    // those no phrase names; staged files never moved go with their folder.
    void leftoversAreRemovedAtTheNextStart()
    {
        LibraryFixture f;
        const auto staging = ImportStaging::create(f.imageDir());
        // Each QFile closes at the end of its round, so the content is on disk before commit moves
        // the file.
        for (const char *name : {"kept.jpg", "orphan.jpg"}) {
            QFile file(staging->pathOf(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("jpeg");
        }
        staging->commit({QStringLiteral("kept.jpg"), QStringLiteral("orphan.jpg")});
        // This second staging folder is never committed, which is the state of an import killed
        // before it moved anything.
        const auto unmoved = ImportStaging::create(f.imageDir());
        QFile loose(unmoved->pathOf(QStringLiteral("never-moved.jpg")));
        QVERIFY(loose.open(QIODevice::WriteOnly));
        loose.close();
        // No phrase names this picture either, but no staging record lists it. The sweep may
        // delete only what an import brought in, so it has to survive.
        f.putFile(QStringLiteral("older.jpg"), "library picture");
        const PhraseGroup g = awaitTask(f.store->addGroup(QStringLiteral("G")));
        awaitTask(f.store->addPhrase(g.id(), QStringLiteral("x"), {}, {QStringLiteral("kept.jpg")}));

        // Only orphan.jpg is counted: kept.jpg is named by a phrase, and never-moved.jpg goes with
        // its staging folder without being counted.
        QCOMPARE(awaitTask(sweepImportLeftovers(*f.store)), 1);
        QCOMPARE(f.imageFiles(), (QStringList{"kept.jpg", "older.jpg"}));
        QVERIFY(!QFileInfo::exists(ImportStaging::stagingRoot(f.imageDir())));
        // The first sweep removed the records as well, so a repeated one finds nothing to do.
        QCOMPARE(awaitTask(sweepImportLeftovers(*f.store)), 0);
    }

    // Moving staged files in never replaces a file of the picture folder.
    void commitNeverReplaces()
    {
        LibraryFixture f;
        f.putFile(QStringLiteral("x.jpg"), "the library's");
        const auto staging = ImportStaging::create(f.imageDir());
        QFile file(staging->pathOf(QStringLiteral("x.jpg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("imported");
        file.close();
        // commit returns the final name for each staged name. Since x.jpg is taken, the new file
        // becomes x_1.jpg, and whoever refers to it has to use that name.
        QCOMPARE(staging->commit({QStringLiteral("x.jpg")}).value(QStringLiteral("x.jpg")), QStringLiteral("x_1.jpg"));
        QFile kept(f.imagePath(QStringLiteral("x.jpg")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the library's"));
        // Discarding after the commit takes x_1.jpg back out of the picture folder and leaves the
        // library's own x.jpg alone.
        staging->discard({});
        QCOMPARE(f.imageFiles(), QStringList{"x.jpg"});
    }

    // A real kill -9 of a process in the middle of an import: nothing of it is in the picture
    // folder, the library is as it was, and the next start removes what it staged.
    void killedImportLeavesNothing()
    {
        LibraryFixture f;
        // Decoding and encoding 120 pictures of 900 × 900 pixels keeps the child busy long enough
        // to be caught halfway.
        const QString zip = f.writeOutside(QStringLiteral("pics.zip"), buildZip(picturesZip(120, 900)));
        QProcess child;
        // The test program starts itself with an argument that main recognises. It has to be a
        // separate process, because SIGKILL ends one without running destructors or any other
        // clean-up.
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--import-child"), zip});
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start();
        QVERIFY(child.waitForStarted());
        const QString root = ImportStaging::stagingRoot(f.imageDir());
        QElapsedTimer waited;
        waited.start();
        // Waits until ten files exist, wherever they are, so that the kill comes after work has
        // been staged. The loop also ends when the child stops or after 60 seconds, and the checks
        // below then fail.
        while (filesUnder(root) + filesUnder(f.imageDir()) < 10 && child.state() == QProcess::Running
               && waited.elapsed() < 60000)
            QThread::msleep(1);
        QCOMPARE(child.state(), QProcess::Running);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        // An end by signal is reported as CrashExit. A child that had finished its import first
        // would show NormalExit, and the test would prove nothing.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QCOMPARE(filesUnder(f.imageDir()), 0);
        // At least ten files were staged while the picture folder stayed empty, so finished
        // pictures wait in the staging folder until the import commits them.
        QVERIFY(filesUnder(root) >= 10);
        // f.store was opened before the child ran. A new store reads the folders afresh, as the
        // next start of the program would.
        auto store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        QVERIFY(store->phrases().isEmpty());
        awaitTask(sweepImportLeftovers(*store));
        QVERIFY(!QFileInfo::exists(root));
        QCOMPARE(filesUnder(f.imageDir()), 0);
    }
};

// The child of killedImportLeavesNothing: imports the file into the data folder of its
// environment, until it is killed.
int importChild(int argc, char **argv, const QString &path)
{
    // The child inherits the parent's environment, and so works on the fixture's folders. Qt's
    // standard application folders contain the application name, so it is set before the storage
    // and the image store are created.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quipstow"));
    auto store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
    // The parent watches for at most 60000 ms, and the limit here is ten times that number, so the
    // child does not give up before it is killed.
    awaitTask(importAnyFileFromPath(*store, QFileInfo(path).fileName(), path), 600000);
    return 0;
}

int main(int argc, char **argv)
{
    // This has to come before the lines below: a process may have only one application object, and
    // QtTest would not know the option.
    if (argc == 3 && qstrcmp(argv[1], "--import-child") == 0)
        return importChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    QGuiApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    TestImportDispatch test;
    // The result is the number of failed tests, so the process exits with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_import_dispatch.moc"
