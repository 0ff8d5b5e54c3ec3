// Backups of earlier releases ("data.json" and "images/"): the document's rules, size limits,
// picture names that could point elsewhere, and pictures the library already has.
#include "data/import_dispatch.h"
#include "data/legacy_backup_reader.h"
#include "data/zip_archive.h"
#include "l10n/lang.h"
#include "support/library_fixture.h"
#include "support/zip_fixture.h"

#include <QtTest>

using Reason = BackupFormatException::Reason;

namespace {

// Builds a backup archive in memory with data.json as its first entry. The list is taken by value,
// so the caller's own list does not grow.
QByteArray backup(const QByteArray &dataJson, QList<FixtureEntry> more = {})
{
    more.prepend(FixtureEntry::file(QStringLiteral("data.json"), dataJson));
    return buildZip(more);
}

// Imports into a new library and gives the reason of the refusal. Only BackupFormatException is
// caught: another exception passes on to the test, and an import that succeeds ends the whole
// program at qFatal, since there is no reason to return.
Reason failure(const QByteArray &zip, ImportOptions options = {})
{
    LibraryFixture f;
    try {
        awaitTask(importAnyFile(*f.store, QStringLiteral("old.zip"), zip, std::move(options)));
    } catch (const BackupFormatException &e) {
        return e.reason();
    }
    qFatal("the import did not fail");
}

}  // namespace

class TestLegacyBackup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One fixed language for all tests keeps the results independent of the machine's settings.
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    void documentRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("reason");  // -1: read
        // A valid group with one phrase, shared by the version rows, so that the version alone
        // decides and a successful read adds exactly one phrase.
        const QByteArray groups = R"("groups":[{"name":"G","phrases":[{"content":"x"}]}])";
        QTest::newRow("version 1") << "{\"version\":1," + groups + "}" << -1;
        QTest::newRow("version 0") << "{\"version\":0," + groups + "}" << -1;
        QTest::newRow("version -3") << "{\"version\":-3," + groups + "}" << -1;
        QTest::newRow("version 2") << "{\"version\":2," + groups + "}" << int(Reason::backupTooNew);
        // Only a whole number up to 1 is read, zero and negatives included. Text, 1.0 and a
        // missing version are all reported as too new, not as damaged.
        QTest::newRow("version as text") << "{\"version\":\"1\"," + groups + "}" << int(Reason::backupTooNew);
        QTest::newRow("version 1.0") << "{\"version\":1.0," + groups + "}" << int(Reason::backupTooNew);
        QTest::newRow("no version") << "{" + groups + "}" << int(Reason::backupTooNew);
        QTest::newRow("groups an object") << QByteArray(R"({"version":1,"groups":{}})") << int(Reason::backupDamaged);
        // In this row and the next two, one field is missing or has the wrong type while the rest
        // is valid, so the refusal can only come from that field.
        QTest::newRow("group without phrases")
            << QByteArray(R"({"version":1,"groups":[{"name":"G"}]})") << int(Reason::backupDamaged);
        QTest::newRow("numeric content") << QByteArray(
            R"({"version":1,"groups":[{"name":"G","phrases":[{"content":5}]}]})")
                                         << int(Reason::backupDamaged);
        QTest::newRow("parents not a list")
            << QByteArray(R"({"version":1,"groups":[{"name":"G","parents":"A","phrases":[]}]})")
            << int(Reason::backupDamaged);
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,") << int(Reason::backupDamaged);
        // The byte 0xff never occurs in UTF-8, so the name cannot be decoded although the JSON
        // around it is well formed.
        QTest::newRow("not UTF-8") << QByteArray("{\"version\":1,\"groups\":[{\"name\":\"\xff\",\"phrases\":[]}]}")
                                   << int(Reason::backupDamaged);
        QTest::newRow("an array") << QByteArray("[1]") << int(Reason::backupDamaged);
        // A parser that calls itself for each of the 100,000 brackets could run out of stack. The
        // import has to end in an ordinary refusal instead of a crash.
        QTest::newRow("nested deeply") << "{\"version\":1,\"groups\":[],\"x\":" + QByteArray(100'000, '[') + "}"
                                       << int(Reason::backupDamaged);
    }
    void documentRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, reason);
        if (reason < 0) {
            LibraryFixture f;
            const ImportResult r = awaitTask(importAnyFile(*f.store, QStringLiteral("old.zip"), backup(json)));
            QCOMPARE(r.phrasesAdded, 1);
        } else {
            QCOMPARE(int(failure(backup(json))), reason);
        }
    }

    void archiveFailures()
    {
        QCOMPARE(failure(QByteArray("not a zip")), Reason::notValidBackup);
        // The reader is called directly here, so the missing data.json is judged by it and not by
        // importAnyFile. A readable archive without that entry is "not from this app", whereas
        // bytes that are no archive at all are "not a valid backup".
        auto archive = ZipReader::openBytes(zipOf({{"other.txt", "x"}}), nullptr, 10);
        try {
            readLegacyBackup(*archive, {});
            QFAIL("read without data.json");
        } catch (const BackupFormatException &e) {
            QCOMPARE(e.reason(), Reason::notFromThisApp);
        }
    }

    // The entries may claim 500 MiB together; what they really inflate to counts as well.
    void sizeLimit()
    {
        const QByteArray json =
            R"({"version":1,"groups":[{"name":"G","phrases":[{"content":"x","images":["a.jpg"]}]}]})";
        FixtureEntry claim =
            FixtureEntry::file(QStringLiteral("images/a.jpg"), LibraryFixture::picture(0xff000000, "JPG"));
        // 524,288,000 is 500 * 1024 * 1024. The size of data.json is taken off because it counts
        // towards the sum, which puts the total exactly on the limit, still accepted. One byte
        // more is refused below.
        claim.claimedSize = 524'288'000 - json.size();
        LibraryFixture f;
        QCOMPARE(awaitTask(importAnyFile(*f.store, QStringLiteral("old.zip"), backup(json, {claim}))).phrasesAdded, 1);
        claim.claimedSize = *claim.claimedSize + 1;
        QCOMPARE(failure(backup(json, {claim})), Reason::backupTooLarge);

        // An entry that claims to be small inflates no further than its claim and is left out.
        FixtureEntry bomb = FixtureEntry::file(QStringLiteral("images/a.jpg"), QByteArray(64 << 20, '\0'));
        bomb.claimedSize = 10;
        LibraryFixture g;
        QCOMPARE(awaitTask(importAnyFile(*g.store, QStringLiteral("old.zip"), backup(json, {bomb}))).phrasesAdded, 1);
        QVERIFY(g.store->phrases().first().images().isEmpty());
        QVERIFY(g.imageFiles().isEmpty());
        ImportOptions smallJson;
        // With no picture in the archive, only the separate limit for data.json can cause this
        // refusal: the document is longer than 10 bytes.
        smallJson.limits.maxBackupJsonBytes = 10;
        QCOMPARE(failure(backup(json), smallJson), Reason::backupTooLarge);
    }

    void groupsAndPictureNames()
    {
        LibraryFixture f;
        QStringList twelve;
        QList<FixtureEntry> pictures;
        for (int i = 0; i < 12; ++i) {
            twelve.append(QStringLiteral("\"p%1.jpg\"").arg(i));
            pictures.append(FixtureEntry::file(QStringLiteral("images/p%1.jpg").arg(i),
                                               LibraryFixture::picture(qRgb(i, 0, 0), "JPG")));
        }
        // This entry exists in the archive, so the name "." must be turned down for what it is and
        // not merely because nothing is found under it.
        pictures.append(FixtureEntry::file(QStringLiteral("images/."), "the folder itself"));
        const QByteArray json =
            QStringLiteral(
                R"({"version":1,"groups":[{"name":"N","parents":["A","B","C",5],"phrases":[)"
                R"({"content":" kept as is ","images":["../x.jpg","a b.jpg","ü.jpg","a..b.jpg",".",".hidden.jpg",7,"absent.jpg",%1]}]}]})")
                .arg(twelve.join(QLatin1Char(',')))
                .toUtf8();
        const ImportResult r = awaitTask(importAnyFile(*f.store, QStringLiteral("old.zip"), backup(json, pictures)));
        // A picture that is named but absent from the archive is dropped without being counted
        // here.
        QCOMPARE(r.missingImages, 0);
        // Only the first two parents are kept, giving A/B/N, and the spaces around the content
        // survive.
        QCOMPARE(f.summary(), QStringList{"A/B/N:  kept as is  [8 pictures]"});
        // The first nine accepted names count; "absent.jpg" is one of them and is dropped.
        const Phrase p = f.store->phrases().first();
        QCOMPARE(p.images().first(), QStringLiteral("p0.jpg"));
        // The first seven entries of the list are refused and use up no place. The nine places go
        // to absent.jpg and p0 to p7; without absent.jpg, eight pictures remain. Had one of the
        // refused names been accepted, the last would be p6.jpg.
        QCOMPARE(p.images().last(), QStringLiteral("p7.jpg"));
        // The pictures past the ninth name, p8 to p11, are not written to the library either.
        QCOMPARE(f.imageFiles().size(), 8);
        QVERIFY(QFile::exists(f.imagePath(QStringLiteral("p0.jpg"))));
    }

    // A picture the library has already is used as it is and survives the import, also when the
    // phrase naming it is a duplicate and no phrase of the library names it.
    void existingPicturesStay()
    {
        LibraryFixture f;
        const PhraseGroup g = awaitTask(f.store->addGroup(QStringLiteral("G")));
        awaitTask(f.store->addPhrase(g.id(), QStringLiteral("Hello")));
        // No phrase names this file, so a clean-up that went by the phrases' references alone
        // would delete it.
        f.putFile(QStringLiteral("sample-product.jpg"), "library's own picture");
        const QByteArray json =
            R"({"version":1,"groups":[{"name":"G","phrases":[{"content":"Hello","images":["sample-product.jpg"]},)"
            R"({"content":"New","images":["new.jpg"]}]}]})";
        const QByteArray zip = backup(json,
                                      {FixtureEntry::file(QStringLiteral("images/sample-product.jpg"), "backup's copy"),
                                       FixtureEntry::file(QStringLiteral("images/new.jpg"), "new picture")});
        ImportResult r = awaitTask(importAnyFile(*f.store, QStringLiteral("old.zip"), zip));
        QCOMPARE(r.duplicatesSkipped, 1);
        QCOMPARE(r.phrasesAdded, 1);
        QFile kept(f.imagePath(QStringLiteral("sample-product.jpg")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Comparing the content shows that the backup's picture of the same name did not overwrite
        // the library's.
        QCOMPARE(kept.readAll(), QByteArray("library's own picture"));

        // The same backup again: nothing added, the first import's pictures stay.
        r = awaitTask(importAnyFile(*f.store, QStringLiteral("old.zip"), zip));
        QCOMPARE(r.phrasesAdded, 0);
        QCOMPARE(r.duplicatesSkipped, 2);
        // Both phrases are duplicates this time. An import that removed the pictures of skipped
        // phrases would delete new.jpg, which the phrase added by the first run still uses.
        QCOMPARE(f.imageFiles(), (QStringList{"new.jpg", "sample-product.jpg"}));
    }
};

QTEST_MAIN(TestLegacyBackup)
#include "tst_legacy_backup.moc"
