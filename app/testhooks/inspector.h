#pragma once

class QQuickWindow;

// Test builds only: when QUIPSTOW_INSPECTOR names a socket path, listens there for one-line JSON
// commands that find items by objectName, read their properties, click, type and grab the window.
void startInspectorIfAsked(QQuickWindow *window);
