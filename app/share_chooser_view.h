#pragma once

class FileActions;
class QQmlEngine;
class QQuickItem;
class ServiceRegistry;

// Puts our own share chooser into the main window when the registry holds no share sheet yet:
// registers it as the ShareSheet service (staging through fileActions); its popup is made under
// parentItem (the window's content item) the first time it opens, so that start-up does not pay
// for it. Returns false when a share sheet was registered already.
bool installShareChooser(ServiceRegistry &registry, FileActions *fileActions, QQmlEngine *engine,
                         QQuickItem *parentItem);
