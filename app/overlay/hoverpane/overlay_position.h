#pragma once

#include "embedder/value.h"
#include "foundation/app_error.h"

#include <QString>

// A reply of the native side whose value has another type than the call expects (AppError,
// format).
class OverlayReplyTypeError : public AppError {
public:
    explicit OverlayReplyTypeError(const QString &detail) : AppError(Kind::format, detail) {}
};

// The top-left corner of the floating window on the screen, in logical pixels.
struct OverlayPosition {
    double x = 0;
    double y = 0;

    // "x" and "y" of a map; a missing map or key gives 0. A present value that is not a double,
    // or a reply that is neither null nor a map, throws OverlayReplyTypeError.
    static OverlayPosition fromMap(const Value &map);
    // {"x", "y"}, each truncated toward zero to an integer.
    Value toMap() const;
    // "OverlayPosition{x=<x>, y=<y>}".
    QString toString() const;

    bool operator==(const OverlayPosition &) const = default;
};
