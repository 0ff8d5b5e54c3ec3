/*
 * Makes sure the QML engine has the kit's icon provider before handing out the palette singleton.
 */
#include "palette.h"

#include "kit_icon_provider.h"

#include <QQmlEngine>

Pal *Pal::create(QQmlEngine *qml, QJSEngine *js)
{
    Q_UNUSED(js);
    if (qml && !qml->imageProvider(QLatin1String(KitIconProvider::kId)))
        qml->addImageProvider(QLatin1String(KitIconProvider::kId), new KitIconProvider);
    return new Pal;
}
