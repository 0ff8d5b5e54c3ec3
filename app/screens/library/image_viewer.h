#pragma once

#include "data/library_records.h"
#include "data/library_store.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FileActionRunner;
class LibraryStore;
class Navigator;

// The full-window viewer of one picture of the image library: it follows the item in the store
// (a rename shows at once; when the item is gone the page is empty), zooms between 1 and 5 times
// and pans, and offers the item's file actions. At (about) scale 1 a press and move on the picture
// drags the file out of the window; zoomed in, the same gesture pans.
//
// The transform is a scale about the view's centre and an offset of the picture's centre from
// the view's centre, kept so that a zoomed picture always covers the view where it can.
class ImageViewerState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString itemId READ itemId CONSTANT)
    Q_PROPERTY(bool present READ present NOTIFY itemChanged)
    Q_PROPERTY(QString title READ title NOTIFY itemChanged)
    Q_PROPERTY(QUrl source READ source NOTIFY itemChanged)
    Q_PROPERTY(FileActionRunner *runner READ runner NOTIFY itemChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY transformChanged)
    Q_PROPERTY(qreal offsetX READ offsetX NOTIFY transformChanged)
    Q_PROPERTY(qreal offsetY READ offsetY NOTIFY transformChanged)
    Q_PROPERTY(bool dragOut READ dragOut NOTIFY transformChanged)
public:
    // The item actions the viewer's action bar runs (the library screen's rename, move, delete).
    using ItemAction = std::function<QCoro::Task<>(LibraryItem)>;
    struct Deps {
        LibraryStore *store = nullptr;
        QString itemId;
        std::function<FileActionRunner *(const QString &itemId)> runnerFor;
        ItemAction onRename;
        ItemAction onMove;
        ItemAction onDelete;
        Navigator *navigator = nullptr;  // closes the viewer's page
    };

    static constexpr qreal kMinScale = 1.0;
    static constexpr qreal kMaxScale = 5.0;
    static constexpr qreal kDragOutScale = 1.01;
    static constexpr qreal kKeyZoom = 1.25;
    static constexpr qreal kKeyPan = 48;
    static constexpr const char *kRouteName = "library-image-viewer";

    explicit ImageViewerState(Deps deps, QObject *parent = nullptr);

    QString itemId() const { return m_deps.itemId; }
    bool present() const { return m_item.has_value(); }
    QString title() const { return m_item ? m_item->name() : QString(); }
    QUrl source() const { return m_source; }
    FileActionRunner *runner() const;
    qreal scale() const { return m_scale; }
    qreal offsetX() const { return m_offsetX; }
    qreal offsetY() const { return m_offsetY; }
    bool dragOut() const { return m_scale <= kDragOutScale; }

    // The size of the view and of the picture as shown at scale 1 (fitted into the view).
    Q_INVOKABLE void setGeometry(qreal viewWidth, qreal viewHeight, qreal pictureWidth, qreal pictureHeight);
    // Zooms by a factor keeping the point (x, y) of the view (from its top-left) where it is.
    Q_INVOKABLE void zoomAt(qreal factor, qreal x, qreal y);
    // Zooms about the view's centre.
    Q_INVOKABLE void zoomBy(qreal factor);
    Q_INVOKABLE void panBy(qreal dx, qreal dy);
    Q_INVOKABLE void resetZoom();
    // Keys of the viewer: + and = zoom in, - zooms out, 0 resets, the arrows pan a zoomed picture.
    // True when the key was used.
    Q_INVOKABLE bool handleKey(int key, int modifiers);

    // The action bar's manage actions: each runs on the item, then the viewer closes itself when
    // the item is gone.
    Q_INVOKABLE void rename();
    Q_INVOKABLE void move();
    Q_INVOKABLE void remove();
    Q_INVOKABLE void close();
    QCoro::Task<> afterManage(ItemAction action);

Q_SIGNALS:
    void itemChanged();
    void transformChanged();

private:
    void onStoreChanged();
    void setTransform(qreal scale, qreal x, qreal y);

    Deps m_deps;
    QPointer<LibraryStore> m_store;
    std::optional<LibraryItem> m_item;
    QUrl m_source;
    qreal m_scale = 1;
    qreal m_offsetX = 0;
    qreal m_offsetY = 0;
    qreal m_viewWidth = 0;
    qreal m_viewHeight = 0;
    qreal m_pictureWidth = 0;
    qreal m_pictureHeight = 0;
    bool m_closing = false;
};
