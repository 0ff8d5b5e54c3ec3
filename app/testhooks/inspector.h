#pragma once

class DesktopHotkey;
class Dialogs;
class Navigator;
class QQuickWindow;

// What the inspector reaches besides the window (each may be null).
struct InspectorTargets {
    Navigator *navigator = nullptr;
    Dialogs *dialogs = nullptr;
    DesktopHotkey *hotkey = nullptr;
};

// Test builds only: when QUIPSTOW_INSPECTOR names a socket path, listens there for one-line JSON
// commands that find items by objectName, read their properties, click, type and grab the window.
void startInspectorIfAsked(QQuickWindow *window, InspectorTargets targets);
