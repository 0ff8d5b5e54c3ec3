/*
 * Answers a lookup with a finished future that holds no value, and keeps that future by path so a
 * repeated lookup gets it again.
 */
#include "platform/video_info.h"

#include <QHash>

namespace {
std::optional<VideoInfo> read(const QString &) { return std::nullopt; }
}  // namespace

QFuture<std::optional<VideoInfo>> VideoInfo::load(const QString &path)
{
    static QHash<QString, QFuture<std::optional<VideoInfo>>> cache;
    const auto it = cache.constFind(path);
    if (it != cache.constEnd())
        return *it;
    auto future = QtFuture::makeReadyFuture(read(path));
    cache.insert(path, future);
    return future;
}
