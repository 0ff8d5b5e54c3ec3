#pragma once

#include <QFuture>
#include <QSize>
#include <QString>

#include <optional>

// Details of a video attachment for its tile. This build reads none: every lookup yields nothing,
// and the tile shows its plain video form.
struct VideoInfo {
    qint64 durationMs = 0;
    QSize size;

    // One pending lookup per path for the life of the process.
    static QFuture<std::optional<VideoInfo>> load(const QString &path);
};
