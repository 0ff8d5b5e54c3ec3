#pragma once

#include "startup/app_parts.h"

// How the App's parts are put together: the seams and the platform logic the program starts with,
// the root view, and the frame's states with everything they use. The start-up sequence
// (startup/startup_sequence.h) makes the stores and services in between.

// The first step of the App: the style, the QML engine, the screens' seams (navigator, frames,
// life cycle, dialogs, toasts, prompt navigation) and the platform logic (file actions, hot key,
// clipboard history). Nothing is read from disk yet. The parts live until the process ends.
AppParts *wireApp(const HostContext &context);

// The root view (Root.qml), made when the first thing is shown: the error page or the frame. Null
// when it cannot be loaded.
QQuickItem *ensureRoot(AppParts &app);

// Shows a new frame over the parts: the views are made anew for it, the old frame's states go with
// their views.
void showFrame(AppParts &app);
