#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// One display in logical points; the visible area leaves out panels and docks where known.
struct DisplayInfo {
    QString id;
    QString name;
    QSizeF size;
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;
    double scaleFactor = 1.0;
};

class Displays {
public:
    virtual ~Displays() = default;
    virtual QCoro::Task<QList<DisplayInfo>> allDisplays() = 0;
};
