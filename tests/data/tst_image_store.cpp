/*
 * Checks the way of a picture from incoming bytes to a file: processImage turns several formats
 * into an upright JPEG with a long side of at most 1600, and the image store keeps files under
 * plain names in the "images" folder. Inputs are mostly drawn and encoded in memory, and outputs
 * are decoded again, so the tests compare sizes and colours and not exact bytes. The store tests
 * work in a TestEnv and look at the folder itself, above all to show that refused names, links and
 * failed writes leave nothing behind and touch nothing outside.
 */
#include "data/image_codec.h"
#include "data/image_processor.h"
#include "data/image_store.h"
#include "data/phrase_store.h"
#include "data/share_file_name.h"
#include "data/storage_factory.h"
#include "foundation/app_error.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/test_env.h"
#include "support/test_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtTest>

#include <libheif/heif.h>

#include <sys/stat.h>

namespace {

// Encodes into memory, so the tests need no sample files for formats that Qt can write.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

QImage solid(int w, int h, Qt::GlobalColor color = Qt::darkGreen)
{
    QImage image(w, h, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it must be filled before use. RGB32 has no
    // transparency, which keeps these samples apart from the one in transparentBecomesWhite.
    image.fill(color);
    return image;
}

// Chunks handed out one by one.
class ChunkStream : public ByteStream {
public:
    explicit ChunkStream(QList<QByteArray> chunks, bool failAtEnd = false)
        : m_chunks(std::move(chunks)), m_fail(failAtEnd)
    {
    }
    // An empty array means the end of the stream, so an empty chunk in the list would end it
    // early. With failAtEnd set, the error comes only after all chunks are delivered, like a
    // transfer that breaks off partway.
    QByteArray next() override
    {
        if (m_chunks.isEmpty()) {
            if (m_fail)
                throw std::runtime_error("read error");
            return {};
        }
        return m_chunks.takeFirst();
    }

private:
    QList<QByteArray> m_chunks;
    bool m_fail;
};

bool isJpeg(const QByteArray &bytes) { return bytes.startsWith("\xFF\xD8\xFF"); }

// Finds the format from the content. Bytes that cannot be decoded give a null image, whose size
// then fails the comparison in the calling test.
QImage decodeRaw(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

}  // namespace

class TestImageStore : public QObject {
    Q_OBJECT
private slots:

    void boundsToLongSide_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QSize>("expected");
        // The long side sets the factor: 1600 / 4000 = 0.4, and 3000 x 0.4 = 1200.
        QTest::newRow("landscape png") << encoded(solid(4000, 3000), "PNG") << QSize(1600, 1200);
        QTest::newRow("portrait jpeg") << encoded(solid(3000, 4000), "JPEG") << QSize(1200, 1600);
        // The long side is exactly at the limit here, so the size must stay.
        QTest::newRow("gif keeps size") << readFile(TestEnv::fixture(QStringLiteral("wide-1600x900.gif")))
                                        << QSize(1600, 900);
        // A small picture is not enlarged to the limit.
        QTest::newRow("small bmp") << encoded(solid(20, 10), "BMP") << QSize(20, 10);
    }
    void boundsToLongSide()
    {
        QFETCH(QByteArray, input);
        QFETCH(QSize, expected);
        const QByteArray out = awaitTask(processImage(input));
        QVERIFY(isJpeg(out));
        QCOMPARE(decodeRaw(out).size(), expected);
    }

    void exifOrientationIsApplied()
    {
        // Stored 2000 x 1000, left half red and right half blue, tagged "rotate 90° clockwise".
        const QByteArray input = readFile(TestEnv::fixture(QStringLiteral("rotated-exif6.jpg")));
        QVERIFY(!input.isEmpty());
        const QByteArray out = awaitTask(processImage(input));
        const QImage upright = decodeRaw(out);  // the output carries no orientation to apply
        // Turning swaps 2000 x 1000 into 1000 x 2000, and the limit then scales by 0.8 to 800 x
        // 1600. The clockwise turn takes the left half to the top, so red must be above blue.
        QCOMPARE(upright.size(), QSize(800, 1600));
        const QColor top = upright.pixelColor(400, 200);
        const QColor bottom = upright.pixelColor(400, 1400);
        // JPEG shifts colours slightly, so the test uses wide bounds, and samples far from the
        // border between the halves at y = 800.
        QVERIFY2(top.red() > 200 && top.blue() < 60, qPrintable(top.name()));
        QVERIFY2(bottom.blue() > 200 && bottom.red() < 60, qPrintable(bottom.name()));
    }

    void transparentBecomesWhite()
    {
        QImage image(10, 10, QImage::Format_ARGB32);
        // These pixels are zero in all channels and JPEG stores no transparency; if it were just
        // dropped, the picture would come out black.
        image.fill(Qt::transparent);
        const QImage out = decodeRaw(awaitTask(processImage(encoded(image, "PNG"))));
        QVERIFY(out.pixelColor(5, 5).lightness() > 240);
    }

    void heifIsDecoded()
    {
        heif_encoder *encoder = nullptr;
        heif_context *ctx = heif_context_alloc();
        // libheif can be built without an HEVC encoder. QSKIP leaves the function at once, so the
        // context is freed before it.
        if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
            heif_context_free(ctx);
            QSKIP("no HEVC encoder to make a HEIC sample");
        }
        heif_image *img = nullptr;
        heif_image_create(64, 32, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
        heif_image_add_plane(img, heif_channel_interleaved, 64, 32, 8);
        // A row in memory may be longer than its 64 x 3 = 192 bytes of pixels, so rows are found
        // by the stride that libheif reports.
        int stride = 0;
        uint8_t *p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                p[y * stride + x * 3] = 0;
                p[y * stride + x * 3 + 1] = 0;
                // The third byte of each pixel is blue, giving a plain blue picture that is easy
                // to recognise after two lossy encodings.
                p[y * stride + x * 3 + 2] = 255;
            }
        heif_context_encode_image(ctx, img, encoder, nullptr, nullptr);
        // The context holds the encoded picture by now, so the encoder and the source image can
        // go; the context itself is needed until the file is written.
        heif_encoder_release(encoder);
        heif_image_release(img);
        QByteArray bytes;
        // libheif takes a plain function pointer, so the lambda cannot capture; the target array
        // reaches it through userdata. The data is appended because it belongs to libheif.
        heif_writer writer{1, [](heif_context *, const void *data, size_t size, void *userdata) {
                               static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data),
                                                                           qsizetype(size));
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        heif_context_write(ctx, &writer, &bytes);
        heif_context_free(ctx);
        QVERIFY(isHeifPicture(bytes));
        const QImage out = decodeRaw(awaitTask(processImage(bytes)));
        QCOMPARE(out.size(), QSize(64, 32));
        QVERIFY(out.pixelColor(10, 10).blue() > 180);
    }

    void otherFilesAreNotHeif_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("jpeg") << encoded(solid(8, 8), "JPEG");
        QTest::newRow("png") << encoded(solid(8, 8), "PNG");
        // An ISO media box of a video, the same container as HEIF.
        QTest::newRow("mp4") << QByteArray("\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2", 24);
        // The box ends after its 8-byte header, so there is no brand to read and the check must
        // not look for one past the end.
        QTest::newRow("short ftyp") << QByteArray("\0\0\0\x08" "ftyp", 8);
        QTest::newRow("empty") << QByteArray();
    }

    void otherFilesAreNotHeif()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!isHeifPicture(bytes));
    }

    void addStoresJpegOrFailsCleanly()
    {
        TestEnv env;
        auto clock = std::make_shared<FakeClock>();
        auto store = createImageStore(clock);
        const QString a = awaitTask(store->add(encoded(solid(30, 20), "PNG")));
        // The same picture a second time gets a file of its own: the counter after the underscore
        // goes from 0 to 1, so the names differ whatever the clock says.
        const QString b = awaitTask(store->add(encoded(solid(30, 20), "PNG")));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+_0\\.jpg$")).match(a).hasMatch());
        QVERIFY(b.endsWith(QStringLiteral("_1.jpg")));
        QVERIFY(isJpeg(readFile(store->file(a))));
        QCOMPARE(QFileInfo(store->file(a)).absolutePath(), env.appDataDir() + QStringLiteral("/images"));

        try {
            awaitTask(store->add(QByteArray("this is text, not a picture")));
            QFAIL("expected a format error");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::format);
            QCOMPARE(e.reason(), AppError::Reason::unreadableImage);
        }
        // Still the two pictures from above: the refused text left no file.
        QCOMPARE(awaitTask(store->listFiles()).size(), 2);
    }

    void refusesNamesThatAreNotPlain_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../x.jpg";
        QTest::newRow("slash") << "a/b.jpg";
        QTest::newRow("backslash") << "a\\b.jpg";
        QTest::newRow("dotdot") << "..";
        QTest::newRow("empty") << "";
    }
    // The calls that return a path or write a file must throw for such names, while deleteFile
    // completes quietly and deletes nothing. The file outside and the empty folder show that no
    // call acted before its check.
    void refusesNamesThatAreNotPlain()
    {
        QFETCH(QString, name);
        TestEnv env;
        auto store = createImageStore();
        // A file outside the picture folder that "../x.jpg" would reach.
        QDir().mkpath(env.appDataDir() + QStringLiteral("/images"));
        QFile outside(env.appDataDir() + QStringLiteral("/x.jpg"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write("keep");
        outside.close();

        QVERIFY_THROWS_EXCEPTION(ArgumentError, store->file(name));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, awaitTask(store->saveRaw(name, "x")));
        QVERIFY_THROWS_EXCEPTION(
            ArgumentError,
            awaitTask(store->saveStream(name, std::make_shared<ChunkStream>(QList<QByteArray>{"x"}), 10)));
        awaitTask(store->deleteFile(name));
        QCOMPARE(readFile(outside.fileName()), QByteArray("keep"));
        QVERIFY(QDir(env.appDataDir() + QStringLiteral("/images")).isEmpty());
    }

    void saveStreamCap()
    {
        TestEnv env;
        auto store = createImageStore();
        // The limit is inclusive: 5 + 5 = 10 bytes are accepted, and the result is the number of
        // bytes written.
        QCOMPARE(awaitTask(store->saveStream(QStringLiteral("ok.bin"),
                                             std::make_shared<ChunkStream>(QList<QByteArray>{"12345", "67890"}), 10)),
                 10);
        QCOMPARE(readFile(store->file(QStringLiteral("ok.bin"))), QByteArray("1234567890"));
        try {
            // 5 + 6 = 11 bytes go over the limit only in the second chunk, when part of the data
            // may already be on disk.
            awaitTask(store->saveStream(QStringLiteral("big.bin"),
                                        std::make_shared<ChunkStream>(QList<QByteArray>{"12345", "678901"}), 10));
            QFAIL("expected the limit error");
        } catch (const StreamLimitExceeded &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Attachment exceeds 10 bytes"));
        }
        // The stream delivers "12" and then throws, well under the limit, so this covers cleaning
        // up after an error that comes from the source.
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            awaitTask(store->saveStream(QStringLiteral("broken.bin"),
                                        std::make_shared<ChunkStream>(QList<QByteArray>{"12"}, true), 10)));
        // Neither failure left a file (or a hidden partial one) behind.
        const QStringList left =
            QDir(env.appDataDir() + QStringLiteral("/images")).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{QStringLiteral("ok.bin")});
    }

    void listFilesSkipsFoldersAndLinks()
    {
        TestEnv env;
        auto store = createImageStore();
        QVERIFY(awaitTask(store->listFiles()).isEmpty());  // no folder yet
        awaitTask(store->saveRaw(QStringLiteral("a.jpg"), "a"));
        QDir(env.appDataDir() + QStringLiteral("/images")).mkdir(QStringLiteral("sub"));
        // The link points to a real picture in the same folder and must still be left out, so the
        // entry itself counts and not what it leads to.
        QFile::link(store->file(QStringLiteral("a.jpg")), store->file(QStringLiteral("link.jpg")));
        const auto files = awaitTask(store->listFiles());
        QCOMPARE(files.keys(), QList<QString>{QStringLiteral("a.jpg")});
        awaitTask(store->deleteFile(QStringLiteral("a.jpg")));
        awaitTask(store->deleteFile(QStringLiteral("a.jpg")));  // missing is fine
        QVERIFY(!QFile::exists(store->file(QStringLiteral("a.jpg"))));
    }

    // The lookup that every path for reading comes from: a name that climbs out, or an entry
    // that is a link, FIFO or folder, gives no path; a missing file still does (a broken tile).
    void checkedLookup()
    {
        TestEnv env;
        auto store = createImageStore();
        awaitTask(store->saveRaw(QStringLiteral("ok.jpg"), "a"));
        const QString folder = env.appDataDir() + QStringLiteral("/images");
        // The target does not exist. A check that followed the link would take this for a missing
        // file, which is allowed, so the link itself has to be examined.
        QVERIFY(QFile::link(env.root() + QStringLiteral("/elsewhere.jpg"), folder + QStringLiteral("/link.jpg")));
        // Opening a FIFO for reading normally blocks until something writes to it, so handing out
        // its path could hang the reader.
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.jpg")).constData(), 0600), 0);
        QVERIFY(QDir(folder).mkdir(QStringLiteral("dir.jpg")));
        QCOMPARE(store->file(QStringLiteral("ok.jpg")), folder + QStringLiteral("/ok.jpg"));
        QCOMPARE(store->file(QStringLiteral("missing.jpg")), folder + QStringLiteral("/missing.jpg"));
        for (const QString name : {"link.jpg", "fifo.jpg", "dir.jpg", "../../x.png"})
            QVERIFY_THROWS_EXCEPTION(ArgumentError, store->file(name));
    }

    // A picture folder that is a link leads outside the data folder: it is never listed (the orphan
    // sweep fails instead) and nothing in it is deleted.
    void aLinkedPictureFolderIsNeverEmptied()
    {
        TestEnv env;
        const QString outside = env.root() + QStringLiteral("/pictures");
        QDir().mkpath(outside);
        QFile kept(outside + QStringLiteral("/att_1_0.pdf"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("the user's");
        kept.close();
        QDir().mkpath(env.appDataDir());
        QVERIFY(QFile::link(outside, env.appDataDir() + QStringLiteral("/images")));
        // With the clock two days ahead the file looks old, so it cannot have survived the sweep
        // just for being new.
        auto clock = std::make_shared<FakeClock>(QDateTime::currentDateTime().addDays(2));
        auto images = createImageStore(clock);
        QVERIFY_THROWS_EXCEPTION(StorageError, awaitTask(images->listFiles()));
        // The name is plain, so this is a StorageError about the folder and not the ArgumentError
        // that file() throws for bad names.
        QVERIFY_THROWS_EXCEPTION(StorageError, awaitTask(images->deleteFile(QStringLiteral("att_1_0.pdf"))));
        // Opening the phrase store must work in spite of the linked folder; only the sweep fails.
        auto phrases = awaitTask(PhraseStore::open(createPhraseStorage(), images, clock));
        QVERIFY_THROWS_EXCEPTION(StorageError, awaitTask(phrases->sweepOrphanAttachments()));
        QCOMPARE(readFile(kept.fileName()), QByteArray("the user's"));
    }

    // A photo far over the decoder's allocation limit is decoded at its target size, not refused.
    void largePhotosDecodeAtTheirTargetSize()
    {
        decodePicture(encoded(solid(8, 8), "JPEG"));  // the codec sets its limit on first use
        const QByteArray photo = encoded(solid(4000, 4000), "JPEG");
        // Has to follow the first decode above, or the codec would set its own limit over this
        // one. The target size fits: 1600 x 1600 x 4 bytes is about 10 MB.
        QImageReader::setAllocationLimit(32);  // 4000 x 4000 x 4 bytes would need 61 MB
        // The limit holds for the whole process. The guard puts it back even when a failed check
        // returns early, so later tests are not affected.
        const auto restore = qScopeGuard([] { QImageReader::setAllocationLimit(kPictureDecodeLimitMb); });
        QCOMPARE(decodePicture(photo, kPictureMaxSide).size(), QSize(1600, 1600));
        QCOMPARE(decodeRaw(resizeToJpeg(photo)).size(), QSize(1600, 1600));
        QVERIFY(decodePicture(photo).isNull());  // at full size the limit still holds
    }

    void shareSafeNames()
    {
        // Both kinds of slash become underscores, while the space, the Chinese characters and the
        // dot before the extension stay.
        QCOMPARE(shareSafeFileName(QStringLiteral("a/b\\c 文件.pdf")), QStringLiteral("a_b_c 文件.pdf"));
        QCOMPARE(shareSafeFileName(QString()), QString());
        // Here the dots are replaced too, because the whole name would mean the parent folder.
        QCOMPARE(shareSafeFileName(QStringLiteral("..")), QStringLiteral("__"));
    }
};

// QImage needs no GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestImageStore)
#include "tst_image_store.moc"
