/*
 * Checks what happens to files a user picks for a phrase: ingestPicked sorts them into pictures,
 * other attachments and rejects, and discardPickerCopies later removes the temporary copies. Each
 * test writes its own input files, runs the task to its end through awaitTask, then compares the
 * counts in the result with the files found in the library's image folder. Every test gets a new
 * LibraryFixture from init, so file counts start from an empty library and no test sees another's
 * files.
 */
#include "data/attachment_ingest.h"
#include "data/image_codec.h"
#include "data/phrase_attachments.h"
#include "data/phrase_store.h"
#include "foundation/app_paths.h"

#include "support/await.h"
#include "support/library_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTest>

#include <optional>

#include <sys/stat.h>

namespace {

QByteArray jpeg(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return out;
}

// A JPEG whose metadata says "rotate 90 degrees clockwise to show" (EXIF orientation 6).
QByteArray rotatedJpeg(const QImage &image)
{
    // The length is passed because the block is full of zero bytes, at which a plain C string
    // would end. It adds up as 6 bytes of Exif marker, 8 of big-endian TIFF header, 2 for the
    // entry count, 12 for the one entry (tag 0x0112, value 6) and 4 for "no further directory".
    const QByteArray exif("Exif\0\0"
                          "MM\0\x2a\0\0\0\x08"
                          "\0\x01"
                          "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
                          "\0\0\0\0",
                          32);
    QByteArray segment("\xff\xe1", 2);
    // A JPEG segment's length counts its own two bytes but not the marker: 32 + 2 = 34, written
    // high byte first as 0x00 0x22.
    const int length = exif.size() + 2;
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(exif);
    QByteArray bytes = jpeg(image);
    // The first two bytes are the start-of-image marker, which has to stay in front, so the
    // metadata goes directly behind it.
    bytes.insert(2, segment);
    return bytes;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile does not create missing folders, so the parents have to exist before the open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Gives a file its length without writing any content, so files as large as the attachment caps
// are quick to make.
QString sparseFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.resize(size);
    return path;
}

}  // namespace

class IngestPickedTest : public QObject {
    Q_OBJECT

    std::optional<LibraryFixture> m_lib;

    QString picked(const QString &name) const { return m_lib->env.root() + "/picked/" + name; }
    QStringList stored() const { return QDir(m_lib->images->directory()).entryList(QDir::Files); }

private slots:
    void init() { m_lib.emplace(); }
    void cleanup() { m_lib.reset(); }

    void picturesComeOutUprightAndBounded()
    {
        QImage tall(3200, 1000, QImage::Format_RGB32);  // shown rotated: 1000 wide, 3200 high
        tall.fill(Qt::white);
        const QList<PickedItem> items{{"Photo.JPG", m_lib->writeOutside("Photo.JPG", rotatedJpeg(tall))}};
        const IngestResult result = awaitTask(ingestPicked(m_lib->store.get(), items, 0));
        QCOMPARE(result.images.size(), 1);
        QVERIFY(result.images.first().endsWith(".jpg"));
        QFile file(m_lib->images->file(result.images.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The longer side is bounded to 1600 after the rotation: 1000 x 3200 is halved to 500 x
        // 1600. If the orientation were ignored, the result would be 1600 x 500.
        QCOMPARE(decodePicture(file.readAll()).size(), QSize(500, 1600));
        // Ingesting copies; the picked original stays where it was.
        QVERIFY(QFileInfo::exists(items.first().path));
    }

    // A FIFO (or device) among the picked files is refused at once instead of being waited on.
    void pickedFifosAreRefused()
    {
        QDir().mkpath(picked(""));
        // One name goes the way of pictures and one the way of documents, so both ways have to
        // refuse a pipe. Opening a FIFO for reading normally blocks until somebody writes to it.
        const QList<PickedItem> items{{"pipe.jpg", picked("pipe.jpg")}, {"pipe.pdf", picked("pipe.pdf")}};
        for (const PickedItem &item : items)
            QCOMPARE(::mkfifo(QFile::encodeName(item.path).constData(), 0600), 0);
        const IngestResult result = awaitTask(ingestPicked(m_lib->store.get(), items, 0), 5000);
        QCOMPARE(result.failed, 2);
        QVERIFY(result.images.isEmpty() && result.attachments.isEmpty());
        QVERIFY(stored().isEmpty());
    }

    void countsFollowThePickOrder()
    {
        QImage small(40, 30, QImage::Format_RGB32);
        small.fill(Qt::red);
        const QByteArray picture = jpeg(small);
        // Traced with seven held: notes.txt takes no place, a.jpg is the eighth, b.png and c.jpeg
        // fail and free their places, d.PDF is the ninth. From there e.jpg and f.mov are over the
        // limit. The upper-case ending of d.PDF counts like a lower-case one, and its title keeps
        // the picked spelling.
        const QList<PickedItem> items{
            {"notes.txt", m_lib->writeOutside("notes.txt", "text")},  {"a.jpg", m_lib->writeOutside("a.jpg", picture)},
            {"b.png", m_lib->writeOutside("b.png", "not a picture")}, {"c.jpeg", m_lib->env.root() + "/gone.jpeg"},
            {"d.PDF", m_lib->writeOutside("d.PDF", "%PDF-1.4")},      {"e.jpg", m_lib->writeOutside("e.jpg", picture)},
            {"f.mov", m_lib->writeOutside("f.mov", "video")},         {"g.txt", m_lib->writeOutside("g.txt", "text")},
        };
        // Seven already held: two more fit; a text file is unsupported even at the limit.
        const IngestResult result = awaitTask(ingestPicked(m_lib->store.get(), items, 7));
        QCOMPARE(result.images.size(), 1);
        QCOMPARE(result.attachments.size(), 1);
        QCOMPARE(result.attachments.first().title(), QString("d.PDF"));
        QCOMPARE(result.attachments.first().kind(), AttachmentKind::file);
        QCOMPARE(result.failed, 2);       // undecodable b.png, missing c.jpeg
        QCOMPARE(result.overLimit, 2);    // e.jpg, f.mov
        QCOMPARE(result.unsupported, 2);  // notes.txt, g.txt
        QCOMPARE(result.tooBig, 0);
        QCOMPARE(stored().size(), 2);
        // Ingesting stores files only; it does not write the phrase document.
        QVERIFY(!QFileInfo::exists(m_lib->env.appDataDir() + "/phrases.json"));
    }

    void attachmentsRespectTheirCaps_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        // The sizes come from the rules themselves, so the rows follow when a cap changes. A cap
        // is inclusive: exactly that many bytes is accepted, one more is too big.
        const qint64 video = AttachmentRules::capFor(AttachmentKind::video);
        const qint64 document = AttachmentRules::capFor(AttachmentKind::file);
        QTest::newRow("video at cap") << "clip.mp4" << video << true;
        QTest::newRow("video over cap") << "clip.mp4" << video + 1 << false;
        QTest::newRow("document at cap") << "sheet.xlsx" << document << true;
        QTest::newRow("document over cap") << "sheet.xlsx" << document + 1 << false;
    }

    void attachmentsRespectTheirCaps()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        const QList<PickedItem> items{{name, sparseFile(picked(name), size)}};
        const IngestResult result = awaitTask(ingestPicked(m_lib->store.get(), items, 0));
        QCOMPARE(result.attachments.size(), accepted ? 1 : 0);
        QCOMPARE(result.tooBig, accepted ? 0 : 1);
        QCOMPARE(stored().size(), accepted ? 1 : 0);
        // The stored file must have the full length, so a copy cut short at the cap would show
        // here.
        if (accepted)
            QCOMPARE(QFileInfo(m_lib->images->file(result.attachments.first().name())).size(), size);
    }

    void onlyTheProgramsOwnCopiesAreDiscarded()
    {
        const QString ownCopy = writeFile(privateTempDir() + "/picker/copy.jpg", "x");
        const QString inTmp = writeFile(QDir::tempPath() + "/keep.jpg", "x");
        const QString documents = writeFile(m_lib->env.root() + "/Documents/keep2.jpg", "x");
        // A link in the private folder to a file of the user's: the link may go, the file stays.
        const QString link = privateTempDir() + "/link.jpg";
        QVERIFY(QFile::link(documents, link));
        // A path that only seems to lie inside the private folder.
        const QString escape = privateTempDir() + "/../../../Documents/keep2.jpg";
        // Makes sure the path really leads to the user's file. If it led nowhere, the file would
        // survive for the wrong reason and the test would prove nothing.
        QVERIFY(QFileInfo::exists(escape));

        const QList<PickedItem> items{{"copy.jpg", ownCopy}, {"keep.jpg", inTmp},   {"keep2.jpg", documents},
                                      {"link.jpg", link},    {"keep2.jpg", escape}, {"root", privateTempDir()}};
        // Two are removed: the copy and the link. The file in the general temp folder, the user's
        // document under both of its paths, and the private folder itself are left.
        QCOMPARE(awaitTask(discardPickerCopies(items)), 2);
        QVERIFY(!QFileInfo::exists(ownCopy));
        // Asks about the link itself; an exists check would follow it to the document.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo::exists(inTmp));
        QVERIFY(QFileInfo::exists(documents));
        QVERIFY(QFileInfo(privateTempDir()).isDir());

        const QStringList roots = awaitTask(pickerCacheRoots());
        // The shared temp folder must not be a root, or keep.jpg and other programs' files would
        // count as picker copies.
        QVERIFY(!roots.contains(QFileInfo(QDir::tempPath()).canonicalFilePath()));
        QVERIFY(!roots.isEmpty());
    }
};

QTEST_GUILESS_MAIN(IngestPickedTest)
#include "tst_ingest_picked.moc"
