/*
 * Checks how compressLibraryImage decides between shrinking a picture and keeping its bytes. The
 * tests build pictures in memory, mostly of random noise so that they are large, and pass them
 * with a file name through run, which waits for the task. A RecordingCompressor stands in for the
 * platform's compressor, so a test sees both the returned name and bytes and the size and quality
 * that were asked for. The file name matters as much as the content: several cases pass the same
 * JPEG bytes under different endings.
 */
#include "data/image_codec.h"
#include "data/library_image.h"
#include "embedder/services/image_compressor.h"

#include "support/await.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>

namespace {

// A negative quality leaves the writer at the format's own default.
QByteArray encode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.write(image);
    return out;
}

// Random pixels hardly compress, which is how the tests get past the size limit. The pixels differ
// on each run, so tests can rely on sizes and dimensions but not on exact bytes.
QImage noise(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    auto *rng = QRandomGenerator::global();
    for (int y = 0; y < h; ++y) {
        // RGB32 uses one 32-bit word per pixel, so a line can be filled as an array of words; the
        // top byte is kept at 0xff.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xff000000u | (rng->generate() & 0xffffffu);
    }
    return image;
}

// Brings a picture to an exact byte size without changing what it decodes to. The size asked for
// must not be below the size it already has.
QByteArray padded(QByteArray bytes, qsizetype size)
{
    bytes.append(QByteArray(size - bytes.size(), '\0'));  // decoders ignore what follows the picture
    return bytes;
}

QSize decodedSize(const QByteArray &bytes) { return decodePicture(bytes).size(); }

// Scales so the picture still covers the asked size and encodes as JPEG, recording every call;
// or fails when told to.
class RecordingCompressor : public ImageCompressor {
public:
    bool fail = false;
    QList<QSize> asked;
    QList<int> qualities;

    QCoro::Task<std::optional<QByteArray>> compress(QByteArray image, int minWidth, int minHeight, int quality,
                                                    CompressFormat format) override
    {
        // Recorded before anything can fail, so refused calls count too, and both lists stay in
        // step: entry i of each belongs to the same call.
        asked.append(QSize(minWidth, minHeight));
        qualities.append(quality);
        if (fail || format != CompressFormat::jpeg)
            co_return std::nullopt;
        QImage decoded = decodePicture(image);
        if (decoded.isNull())
            co_return std::nullopt;
        // Scales only when both sides are larger than asked, so a picture is never enlarged.
        if (decoded.width() > minWidth && decoded.height() > minHeight)
            decoded = decoded.scaled(minWidth, minHeight, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        co_return encodeJpeg(decoded, quality);
    }
};

LibraryImage run(const QString &name, const QByteArray &bytes, ImageCompressor *compressor)
{
    return awaitTask(compressLibraryImage(name, bytes, compressor));
}

}  // namespace

class LibraryImageTest : public QObject {
    Q_OBJECT

    QByteArray m_photo4000;  // 4000 x 3000 JPEG of noise, several MB
    QByteArray m_smallJpeg;

private slots:
    // Encoding twelve million random pixels takes time, so both pictures are made once and the
    // tests only read them.
    void initTestCase()
    {
        m_photo4000 = encode(noise(4000, 3000), "jpeg", 95);
        m_smallJpeg = encode(noise(100, 80), "jpeg", 90);
        QVERIFY(m_photo4000.size() > 3 * kLibraryImageUntouchedBytes);
    }

    void smallPicturesAreLeftAlone()
    {
        RecordingCompressor compressor;
        // The limit is inclusive: at exactly this size the bytes come back unchanged and the
        // compressor is not asked. One byte more, and it is.
        const QByteArray atLimit = padded(m_smallJpeg, kLibraryImageUntouchedBytes);
        QCOMPARE(run("a.jpg", atLimit, &compressor), (LibraryImage{"a.jpg", atLimit}));
        QVERIFY(compressor.asked.isEmpty());

        const QByteArray overLimit = padded(m_smallJpeg, kLibraryImageUntouchedBytes + 1);
        const LibraryImage out = run("a.jpg", overLimit, &compressor);
        QCOMPARE(compressor.asked, QList<QSize>{QSize(100, 80)});
        QCOMPARE(compressor.qualities, QList<int>{88});
        QCOMPARE(out.name, QString("a.jpg"));
        // Encoding anew drops the zero padding, so the result is far smaller though the picture
        // keeps its 100 x 80 pixels.
        QVERIFY(out.bytes.size() < 100'000);
        QCOMPARE(decodedSize(out.bytes), QSize(100, 80));
    }

    void photosAreBoundedTo2560()
    {
        RecordingCompressor compressor;
        const LibraryImage big = run("photo.JPEG", m_photo4000, &compressor);
        // The longer side goes to 2560 and the other follows: 3000 * 2560 / 4000 = 1920. The 2000
        // x 1000 picture below is within the bound and is asked for at its own size.
        QCOMPARE(compressor.asked.last(), QSize(2560, 1920));
        QCOMPARE(big.name, QString("photo.JPEG"));
        QCOMPARE(decodedSize(big.bytes), QSize(2560, 1920));

        const QByteArray wide = encode(noise(2000, 1000), "jpeg", 95);
        QVERIFY(wide.size() > kLibraryImageUntouchedBytes);
        run("wide.jpg", wide, &compressor);
        QCOMPARE(compressor.asked.last(), QSize(2000, 1000));

        // A HEIC photo that compresses well comes back as a JPEG named .jpg.
        const LibraryImage heic = run("photo.HEIC", m_photo4000, &compressor);
        QCOMPARE(heic.name, QString("photo.jpg"));
        QVERIFY(heic.bytes.startsWith("\xff\xd8"));
    }

    void withoutCompressorOurOwnCodecDoesIt()
    {
        RecordingCompressor failing;
        failing.fail = true;
        // The casts give both entries one type, which the list needs. The first compressor
        // refuses, the second is absent, and both must end in the same result.
        for (ImageCompressor *compressor :
             {static_cast<ImageCompressor *>(&failing), static_cast<ImageCompressor *>(nullptr)}) {
            const LibraryImage out = run("p.jpg", m_photo4000, compressor);
            QCOMPARE(out.name, QString("p.jpg"));
            QCOMPARE(decodedSize(out.bytes), QSize(2560, 1920));
        }
        // One call in total: the refusal is not retried, and the run without a compressor cannot
        // add one.
        QCOMPARE(failing.asked.size(), 1);
    }

    void keptUnlessMuchSmaller_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("replaced");
        QImage flat(1200, 1200, QImage::Format_RGB32);
        flat.fill(Qt::darkCyan);
        const QByteArray rawPng = encode(flat, "png", 100);  // stored without compression
        QVERIFY(rawPng.size() > 4 * kLibraryImageUntouchedBytes);
        QTest::newRow("png that shrinks") << "flat.png" << rawPng << true;
        QTest::newRow("png that does not") << "noise.PNG" << encode(noise(800, 700), "png") << false;
        // An animation control chunk right after the header: re-encoding would keep one frame.
        QByteArray animated = rawPng;
        // Offset 33 is the 8-byte signature plus the 25-byte header chunk (4 length, 4 type, 13
        // data, 4 checksum). The inserted chunk is 4 + 4 + 8 + 4 = 20 bytes, and its data
        // announces two frames.
        animated.insert(33,
                        QByteArray("\0\0\0\x08"
                                   "acTL"
                                   "\0\0\0\x02\0\0\0\0"
                                   "\0\0\0\0",
                                   20));
        QTest::newRow("animated png") << "anim.png" << animated << false;
        const QByteArray bmp = encode(noise(800, 600), "bmp");
        QTest::newRow("bmp") << "x.bmp" << bmp << false;
        // This row and the next two reuse the large JPEG that shrinks well under a .jpg name, so
        // only the name can be the reason it is kept.
        QTest::newRow("gif name") << "x.gif" << m_photo4000 << false;
        QTest::newRow("webp name") << "x.webp" << m_photo4000 << false;
        QTest::newRow("no extension") << "photo" << m_photo4000 << false;
        QTest::newRow("jpg that is no picture") << "x.jpg" << QByteArray(2'000'000, 'x') << false;
        QTest::newRow("jpg already tight") << "tight.jpg" << encode(noise(2000, 1500), "jpeg", 80) << false;
    }

    void keptUnlessMuchSmaller()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, replaced);
        // Without this, a row could pass as "kept" merely because it was too small to be looked
        // at.
        QVERIFY(bytes.size() > kLibraryImageUntouchedBytes);
        RecordingCompressor compressor;
        const LibraryImage out = run(name, bytes, &compressor);
        QCOMPARE(out.name, name);
        if (replaced) {
            // Replaced means at least a fifth smaller, written in whole numbers: from 1,000,000
            // bytes, at most 800,000 may remain.
            QVERIFY(out.bytes.size() * 5 <= bytes.size() * 4);
            // The picture has a single colour, so one pixel is enough to show that the colour came
            // through unchanged.
            QCOMPARE(decodePicture(out.bytes).pixel(7, 7), decodePicture(bytes).pixel(7, 7));
        } else {
            QVERIFY(out.bytes == bytes);
        }
    }

    void animatedPngIsRecognised()
    {
        QVERIFY(!isAnimatedPng(encode(noise(4, 4), "png")));
        // A bare signature with no chunk behind it: the search has to end with the data and answer
        // no.
        QVERIFY(!isAnimatedPng("\x89PNG\r\n\x1a\n"));
        QVERIFY(!isAnimatedPng(m_smallJpeg));
    }
};

QTEST_GUILESS_MAIN(LibraryImageTest)
#include "tst_library_image.moc"
