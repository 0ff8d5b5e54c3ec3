/*
 * Converts a window position between two doubles and the map exchanged with the native side. The
 * directions differ: reading takes doubles, writing sends whole numbers, so a fraction is lost on
 * the way out.
 */
#include "overlay/hoverpane/overlay_position.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
double coordinate(const Value &map, const char *key)
{
    const Value v = map[key];
    if (v.isNull())
        return 0;
    if (!v.isDouble())
        throw OverlayReplyTypeError(QStringLiteral("\"%1\" of the overlay position is not a double").arg(key));
    return v.toDouble();
}

qint64 truncated(double v)
{
    // Handled before the clamp, which would hand NaN through to the cast.
    if (std::isnan(v))
        return 0;
    constexpr double kMax = 9.2e18;  // within the 64-bit range
    // The cast is undefined outside the 64-bit range, so the value is limited first; -3.7 becomes
    // -3, and an infinity becomes the limit of its sign.
    return static_cast<qint64>(std::trunc(std::clamp(v, -kMax, kMax)));
}
}  // namespace

OverlayPosition OverlayPosition::fromMap(const Value &map)
{
    if (map.isNull())
        return {};
    if (!map.isMap())
        throw OverlayReplyTypeError(QStringLiteral("the overlay position is not a map"));
    return {coordinate(map, "x"), coordinate(map, "y")};
}

Value OverlayPosition::toMap() const
{
    return Value(Value::Map{{Value("x"), Value(static_cast<long long>(truncated(x)))},
                            {Value("y"), Value(static_cast<long long>(truncated(y)))}});
}

QString OverlayPosition::toString() const { return QStringLiteral("OverlayPosition{x=%1, y=%2}").arg(x).arg(y); }
