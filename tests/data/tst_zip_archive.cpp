// The zip layer: entry names as real tools write them, caps counted while inflating, hostile
// entries, and the writer.
#include "data/zip_archive.h"
#include "support/test_env.h"
#include "support/zip_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

namespace {

// Makes the raw bytes of an entry name. GB18030, IBM437 and Shift_JIS are not among Qt's built-in
// encodings, so the tests that name them need a Qt built with ICU.
QByteArray encode(const char *encoding, const QString &text)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// An Info-ZIP Unicode path field (0x7075) for the raw name.
QByteArray unicodePathField(const QByteArray &raw, const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    // The checksum covers the raw header name, not the UTF-8 text. It ties the field to one entry
    // name, so a reader can tell when the field belongs to another.
    const quint32 crc = quint32(::crc32(0L, reinterpret_cast<const Bytef *>(raw.constData()), uInt(raw.size())));
    QByteArray field;
    // Appends low byte first, as zip stores its numbers. The calls below run in the order of the
    // field's layout.
    const auto le16 = [&field](quint16 v) {
        field.append(char(v & 0xff));
        field.append(char(v >> 8));
    };
    le16(0x7075);
    // The size leaves out the four bytes of id and size: one version byte, four of checksum, then
    // the name. "evil.png" gives 5 + 8 = 13.
    le16(quint16(5 + utf8.size()));
    field.append(char(1));
    le16(quint16(crc & 0xffff));
    le16(quint16(crc >> 16));
    field.append(utf8);
    return field;
}

// Each call makes a budget of its own, so readers never share one. The default of 2^40 bytes is
// far above what these tests inflate; a test of the budget passes a smaller one.
std::unique_ptr<ZipReader> open(const QByteArray &zip, qint64 budget = qint64(1) << 40)
{
    return ZipReader::openBytes(zip, std::make_shared<InflateBudget>(budget), 1000);
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after.
class TestZipArchive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryNames_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("utf8Flag");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("expected");

        const QString red = QStringLiteral("图片/红色手机壳.png");
        QTest::newRow("utf-8 with the flag (7-Zip, Python)") << red.toUtf8() << true << QByteArray() << red;
        QTest::newRow("utf-8 without the flag (macOS, Info-ZIP)") << red.toUtf8() << false << QByteArray() << red;
        QTest::newRow("GBK from the Windows shell") << encode("GB18030", red) << false << QByteArray() << red;
        // In code page 437 the é is the single byte 0x82, which cannot start a UTF-8 character.
        // With no flag set, the bytes alone have to rule UTF-8 out.
        QTest::newRow("code page 437 from the Windows shell")
            << encode("IBM437", QStringLiteral("Café.png")) << false << QByteArray() << QStringLiteral("Café.png");
        // The combining marks must be composed: e with U+0301 becomes é, and U+30AB with U+3099
        // becomes U+30AC.
        QTest::newRow("decomposed by macOS") << QStringLiteral("Cafe\u0301 \u30AB\u3099.png").toUtf8() << true
                                             << QByteArray() << QStringLiteral("Café \u30AC.png");
        // The same bytes serve as header name and as input to the field's checksum, so the two
        // match and the field's name must win.
        const QByteArray sjis = encode("Shift_JIS", QStringLiteral("写真.png"));
        QTest::newRow("Info-ZIP Unicode path field")
            << sjis << false << unicodePathField(sjis, QStringLiteral("写真.png")) << QStringLiteral("写真.png");
        // The checksum is that of "other.png" while the header says "plain.png", so "evil.png"
        // must not show up as the name.
        QTest::newRow("a Unicode path field of another name is ignored")
            << QByteArray("plain.png") << false << unicodePathField("other.png", QStringLiteral("evil.png"))
            << QStringLiteral("plain.png");
        QTest::newRow("backslash separators stay as stored")
            << QByteArray("pics\\red.png") << false << QByteArray() << QStringLiteral("pics\\red.png");
    }
    void entryNames()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, utf8Flag);
        QFETCH(QByteArray, extra);
        QFETCH(QString, expected);
        FixtureEntry e;
        e.rawName = raw;
        e.data = "x";
        e.utf8Flag = utf8Flag;
        e.extraField = extra;
        auto reader = open(buildZip({e}));
        // The size comes first because a failed QCOMPARE returns, which keeps first() from running
        // on an empty list.
        QCOMPARE(reader->entries().size(), 1);
        QCOMPARE(reader->entries().first().name, expected);
        // The stored bytes stay available next to the decoded name, even where decoding changed or
        // replaced them.
        QCOMPARE(reader->entries().first().rawName, raw);
        QVERIFY(reader->find(expected));
    }

    // Archives written by common tools: streamed entries with data descriptors, Zip64, stored and
    // deflated entries, UTF-8 names with and without the flag.
    void archivesOfCommonTools_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("picture");
        for (const char *f :
             {"infozip-streamed.zip", "infozip-zip64.zip", "infozip-stored.zip", "7zip.zip", "bsdtar.zip"})
            QTest::newRow(f) << QString::fromLatin1(f) << QStringLiteral("红色手机壳.png");
        // This archive keeps its picture in a folder, so the lookup needs the whole path and the
        // row stands outside the loop.
        QTest::newRow("python-deflated.zip")
            << QStringLiteral("python-deflated.zip") << QStringLiteral("图片/红色手机壳.png");
    }
    void archivesOfCommonTools()
    {
        QFETCH(QString, file);
        QFETCH(QString, picture);
        auto reader = ZipReader::openFile(TestEnv::fixture(QStringLiteral("import/") + file),
                                          std::make_shared<InflateBudget>(1 << 20), 100);
        const ZipEntry *pic = reader->find(picture);
        const ZipEntry *note = reader->find(QStringLiteral("note.txt"));
        // find() answers a pointer; this check returns before a null one is dereferenced below.
        QVERIFY(pic && note);
        QCOMPARE(reader->readAll(*pic, 100), QByteArray("PNGDATA"));
        QCOMPARE(reader->readAll(*note, 100), QByteArray("hello\n"));
    }

    void entryKinds()
    {
        FixtureEntry folder = FixtureEntry::file(QStringLiteral("pics/"), {});
        FixtureEntry link = FixtureEntry::file(QStringLiteral("escape.png"), "/etc/passwd");
        // Octal Unix mode: 0120000 marks a symbolic link, 0777 its permissions. The 0100644
        // further down marks a regular file.
        link.unixMode = 0120777;
        FixtureEntry locked = FixtureEntry::file(QStringLiteral("locked.png"), "secret");
        locked.encryptedFlag = true;
        FixtureEntry plain = FixtureEntry::file(QStringLiteral("pics/a.png"), "a");
        plain.unixMode = 0100644;
        auto reader = open(buildZip({folder, link, locked, plain}));
        const QList<ZipEntry> &e = reader->entries();
        QCOMPARE(e.size(), 4);
        QVERIFY(e[0].isDirectory && !e[0].isFile());
        QVERIFY(e[1].isSymlink && !e[1].isFile());
        QVERIFY(e[2].isEncrypted);
        QVERIFY(e[3].isFile());
        // Entry 1 is the link and entry 2 the encrypted file. Both must be refused for the same
        // reason, though the cap of 1000 is ample for either.
        for (int i : {1, 2}) {
            try {
                reader->readAll(e[i], 1000);
                QFAIL("a link or an encrypted entry was read");
            } catch (const ZipError &err) {
                QCOMPARE(err.reason(), ZipError::Reason::unreadableEntry);
            }
        }
        QCOMPARE(reader->readAll(e[3], 10), QByteArray("a"));
    }

    // A bomb: 64 MiB of zeros that claims to be small, and one that claims its real size. Reading
    // stops at the cap whatever the headers say, and the shared budget stops a run of entries.
    void capsCountInflatedBytes()
    {
        const QByteArray zeros(64 << 20, '\0');
        FixtureEntry liar = FixtureEntry::file(QStringLiteral("liar.png"), zeros);
        liar.claimedSize = 100;
        FixtureEntry honest = FixtureEntry::file(QStringLiteral("honest.png"), zeros);
        FixtureEntry small = FixtureEntry::file(QStringLiteral("small.txt"), QByteArray(1000, 'a'));
        const QByteArray zip = buildZip({liar, honest, small});
        // Shows that the zeros were really deflated: over 128 MiB of content fits in under 1 MiB,
        // so the reads below do have to inflate.
        QVERIFY(zip.size() < 1 << 20);

        auto reader = open(zip);
        qint64 seen = 0;
        try {
            // The entry holds 64 MiB and the cap is 1 MiB. The callback counts what was handed out
            // before the error, which may be nothing but never more than the cap.
            reader->read(reader->entries()[1], 1 << 20, [&seen](QByteArrayView chunk) { seen += chunk.size(); });
            QFAIL("no cap");
        } catch (const ZipError &e) {
            QCOMPARE(e.reason(), ZipError::Reason::entryTooLarge);
        }
        QVERIFY(seen <= 1 << 20);
        // The liar stops at its claimed size and then fails its checksum.
        QVERIFY_THROWS_EXCEPTION(ZipError, reader->readAll(reader->entries()[0], 1 << 20));

        // The first read takes 1000 of the 1500 bytes and leaves 500. The second needs 1000 again,
        // so it fails on the budget although its own cap of 2000 would allow it.
        auto budgeted = open(zip, 1500);
        QCOMPARE(budgeted->readAll(budgeted->entries()[2], 2000).size(), 1000);
        try {
            budgeted->readAll(budgeted->entries()[2], 2000);
            QFAIL("no budget");
        } catch (const ZipError &e) {
            QCOMPARE(e.reason(), ZipError::Reason::inflateLimit);
        }
    }

    void refusals()
    {
        // Eleven entries against a limit of ten, one more than allowed.
        QList<std::pair<QString, QByteArray>> many;
        for (int i = 0; i < 11; ++i)
            many.append({QStringLiteral("f%1").arg(i), "x"});
        try {
            ZipReader::openBytes(zipOf(many), nullptr, 10);
            QFAIL("too many entries were listed");
        } catch (const ZipError &e) {
            QCOMPARE(e.reason(), ZipError::Reason::tooManyEntries);
        }
        try {
            // The text starts with the signature of a local file header but has no central
            // directory, so the signature alone must not pass for an archive.
            ZipReader::openBytes(QByteArray("PK\x03\x04 not really a zip archive at all"), nullptr, 10);
            QFAIL("garbage opened");
        } catch (const ZipError &e) {
            QCOMPARE(e.reason(), ZipError::Reason::notAnArchive);
        }
        try {
            ZipReader::openFile(QStringLiteral("/nonexistent/x.zip"), nullptr, 10);
            QFAIL("a missing file opened");
        } catch (const ZipError &) {
            // Handlers are tried in order, so this one has to stand before the AppError handler to
            // catch a ZipError that is an AppError too.
            QFAIL("a missing file is no format error");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::storage);
        }
    }

    void writerKeepsNamesTimesAndMethods()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("photo.jpg"));
        {
            // The block closes the file, and so flushes it, before the time is set below; a later
            // write would move the modification time again.
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(300'000, 'j'));
        }
        QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The classic zip time field counts in steps of two seconds, so the even 8 survives the
        // round trip where an odd second might not.
        const QDateTime stamp(QDate(2025, 3, 4), QTime(5, 6, 8));
        QFile touch(source);
        // setFileTime() needs an open file. ReadWrite keeps the contents, while WriteOnly alone
        // would cut the file to nothing.
        QVERIFY(touch.open(QIODevice::ReadWrite));
        QVERIFY(touch.setFileTime(stamp, QFileDevice::FileModificationTime));
        touch.close();

        QBuffer buffer;
        {
            ZipWriter zip(&buffer);
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Only the descriptor is passed, so the file must stay open during the call, and the
            // time checked below has to come from the descriptor.
            QCOMPARE(zip.addFile(QStringLiteral("images/photo.jpg"), file.handle(), ZipWriter::Method::store), 300'000);
            zip.add(QStringLiteral("表格/phrases.xml"), QByteArray(10'000, 'x'));
            zip.close();
        }
        auto reader = open(buffer.data());
        const QList<ZipEntry> &e = reader->entries();
        QCOMPARE(e.size(), 2);
        QCOMPARE(e[0].name, QStringLiteral("images/photo.jpg"));
        // Method 0 is a stored entry; Z_DEFLATED further down is 8, which add() uses without being
        // asked.
        QCOMPARE(e[0].method, quint16(0));
        QCOMPARE(e[0].modified, stamp);
        QCOMPARE(e[1].name, QStringLiteral("表格/phrases.xml"));
        QCOMPARE(e[1].method, quint16(Z_DEFLATED));
        // Ten thousand equal bytes deflate to a small fraction, so a size under 1000 shows that
        // the entry was compressed.
        QVERIFY(e[1].compressedSize < 1000);
        QCOMPARE(reader->readAll(e[0], 1 << 20), QByteArray(300'000, 'j'));
        QCOMPARE(reader->readAll(e[1], 1 << 20), QByteArray(10'000, 'x'));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include follows because
// the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_zip_archive.moc"
