#include "data/image_codec.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

void setDecodeLimitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(kPictureDecodeLimitMb); });
}

QImage decodeHeif(const QByteArray &bytes)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), &heif_context_free);
    if (!ctx)
        return {};
    heif_error err =
        heif_context_read_from_memory_without_copy(ctx.get(), bytes.constData(), size_t(bytes.size()), nullptr);
    if (err.code != heif_error_Ok)
        return {};
    heif_image_handle *rawHandle = nullptr;
    err = heif_context_get_primary_image_handle(ctx.get(), &rawHandle);
    if (err.code != heif_error_Ok || !rawHandle)
        return {};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    &heif_image_handle_release);
    const qint64 w = heif_image_handle_get_width(handle.get());
    const qint64 h = heif_image_handle_get_height(handle.get());
    if (w <= 0 || h <= 0 || w * h * 4 > qint64(kPictureDecodeLimitMb) * 1024 * 1024)
        return {};
    heif_image *rawImage = nullptr;
    // Decoding applies the container's rotation and mirroring.
    err = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    if (err.code != heif_error_Ok || !rawImage)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!data || width <= 0 || height <= 0)
        return {};
    // Copy out of libheif's buffer before it is released.
    return QImage(data, width, height, stride, QImage::Format_RGBA8888).copy();
}

}  // namespace

bool isHeifPicture(const QByteArray &bytes)
{
    if (bytes.size() < 12)
        return false;
    const heif_filetype_result r = heif_check_filetype(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                       int(qMin<qsizetype>(bytes.size(), 64)));
    return r == heif_filetype_yes_supported;
}

qint64 pictureDecodeBytes(const QByteArray &bytes, int maxSide)
{
    QSize size;
    bool scaledWhileDecoding = false;
    if (isHeifPicture(bytes)) {
        std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), &heif_context_free);
        heif_image_handle *handle = nullptr;
        if (ctx
            && heif_context_read_from_memory_without_copy(ctx.get(), bytes.constData(), size_t(bytes.size()), nullptr)
                   .code
                == heif_error_Ok
            && heif_context_get_primary_image_handle(ctx.get(), &handle).code == heif_error_Ok && handle) {
            size = QSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
            heif_image_handle_release(handle);
        }
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        size = reader.size();
        // The JPEG reader decodes straight at a smaller scale (up to twice the size asked for).
        scaledWhileDecoding = reader.format() == "jpeg";
    }
    if (!size.isValid() || size.isEmpty())
        return 0;
    const qint64 full = qint64(size.width()) * size.height() * 4;
    if (maxSide <= 0 || std::max(size.width(), size.height()) <= maxSide)
        return full;
    const QSize target = size.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
    const qint64 scaled = qint64(target.width()) * target.height() * 4;
    return scaledWhileDecoding ? std::min(full, 4 * scaled) + scaled : full + scaled;
}

QImage decodePicture(const QByteArray &bytes, int maxSide)
{
    setDecodeLimitOnce();
    if (isHeifPicture(bytes)) {
        QImage image = decodeHeif(bytes);
        if (maxSide > 0 && !image.isNull() && std::max(image.width(), image.height()) > maxSide)
            image = image.scaled(image.size().scaled(maxSide, maxSide, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        return image;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The stored size, before the orientation is applied; a square bound fits either way.
    const QSize stored = reader.size();
    if (maxSide > 0 && stored.isValid() && std::max(stored.width(), stored.height()) > maxSide)
        reader.setScaledSize(stored.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    QImage opaque;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    } else {
        opaque = image.convertToFormat(QImage::Format_RGB32);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(opaque))
        return {};
    return out;
}
