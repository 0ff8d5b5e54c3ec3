#pragma once

class QObject;
class QQmlEngine;
class QQuickItem;
class ServiceRegistry;
struct HostContext;

// Start-up: FileActions talks to the host through the App's messenger, and our share chooser
// goes into the window when the host registered no share sheet.
void setUpFileSending(const HostContext &host, QQmlEngine *engine);

// Puts our own share chooser into the main window when the registry holds no share sheet yet:
// registers it as the ShareSheet service and creates its popup under parentItem (the window's
// content item). Returns the popup's root object, or nullptr when a share sheet was registered
// already or the popup could not be created.
QObject *installShareChooser(ServiceRegistry &registry, QQmlEngine *engine, QQuickItem *parentItem);
