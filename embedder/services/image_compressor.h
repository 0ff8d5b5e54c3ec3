#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <optional>

enum class CompressFormat { jpeg, png };

// Re-encodes a picture: scaled down (never up) so that it still covers minWidth x minHeight,
// with its orientation applied. Nothing when the bytes cannot be decoded.
class ImageCompressor {
public:
    virtual ~ImageCompressor() = default;
    virtual QCoro::Task<std::optional<QByteArray>> compress(QByteArray image, int minWidth, int minHeight, int quality,
                                                            CompressFormat format) = 0;
};
