// The import's front door: which reader runs for which file, table zips with their pictures and
// attachments, names from every kind of archive, and hostile archives.
#include "data/import_dispatch.h"
#include "data/xlsx_writer.h"
#include "l10n/lang.h"
#include "support/library_fixture.h"
#include "support/zip_fixture.h"

#include <QStringEncoder>
#include <QtTest>

using Reason = BackupFormatException::Reason;
using Rows = QList<QStringList>;

namespace {

QByteArray sheet(const Rows &rows) { return rowsToXlsx(rows, QStringLiteral("Phrases")); }

// Runs an import of the bytes under the name, from memory or from a file.
ImportResult import(LibraryFixture &f, const QString &name, const QByteArray &bytes, bool fromFile,
                    ImportOptions options = {})
{
    if (!fromFile)
        return awaitTask(importAnyFile(*f.store, name, bytes, std::move(options)));
    const QString path = f.writeOutside(name, bytes);
    return awaitTask(importAnyFileFromPath(*f.store, name, path, std::move(options)));
}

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

class TestImportDispatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    void readersByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("summary");
        QTest::newRow("csv") << "list.csv" << QByteArray("\xEF\xBB\xBFSales,Hello\r\n,Bye\r\n")
                             << QStringList{"Sales: Hello", "Sales: Bye"};
        QTest::newRow("a name without extension is csv")
            << "list" << QByteArray("one\ntwo") << QStringList{"Imported phrases: one", "Imported phrases: two"};
        QTest::newRow("txt") << "notes.TXT" << QByteArray("# A\nhello\n## B\nworld")
                             << QStringList{"A: hello", "A/B: world"};
        QTest::newRow("xlsx") << "book.xlsx" << sheet({{"Group 1", "Phrase", "Image files"}, {"G", "text", "x.png"}})
                              << QStringList{"G: text"};
        QTest::newRow("zip with a sheet")
            << "pack.zip" << zipOf({{"data/list.csv", "G,in zip"}}) << QStringList{"G: in zip"};
    }
    void readersByName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, summary);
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
        QTest::newRow("csv in a Chinese code page")
            << "list.csv" << QByteArray(gbk.encode(QStringLiteral("分组,内容"))) << Reason::notUtf8;
        QTest::newRow("xlsx that is no zip") << "book.xlsx" << QByteArray("just text") << Reason::notValidBackup;
        QTest::newRow("zip that is no zip") << "x.zip" << QByteArray("PK but no") << Reason::notValidBackup;
        QTest::newRow("zip of pictures only")
            << "pics.zip" << zipOf({{"a.png", "x"}, {"b.jpg", "y"}}) << Reason::noSpreadsheetInZip;
        QTest::newRow("sheet only under attachments")
            << "att.zip" << zipOf({{"attachments/book.xlsx", sheet({{"a", "b"}})}}) << Reason::noSpreadsheetInZip;
        QTest::newRow("sheet that is no workbook")
            << "s.zip" << zipOf({{"book.xlsx", "not a zip"}}) << Reason::excelUnreadable;
        QTest::newRow("workbook with empty sheets") << "book.xlsx" << sheet({}) << Reason::noPhrases;
        QTest::newRow("empty csv") << "list.csv" << QByteArray() << Reason::noPhrases;
        QTest::newRow("a million rows") << "huge.csv" << QByteArray("a\n").repeated(1'000'000)
                                        << Reason::tooMuchContent;
        QTest::newRow("a million rows in a workbook")
            << "huge.zip"
            << zipOf(
                   {{"sheet.xlsx",
                     buildXlsx({{QStringLiteral("xl/worksheets/sheet1.xml"),
                                 QStringLiteral("<worksheet><sheetData>") + QStringLiteral("<row/>").repeated(1'000'000)
                                     + QStringLiteral("</sheetData></worksheet>")}})}})
            << Reason::tooMuchContent;
    }
    void failures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(Reason, reason);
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
        FixtureEntry gbkName;
        gbkName.rawName = gbk.encode(QStringLiteral("图片/红色手机壳.png"));
        gbkName.utf8Flag = false;
        gbkName.data = red;
        FixtureEntry nfd = FixtureEntry::file(QStringLiteral("Cafe\u0301.png"), blue);
        FixtureEntry backslash;
        backslash.rawName = "pics\\Green.PNG";
        backslash.utf8Flag = false;
        backslash.data = red;
        const Rows rows{{"Group 1", "Group 2", "Group 3", "Phrase", "Images"},
                        {"Shop", "", "", "two pictures", QStringLiteral("红色手机壳.png, café.png")},
                        {"", "", "", "one found, two not", "green.png;missing.png,fake.png"},
                        {"", "", "", "same picture again", QStringLiteral("红色手机壳.png")}};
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
        QCOMPARE(f.store->phrases()[0].images()[0], f.store->phrases()[2].images()[0]);
    }

    void tableZipTakesAttachments()
    {
        LibraryFixture f;
        FixtureEntry bigVideo = FixtureEntry::file(QStringLiteral("clip.mp4"), QByteArray(52'428'801, '\0'));
        bigVideo.claimedSize = 1000;  // claims to be small; the cap counts what comes out
        QStringList six;
        for (int i = 0; i < 6; ++i)
            six.append(QStringLiteral("d%1.pdf").arg(i));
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
        for (const QString &name : six)
            entries.append(FixtureEntry::file(name, "%PDF " + name.toUtf8()));
        for (const char *p : {"a.png", "b.png", "c.png", "d.png", "e.png"})
            entries.append(FixtureEntry::file(QString::fromLatin1(p), LibraryFixture::picture(qRgb(p[0], 10, 10))));
        const ImportResult r = import(f, QStringLiteral("pack.zip"), buildZip(entries), true);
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
        link.unixMode = 0120777;
        FixtureEntry drive;
        drive.rawName = "C:\\evil\\drive.pdf";
        drive.utf8Flag = false;
        drive.data = pdf;
        FixtureEntry up;
        up.rawName = "..\\..\\back.pdf";
        up.utf8Flag = false;
        up.data = pdf;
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
        const QString picked = f.writeOutside(QStringLiteral("evil.zip"), zip);
        const QStringList before = f.allFiles();
        const ImportResult r = awaitTask(importAnyFileFromPath(*f.store, QStringLiteral("evil.zip"), picked));
        QCOMPARE(r.phrasesAdded, 1);
        QStringList added;
        for (const QString &file : f.allFiles()) {
            if (!before.contains(file))
                added.append(file);
        }
        const QString data = QDir(f.env.root()).relativeFilePath(f.env.appDataDir());
        for (const QString &file : std::as_const(added))
            QVERIFY2(file.startsWith(data + QStringLiteral("/images/"))
                         || file == data + QStringLiteral("/phrases.json"),
                     qPrintable(file));
        // The picture and four attachments were taken under names of the store's own.
        const Phrase p = f.store->phrases().first();
        QCOMPARE(p.images().size(), 1);
        QCOMPARE(p.attachments().size(), 4);
        for (const PhraseAttachment &a : p.attachments())
            QVERIFY(a.name().startsWith(QLatin1String("att_")));
        QCOMPARE(r.missingImages, 2);  // the link and ".."
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/quipstow-slip-abs.pdf")));
        QVERIFY(!QFile::exists(QDir::current().absoluteFilePath(QStringLiteral("../../../../slip.pdf"))));
    }

    void bombsStopWithinLimits()
    {
        LibraryFixture f;
        FixtureEntry bomb = FixtureEntry::file(QStringLiteral("bomb.png"), QByteArray(64 << 20, '\0'));
        bomb.claimedSize = 10;
        const QByteArray zip =
            buildZip({FixtureEntry::file(QStringLiteral("s.csv"), "G,x,bomb.png\nG,y,big.png\n"), bomb,
                      FixtureEntry::file(QStringLiteral("big.png"), QByteArray(60 << 20, 'a'))});
        QVERIFY(zip.size() < 1 << 20);
        const ImportResult r = import(f, QStringLiteral("b.zip"), zip, true);
        QCOMPARE(r.phrasesAdded, 2);
        QCOMPARE(r.missingImages, 2);

        LibraryFixture g;
        ImportOptions tight;
        tight.limits.maxInflatedBytes = 8 << 20;
        QCOMPARE(failure(g, QStringLiteral("b.zip"), zip, false, tight), Reason::tooMuchContent);

        LibraryFixture h;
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
        small.limits.maxTextFileBytes = 1000;
        QCOMPARE(failure(f, QStringLiteral("big.csv"), QByteArray(2000, 'a'), true, small), Reason::tooMuchContent);
        QCOMPARE(failure(f, QStringLiteral("big.csv"), QByteArray(2000, 'a'), false, small), Reason::tooMuchContent);
        try {
            awaitTask(importAnyFileFromPath(*f.store, QStringLiteral("zero.csv"), QStringLiteral("/dev/zero")));
            QFAIL("a device was read");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::storage);
        }
    }
};

QTEST_MAIN(TestImportDispatch)
#include "tst_import_dispatch.moc"
