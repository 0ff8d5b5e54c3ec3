#pragma once

#include <QQuickPaintedItem>
#include <qqmlintegration.h>

// The four-colour Google "G" mark, drawn from its 48-unit design at the item's size.
class GoogleGLogo : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit GoogleGLogo(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
};
