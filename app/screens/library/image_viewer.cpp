/*
 * Shows one stored picture: follows its record in the store, keeps zoom and pan within limits, and
 * runs rename, move and delete on it. A store change re-reads the item; geometry, keys and zoom
 * calls meet in setTransform(), which clamps and signals. After a managing action the viewer
 * closes itself if the item is gone, which it learns from the store's change signal.
 */
#include "screens/library/image_viewer.h"

#include "data/library_store.h"
#include "foundation/detached.h"
#include "widgets/file_send_actions.h"
#include "widgets/navigator.h"

#include <algorithm>

ImageViewerState::ImageViewerState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_store(m_deps.store)
{
    if (m_store)
        connect(m_store, &LibraryStore::changed, this, &ImageViewerState::onStoreChanged);
    onStoreChanged();
}

FileActionRunner *ImageViewerState::runner() const
{
    return m_item && m_deps.runnerFor ? m_deps.runnerFor(m_item->id()) : nullptr;
}

void ImageViewerState::onStoreChanged()
{
    std::optional<LibraryItem> now = m_store ? m_store->item(m_deps.itemId) : std::nullopt;
    QUrl source;
    if (now) {
        try {
            // If fileOf() throws, the source stays empty while the item is kept.
            source = QUrl::fromLocalFile(m_store->fileOf(*now));
        } catch (const std::exception &) {
        }
    }
    if (now == m_item && source == m_source)
        return;
    m_item = std::move(now);
    m_source = source;
    Q_EMIT itemChanged();
}

void ImageViewerState::setGeometry(qreal viewWidth, qreal viewHeight, qreal pictureWidth, qreal pictureHeight)
{
    m_viewWidth = viewWidth;
    m_viewHeight = viewHeight;
    m_pictureWidth = pictureWidth;
    m_pictureHeight = pictureHeight;
    // New sizes change how far the picture may move, so the old offset is clamped again.
    setTransform(m_scale, m_offsetX, m_offsetY);
}

void ImageViewerState::setTransform(qreal scale, qreal x, qreal y)
{
    scale = std::clamp(scale, kMinScale, kMaxScale);
    // A zoomed picture may move only as far as it still covers the view on that side.
    const qreal roomX = std::max<qreal>(0, (m_pictureWidth * scale - m_viewWidth) / 2);
    // A picture 600 high at scale 2 in a view of 800 may move (1200 - 800) / 2 = 200 either way;
    // one smaller than the view gets 0 and stays centred.
    const qreal roomY = std::max<qreal>(0, (m_pictureHeight * scale - m_viewHeight) / 2);
    x = std::clamp(x, -roomX, roomX);
    y = std::clamp(y, -roomY, roomY);
    if (scale == m_scale && x == m_offsetX && y == m_offsetY)
        return;
    m_scale = scale;
    m_offsetX = x;
    m_offsetY = y;
    Q_EMIT transformChanged();
}

void ImageViewerState::zoomAt(qreal factor, qreal x, qreal y)
{
    if (factor <= 0)
        return;
    const qreal next = std::clamp(m_scale * factor, kMinScale, kMaxScale);
    const qreal px = x - m_viewWidth / 2;
    const qreal py = y - m_viewHeight / 2;
    const qreal k = next / m_scale;
    // Keeps the point under x, y in place, as far as the clamping allows. In a view 400 wide at
    // scale 1 and offset 0, zooming by 2 at x = 300 gives px = 100 and offset 100 - 100 * 2 =
    // -100. k comes from the clamped scale, so at the limit nothing shifts.
    setTransform(next, px - (px - m_offsetX) * k, py - (py - m_offsetY) * k);
}

void ImageViewerState::zoomBy(qreal factor) { zoomAt(factor, m_viewWidth / 2, m_viewHeight / 2); }

void ImageViewerState::panBy(qreal dx, qreal dy) { setTransform(m_scale, m_offsetX + dx, m_offsetY + dy); }

void ImageViewerState::resetZoom() { setTransform(1, 0, 0); }

bool ImageViewerState::handleKey(int key, int modifiers)
{
    // Shift is not among these, so a plus typed with Shift still zooms.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(kKeyZoom);
        return true;
    case Qt::Key_Minus:
        zoomBy(1 / kKeyZoom);
        return true;
    case Qt::Key_0:
        resetZoom();
        return true;
    case Qt::Key_Left:
        panBy(kKeyPan, 0);
        // At the smallest scale the key is reported as unhandled.
        return m_scale > kMinScale;
    case Qt::Key_Right:
        panBy(-kKeyPan, 0);
        return m_scale > kMinScale;
    case Qt::Key_Up:
        panBy(0, kKeyPan);
        return m_scale > kMinScale;
    case Qt::Key_Down:
        panBy(0, -kKeyPan);
        return m_scale > kMinScale;
    default:
        return false;
    }
}

QCoro::Task<> ImageViewerState::afterManage(ItemAction action)
{
    if (!m_item || !action)
        co_return;
    QPointer<ImageViewerState> self(this);
    const LibraryItem shown = *m_item;
    QCoro::Task<> running = action(shown);
    co_await std::move(running);
    // The action may outlast the viewer, hence self; a refused deletion leaves m_item set and the
    // viewer open.
    if (self && !self->m_item)
        self->close();
}

void ImageViewerState::rename() { launchDetached(afterManage(m_deps.onRename), QStringLiteral("viewer rename")); }

void ImageViewerState::move() { launchDetached(afterManage(m_deps.onMove), QStringLiteral("viewer move")); }

void ImageViewerState::remove() { launchDetached(afterManage(m_deps.onDelete), QStringLiteral("viewer delete")); }

void ImageViewerState::close()
{
    if (m_closing || !m_deps.navigator)
        return;
    // Popping while another page is on top would remove that page instead.
    if (m_deps.navigator->currentRouteName() != QLatin1String(kRouteName))
        return;
    m_closing = true;
    m_deps.navigator->pop();
}
