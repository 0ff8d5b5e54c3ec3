#include "kit_icon_provider.h"

#include <QFile>
#include <QImageReader>

#include <cmath>

namespace {

// Icon names are lower-case words joined by hyphens: nothing that could leave the icons' folder.
bool isIconName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    }
    return true;
}

}  // namespace

KitIconProvider::KitIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QSize KitIconProvider::drawnSize(QSize original, QSize requested)
{
    const bool width = requested.width() > 0;
    const bool height = requested.height() > 0;
    if (original.isEmpty())
        return {};
    if (width && height)
        return requested;
    if (!width && !height)
        return original;
    const double ratio =
        width ? double(requested.width()) / original.width() : double(requested.height()) / original.height();
    return QSize(int(std::lround(original.width() * ratio)), int(std::lround(original.height() * ratio)));
}

QImage KitIconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QString path = QStringLiteral(":/qt/qml/Quipstow/qml-assets/icons/") + id + QStringLiteral(".svg");
    // A missing file would have the reader try every format's suffix in turn.
    if (!isIconName(id) || !QFile::exists(path))
        return {};
    // The file's suffix picks the SVG reader; no other format is looked at.
    QImageReader reader(path);
    const QSize original = reader.size();
    if (size)
        *size = original;
    const QSize drawn = drawnSize(original, requestedSize);
    if (drawn.isValid())
        reader.setScaledSize(drawn);
    return reader.read();
}
