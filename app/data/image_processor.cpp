#include "data/image_processor.h"

#include "data/image_codec.h"
#include "foundation/app_error.h"

#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {

struct JobResult {
    QByteArray bytes;
    bool ok = false;
};

AppError unreadable()
{
    return AppError::withReason(AppError::Kind::format, QStringLiteral("unreadableImage"),
                                QStringLiteral("the bytes hold no picture that can be decoded"));
}

// Nothing when the bytes do not decode. Touches no shared state, so it runs on any thread.
std::optional<QByteArray> tryResizeToJpeg(const QByteArray &bytes)
{
    QImage image = decodePicture(bytes, kPictureMaxSide);
    if (image.isNull())
        return std::nullopt;
    const int w = image.width();
    const int h = image.height();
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
