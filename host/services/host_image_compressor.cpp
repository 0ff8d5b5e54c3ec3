/*
 * Decodes image bytes, shrinks the picture if it is larger than needed and encodes it again.
 * compress runs compressNow on a thread pool through QtConcurrent and awaits the future, so the
 * calling thread is not blocked. compressNow is static and works on locals only. Input that cannot
 * be decoded and output that cannot be written both give nullopt.
 */
#include "host/services/host_image_compressor.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace {
// Pictures larger than this (decoded, in megabytes) are refused rather than decoded.
constexpr int kAllocationLimitMb = 512;
}  // namespace

std::optional<QByteArray> HostImageCompressor::compressNow(const QByteArray &image, int minWidth, int minHeight,
                                                           int quality, CompressFormat format)
{
    QByteArray input = image;
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    // Applied while reading, so the width and height used below are those of the upright picture.
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMb);
    QImage decoded = reader.read();
    if (decoded.isNull())
        return std::nullopt;

    // Scale down (never up) as far as the picture still covers minWidth x minHeight.
    const double sx = minWidth > 0 ? double(minWidth) / decoded.width() : 0.0;
    const double sy = minHeight > 0 ? double(minHeight) / decoded.height() : 0.0;
    // The larger ratio is the one that covers both sides: 4000 x 3000 with a minimum of 1000 x
    // 1000 gives 0.25 and 0.333, hence 1333 x 1000. A minimum of 0 or less places no demand on its
    // side.
    const double scale = std::max(sx, sy);
    if (scale > 0 && scale < 1) {
        // Rounds to the nearest pixel but keeps at least one: a 5000 x 1 picture scaled by 0.1
        // would otherwise get height 0.
        const int w = std::max(1, int(decoded.width() * scale + 0.5));
        const int h = std::max(1, int(decoded.height() * scale + 0.5));
        decoded = decoded.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == CompressFormat::png ? "png" : "jpeg");
    if (format == CompressFormat::jpeg) {
        writer.setQuality(std::clamp(quality, 0, 100));
        if (decoded.hasAlphaChannel()) {
            // JPEG has no transparency: lay the picture on white.
            QImage flat(decoded.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter p(&flat);
            p.drawImage(0, 0, decoded);
            p.end();
            decoded = flat;
        }
    }
    if (!writer.write(decoded))
        return std::nullopt;
    return out;
}

QCoro::Task<std::optional<QByteArray>> HostImageCompressor::compress(QByteArray image, int minWidth, int minHeight,
                                                                     int quality, CompressFormat format)
{
    co_return co_await QtConcurrent::run(&HostImageCompressor::compressNow, image, minWidth, minHeight, quality,
                                         format);
}
