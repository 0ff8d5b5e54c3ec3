#pragma once

#include <QString>

// The window flag sent with "updateFlag", by its name: `focusPointer` while the panel shows a
// search field (it takes the keyboard), `defaultFlag` while collapsed or showing the clipboard
// history.
enum class OverlayFlag { defaultFlag, focusPointer };

inline QString overlayFlagName(OverlayFlag flag)
{
    return flag == OverlayFlag::focusPointer ? QStringLiteral("focusPointer") : QStringLiteral("defaultFlag");
}

// "OverlayFlag." followed by the name.
inline QString toString(OverlayFlag flag) { return QStringLiteral("OverlayFlag.") + overlayFlagName(flag); }
