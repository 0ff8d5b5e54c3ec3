#pragma once

#include "e2e/object_names.h"
#include "support/app_driver.h"

// Agrees in the agreement dialog with the real pointer and waits until the dialog has gone: while
// it fades out its dimmed backdrop still takes the clicks meant for the page below.
inline bool agreementAccepted(AppDriver &app)
{
    return app.waitVisible(ui::agreementAgree) && app.pointerClick(ui::agreementAgree)
           && app.waitUntil([&] { return !app.visible(ui::agreementAgree); });
}

// The way in for a new user: the guest entry, the agreement, then the tabs.
inline bool enteredAsGuest(AppDriver &app)
{
    return app.pointerClick(ui::continueAsGuest) && agreementAccepted(app)
           && app.waitVisible(ui::desktopNavigation);
}
