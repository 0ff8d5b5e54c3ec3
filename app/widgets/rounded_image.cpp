/*
 * Loads a picture through a cache and a worker thread, then paints it cropped to the item. A
 * change of path or decode width leads to reload(), which takes the picture from the cache or
 * starts decode() on the thread pool; the result comes back through a future watcher on the item's
 * own thread, where the cache, the image and the status are updated. A request counter ties each
 * result to the load that asked for it.
 */
#include "widgets/rounded_image.h"

#include "foundation/file_system.h"

#include <QCache>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// Decoded thumbnails keyed by path, modification time, size and width, so a list that scrolls or
// rebuilds does not decode again and a replaced file is decoded afresh.
QCache<QString, QImage> &cache()
{
    // The limit is 12,582,912 pixels at 4 bytes each, so insert() must be given a cost in pixels,
    // not bytes.
    static QCache<QString, QImage> c(48 * 1024 * 1024 / 4);  // cost in pixels (~48 MB of ARGB)
    return c;
}

QString cacheKey(const QString &path, int width)
{
    const QFileInfo info(path);
    return path + QLatin1Char('|') + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|')
        + QString::number(info.size()) + QLatin1Char('|') + QString::number(width);
}
}  // namespace

RoundedImage::RoundedImage(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void RoundedImage::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    Q_EMIT pathChanged();
    // Until the item is complete, loading is left to componentComplete(), so a path and a width
    // set at creation cause one decode, not two.
    if (isComponentComplete())
        reload();
}

void RoundedImage::setDecodeWidth(int width)
{
    if (width == m_decodeWidth)
        return;
    m_decodeWidth = width;
    Q_EMIT decodeWidthChanged();
    if (isComponentComplete())
        reload();
}

void RoundedImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void RoundedImage::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    reload();
}

void RoundedImage::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

QImage RoundedImage::decode(const QString &path, int width)
{
    // Only a regular file is read: a link is not followed and a FIFO is not waited on.
    UniqueFd fd = openRegularFile(path, false);
    if (!fd.valid())
        return {};
    QFile file;
    if (!file.open(fd.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    // A quarter or half turn swaps the sides the reader reports.
    const auto t = reader.transformation();
    if (t & QImageIOHandler::TransformationRotate90)
        size.transpose();
    if (width > 0 && size.width() > width) {
        // The reader scales before it turns the picture, so the size must be given in stored
        // orientation. A 4000x3000 file with a quarter turn counts as 3000x4000; at width 300 that
        // gives 300x400, handed over as 400x300. qMax keeps a very flat picture at least one pixel
        // high.
        QSize scaled(width, qMax(1, int(qRound64(double(size.height()) * width / size.width()))));
        if (t & QImageIOHandler::TransformationRotate90)
            scaled.transpose();
        reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void RoundedImage::clearCache() { cache().clear(); }

void RoundedImage::reload()
{
    // Counted up even for an empty path or a cache hit, so that a decode still running for the
    // previous path cannot overwrite the new state.
    const quint64 request = ++m_request;
    m_image = QImage();
    if (m_path.isEmpty()) {
        setStatus(Null);
        update();
        return;
    }
    const QString key = cacheKey(m_path, m_decodeWidth);
    if (const QImage *hit = cache().object(key)) {
        m_image = *hit;
        setStatus(Ready);
        update();
        return;
    }
    setStatus(Loading);
    const QString path = m_path;
    const int width = m_decodeWidth;
    // The watcher is a child of the item: if the item dies first, the callback never runs. The
    // worker itself holds only copies of the path and width.
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, request, key]() {
        watcher->deleteLater();
        if (request != m_request)
            return;
        QImage image = watcher->result();
        if (image.isNull()) {
            setStatus(Error);
        } else {
            // The cache owns the new QImage and deletes it at once if its cost exceeds the whole
            // limit, so m_image is set from the local copy.
            cache().insert(key, new QImage(image), qMax<qsizetype>(1, qsizetype(image.width()) * image.height()));
            m_image = image;
            setStatus(Ready);
        }
        update();
    });
    watcher->setFuture(QtConcurrent::run([path, width]() { return RoundedImage::decode(path, width); }));
}

void RoundedImage::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QRectF target(0, 0, width(), height());
    if (target.isEmpty())
        return;
    // Cover: scale so the picture fills the box, crop the overflow around the centre.
    const qreal scale = qMax(target.width() / m_image.width(), target.height() / m_image.height());
    // The visible part in picture pixels. For a 200x200 picture in a 100x50 item, scale is 0.5,
    // shown is 200x100, and source starts at y 50.
    const QSizeF shown(target.width() / scale, target.height() / scale);
    const QRectF source((m_image.width() - shown.width()) / 2, (m_image.height() - shown.height()) / 2, shown.width(),
                        shown.height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(target, m_radius, m_radius);
    painter->setClipPath(clip);
    painter->drawImage(target, m_image, source);
}
