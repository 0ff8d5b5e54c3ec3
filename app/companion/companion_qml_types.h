/*
 * Gives QML the names of two page-state classes through foreign gadgets, so that pages can use
 * them as typed properties while creating one from QML is refused with the given reason.
 */
#pragma once

// The companion pages' states, declared to their QML module (QuipstowCompanion).

#include "companion/keyboard_cloud_screen.h"
#include "companion/setup_guide_screen.h"

#include <QQmlEngine>

struct KeyboardCloudScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(KeyboardCloudScreenState)
    QML_NAMED_ELEMENT(KeyboardCloudScreenState)
    QML_UNCREATABLE("made by the keyboard's hand-over")
};

struct SetupGuideScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(SetupGuideScreenState)
    QML_NAMED_ELEMENT(SetupGuideScreenState)
    QML_UNCREATABLE("made by the page that opens the guide")
};
