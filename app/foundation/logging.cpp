#include "foundation/logging.h"

Q_LOGGING_CATEGORY(lcStorage, "quipstow.storage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStartup, "quipstow.startup", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "quipstow.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNetwork, "quipstow.network", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScreens, "quipstow.screens", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTasks, "quipstow.tasks", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "quipstow.sync", QtInfoMsg)
