/*
 * Brings pictures into the one form the app stores: a JPEG with bounded sides and no metadata.
 * Bytes already in that form are recognised from their headers alone and kept as they are; others
 * are decoded, bounded and encoded again. The same conversion can be called directly or awaited
 * while a pool thread does it, and both ways report failure with the same error.
 */
#include "data/image_processor.h"

#include "data/image_codec.h"
#include "foundation/app_error.h"

#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {

// Carries failure as a flag, so that the error is thrown in the awaiting coroutine and not inside
// the job.
struct JobResult {
    QByteArray bytes;
    bool ok = false;
};

AppError unreadable()
{
    return AppError(AppError::Reason::unreadableImage, QStringLiteral("the bytes hold no picture that can be decoded"));
}

// Nothing when the bytes do not decode. Touches no shared state, so it runs on any thread.
std::optional<QByteArray> tryResizeToJpeg(const QByteArray &bytes)
{
    QImage image = decodePicture(bytes, kPictureMaxSide);
    if (image.isNull())
        return std::nullopt;
    const int w = image.width();
    const int h = image.height();
    // Still needed when the decoder could not tell the size beforehand and returned the full
    // picture. The longer side becomes the bound; the other follows in 64-bit arithmetic and stays
    // at least 1.
    if (qMax(w, h) > kPictureMaxSide) {
        QSize target;
        if (w >= h)
            target = QSize(kPictureMaxSide, qMax(1, int(qint64(h) * kPictureMaxSide / w)));
        else
            target = QSize(qMax(1, int(qint64(w) * kPictureMaxSide / h)), kPictureMaxSide);
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray jpeg = encodeJpeg(image, kPictureJpegQuality);
    if (jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

}  // namespace

// Walks the JPEG segments up to the start of scan without decoding pixels. Only listed segment
// kinds pass, so an unknown one means a new encoding, not a wrong acceptance.
bool isStoredPictureForm(const QByteArray &bytes)
{
    const auto byte = [&bytes](qsizetype i) { return uchar(bytes[i]); };
    const qsizetype n = bytes.size();
    if (n < 4 || byte(0) != 0xFF || byte(1) != 0xD8 || byte(n - 2) != 0xFF || byte(n - 1) != 0xD9)
        return false;
    bool frame = false;
    qsizetype at = 2;
    while (at + 4 <= n) {
        if (byte(at) != 0xFF)
            return false;
        const uchar marker = byte(at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // A scan with no accepted frame header before it is refused.
        if (marker == 0xDA)  // start of scan: the headers are over
            return frame;
        // High byte first, and the length counts its own two bytes but not the marker: 0x00 0x43
        // is 67, so the next marker lies 69 bytes on.
        const qsizetype length = qsizetype(byte(at + 2)) << 8 | byte(at + 3);
        if (length < 2 || at + 2 + length > n)
            return false;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // A length of 8 guarantees that the component count at at + 9 lies within the bytes. A
            // second frame header is refused.
            if (length < 8 || frame)
                return false;
            const int height = byte(at + 5) << 8 | byte(at + 6);
            const int width = byte(at + 7) << 8 | byte(at + 8);
            const int components = byte(at + 9);
            if (byte(at + 4) != 8 || width == 0 || height == 0 || std::max(width, height) > kPictureMaxSide
                || (components != 1 && components != 3))
                return false;
            frame = true;
        } else if (marker != 0xE0 && marker != 0xDB && marker != 0xC4 && marker != 0xDD && marker != 0xFE) {
            // Metadata (APP1 to APP15: Exif, XMP, colour profiles, Adobe), other frame kinds, anything else.
            return false;
        }
        at += 2 + length;
    }
    return false;
}

// Returning a matching picture unchanged spares it another lossy encoding. The cost is checked
// before any pixels are decoded, and going over it gives the same error as unreadable bytes.
QByteArray storedPictureForm(const QByteArray &bytes, qint64 maxDecodeBytes)
{
    if (isStoredPictureForm(bytes))
        return bytes;
    if (pictureDecodeBytes(bytes, kPictureMaxSide) > maxDecodeBytes)
        throw unreadable();
    return resizeToJpeg(bytes);
}

QByteArray resizeToJpeg(const QByteArray &bytes)
{
    std::optional<QByteArray> jpeg = tryResizeToJpeg(bytes);
    if (!jpeg)
        throw unreadable();
    return *jpeg;
}

QCoro::Task<QByteArray> processImage(QByteArray bytes)
{
    // On this platform there is no separate native compressor; the one pipeline below decodes,
    // turns upright, bounds and encodes every picture.
    QFuture<JobResult> job = QtConcurrent::run([bytes = std::move(bytes)]() -> JobResult {
        // A standard exception, such as running out of memory, also ends as ok = false and reaches
        // the caller as an unreadable picture.
        try {
            if (std::optional<QByteArray> jpeg = tryResizeToJpeg(bytes))
                return {std::move(*jpeg), true};
        } catch (const std::exception &) {
        }
        return {};
    });
    const JobResult result = co_await job;
    if (!result.ok)
        throw unreadable();
    co_return result.bytes;
}
