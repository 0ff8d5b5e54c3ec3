#include "testhooks/inspector.h"

void startInspectorIfAsked(QQuickWindow *) {}
