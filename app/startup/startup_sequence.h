#pragma once

#include "startup/app_parts.h"

#include <qcoro/qcorotask.h>

// The start-up sequence over the wired parts, in its order: an interrupted wipe finished, the
// build's facts, the language, the window, then the hot key, clipboard capture, the stores and both
// libraries (started together, each failure asked about in that order), the sync engine, and the
// frame. A file that cannot be read or saved shows the error page and waits for the user; start-up
// ends when the user quits there.
QCoro::Task<> startApp(AppParts *app);
