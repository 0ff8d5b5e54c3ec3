#pragma once

#include "embedder/services/image_compressor.h"

#include <QImage>

// Decodes with the picture's orientation applied, scales down to still cover the asked size and
// encodes as JPEG or PNG, on a worker thread.
class HostImageCompressor final : public ImageCompressor {
public:
    QCoro::Task<std::optional<QByteArray>> compress(QByteArray image, int minWidth, int minHeight, int quality,
                                                    CompressFormat format) override;

    // The same work, synchronously (runs on the worker).
    static std::optional<QByteArray> compressNow(const QByteArray &image, int minWidth, int minHeight, int quality,
                                                 CompressFormat format);
};
