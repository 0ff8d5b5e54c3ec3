#pragma once

#include "embedder/value.h"

// A map whose keys are all strings (what the host channels take as arguments).
inline bool isTextKeyedMap(const Value &v)
{
    if (!v.isMap())
        return false;
    for (const auto &[key, value] : v.toMap()) {
        if (!key.isString())
            return false;
    }
    return true;
}

// True only for the value true itself.
inline bool isExactlyTrue(const Value &v) { return v.isBool() && v.toBool(); }
