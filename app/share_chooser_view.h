#pragma once

class FileActions;
class QObject;
class QQmlEngine;
class QQuickItem;
class ServiceRegistry;

// Puts our own share chooser into the main window when the registry holds no share sheet yet:
// registers it as the ShareSheet service (staging through fileActions) and creates its popup under
// parentItem (the window's content item). Returns the popup's root object, or nullptr when a share
// sheet was registered already or the popup could not be created.
QObject *installShareChooser(ServiceRegistry &registry, FileActions *fileActions, QQmlEngine *engine,
                             QQuickItem *parentItem);
