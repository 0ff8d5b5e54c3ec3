#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

struct ShareRequest {
    QString text;       // may be empty
    QStringList files;  // absolute paths, shown under their file names
    QString subject;
    std::optional<QRectF> anchor;  // window coordinates of the element that asked
};

enum class ShareResultStatus { success, dismissed, unavailable };

// The system share sheet (on Linux our own small chooser).
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual QCoro::Task<ShareResultStatus> share(ShareRequest request) = 0;
};
