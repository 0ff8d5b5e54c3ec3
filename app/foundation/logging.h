#pragma once

#include <QLoggingCategory>

// The program's logging categories. A failure nobody asked for (a background task, a sweep, a
// save that follows a tap) is logged under the category of the part it happened in; a failure the
// user caused is shown to the user instead. QT_LOGGING_RULES="quipstow.*.debug=true" shows more.
Q_DECLARE_LOGGING_CATEGORY(lcStorage)   // "quipstow.storage": stored documents and files
Q_DECLARE_LOGGING_CATEGORY(lcStartup)   // "quipstow.startup": the start-up sequence
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)  // "quipstow.platform": clipboard, hot key, window, files
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)   // "quipstow.network": the service and the update check
Q_DECLARE_LOGGING_CATEGORY(lcScreens)   // "quipstow.screens": the screens' flows
Q_DECLARE_LOGGING_CATEGORY(lcTasks)     // "quipstow.tasks": work started without anyone waiting
Q_DECLARE_LOGGING_CATEGORY(lcSync)      // "quipstow.sync": the sync engine and the local wipe
Q_DECLARE_LOGGING_CATEGORY(lcOverlay)   // "quipstow.overlay": the floating window (phone builds)

#include <exception>

// The run-time type of a failure, readable ("std::runtime_error"), for log lines that name the
// kind of a failure without its message.
QString exceptionTypeName(const std::exception &e);
