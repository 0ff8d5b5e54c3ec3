#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

// The kit's monochrome icons (qml-assets/icons/<name>.svg) for "image://icons/<name>". A qrc or file
// URL would make Qt Quick list every installed picture format (each format plugin loaded, with the
// codec libraries behind it) the first time any picture file is loaded; through this provider an
// icon is read by the SVG reader alone and decodes to the same pixels as before.
class KitIconProvider : public QQuickImageProvider {
public:
    static constexpr auto kId = "icons";

    KitIconProvider();
    // `size` gets the icon's own size; `requestedSize` (the item's sourceSize in device pixels) is
    // the size drawn, a missing side following the icon's shape. A name that is not an icon of the
    // kit gives a null image.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The size an SVG of `original` size is drawn at for `requested`.
    static QSize drawnSize(QSize original, QSize requested);
};
