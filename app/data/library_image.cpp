/*
 * Chooses by the name's extension how to shrink a picture and keeps the result only when it is
 * clearly smaller. Small pictures and other extensions come back at once; a still PNG is
 * re-encoded on a pool thread, while JPEG and HEIC/HEIF photos go to the given compressor first
 * and to the local codec when that yields nothing. Empty bytes stand for failure along the way,
 * and the size test turns them into keeping the original. An exception that gets past these steps
 * is caught at the entry point, which then returns the original too.
 */
#include "data/library_image.h"
#include "foundation/logging.h"

#include "data/image_codec.h"
#include "embedder/services/image_compressor.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QSize>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace {

// The new bytes are worth keeping only when they are at most 0.8 times the old ones.
bool smallEnough(const QByteArray &now, const QByteArray &before)
{
    // Whole numbers avoid rounding at the border: for 1000 old bytes, 800 new ones pass (4000 <=
    // 4000) and 801 do not (4005 > 4000).
    return !now.isEmpty() && now.size() * 5 <= before.size() * 4;
}

quint32 bigEndian32(const char *p)
{
    // Read as unsigned, because a plain char of 0x80 or more can be negative and would spoil the
    // upper bits. The bytes 00 00 01 0D give 269.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// Lossless re-encoding of a still PNG with the codec's default settings; empty on failure.
QByteArray reencodePng(const QByteArray &bytes)
{
    QImage image = decodePicture(bytes);
    if (image.isNull())
        return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return out;
}

// Decodes, turns upright, bounds the longer side to 2560 and encodes as JPEG; empty on failure.
QByteArray photoOnWorker(const QByteArray &bytes)
{
    QImage image = decodePicture(bytes, kLibraryPhotoMaxSide);
    if (image.isNull())
        return {};
    // The test is needed because scaled() would also enlarge a smaller picture to the bound.
    if (std::max(image.width(), image.height()) > kLibraryPhotoMaxSide)
        image = image.scaled(kLibraryPhotoMaxSide, kLibraryPhotoMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return encodeJpeg(image, kLibraryPhotoQuality);
}

// A photo as JPEG: the platform's compressor when the header names a size, else our own codec.
QCoro::Task<QByteArray> photo(QByteArray bytes, ImageCompressor *compressor)
{
    if (compressor) {
        if (const std::optional<QSize> size = libraryImageHeaderSize(bytes)) {
            const int longer = std::max(size->width(), size->height());
            // The factor never exceeds 1, so small photos are not enlarged. For 4000 x 3000 it is
            // 0.64, which asks for 2560 x 1920.
            const double scale = longer <= kLibraryPhotoMaxSide ? 1.0 : double(kLibraryPhotoMaxSide) / longer;
            const int minWidth = int(std::lround(size->width() * scale));
            const int minHeight = int(std::lround(size->height() * scale));
            // Declared outside the try so that an exception, no value and an empty result all lead
            // to the same fallback below.
            std::optional<QByteArray> compressed;
            try {
                compressed = co_await compressor->compress(bytes, minWidth, minHeight, kLibraryPhotoQuality,
                                                           CompressFormat::jpeg);
            } catch (const std::exception &e) {
                qCWarning(lcStorage, "image compressor failed: %s", e.what());
            }
            if (compressed && !compressed->isEmpty())
                co_return *compressed;
        }
    }
    auto future = QtConcurrent::run(photoOnWorker, bytes);
    co_return co_await future;
}

QCoro::Task<LibraryImage> compress(QString name, QByteArray bytes, ImageCompressor *compressor)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Lower case lets "IMG.JPG" count as a JPEG. A name without a dot gets an empty extension and
    // so comes back unchanged.
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    const QString base = dot < 0 ? name : name.left(dot);

    if (ext == QLatin1String("png")) {
        // Re-encoding keeps only the first frame of an animation.
        if (isAnimatedPng(bytes))
            co_return LibraryImage{name, bytes};
        auto future = QtConcurrent::run(reencodePng, bytes);
        const QByteArray out = co_await future;
        co_return smallEnough(out, bytes) ? LibraryImage{name, out} : LibraryImage{name, bytes};
    }
    const bool jpeg = ext == QLatin1String("jpg") || ext == QLatin1String("jpeg");
    const bool heif = ext == QLatin1String("heic") || ext == QLatin1String("heif");
    if (!jpeg && !heif)
        co_return LibraryImage{name, bytes};
    const QByteArray out = co_await photo(bytes, compressor);
    if (!smallEnough(out, bytes))
        co_return LibraryImage{name, bytes};
    // The bytes are JPEG now, so "a.b.heic" becomes "a.b.jpg"; a JPEG keeps its name with the
    // extension as it was spelt.
    co_return LibraryImage{jpeg ? name : base + QStringLiteral(".jpg"), out};
}

}  // namespace

std::optional<QSize> libraryImageHeaderSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    // A decoder may know the format yet not tell the size; that counts as no size, and the photo
    // then skips the compressor.
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

bool isAnimatedPng(const QByteArray &bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(signature))
        return false;
    // The animation control chunk comes before the first image data.
    qsizetype pos = signature.size();
    while (pos + 8 <= bytes.size()) {
        const quint32 length = bigEndian32(bytes.constData() + pos);
        const QByteArray type = bytes.mid(pos + 4, 4);
        if (type == "acTL")
            return true;
        if (type == "IDAT" || type == "IEND")
            return false;
        // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum, hence 12 more than
        // the length. With a first chunk of 13 data bytes the position moves from 8 to 33. A file
        // cut short ends the loop and counts as not animated.
        pos += 12 + qsizetype(length);
    }
    return false;
}

QCoro::Task<LibraryImage> compressLibraryImage(QString name, QByteArray bytes, ImageCompressor *compressor)
{
    if (bytes.size() <= kLibraryImageUntouchedBytes)
        co_return LibraryImage{name, bytes};
    try {
        // Awaited inside the try, as an exception from the task surfaces here. The bytes are
        // passed as a copy, so the originals are still there for the return at the end.
        co_return co_await compress(name, bytes, compressor);
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "picture %s stored as it came: %s", qPrintable(name), e.what());
    }
    co_return LibraryImage{name, bytes};
}
