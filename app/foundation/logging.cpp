/*
 * Defines the logging categories and turns an exception into a readable type name. Each category
 * starts at QtInfoMsg, so debug lines stay silent until a logging rule enables them.
 */
#include "foundation/logging.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

Q_LOGGING_CATEGORY(lcStorage, "quipstow.storage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStartup, "quipstow.startup", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "quipstow.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNetwork, "quipstow.network", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScreens, "quipstow.screens", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTasks, "quipstow.tasks", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "quipstow.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOverlay, "quipstow.overlay", QtInfoMsg)

QString exceptionTypeName(const std::exception &e)
{
    int status = 0;
    // The demangler returns a malloc'ed buffer, hence std::free below, which accepts null.
    // "St13runtime_error" becomes "std::runtime_error"; on failure the mangled name is used.
    char *demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : typeid(e).name());
    std::free(demangled);
    return name;
}
