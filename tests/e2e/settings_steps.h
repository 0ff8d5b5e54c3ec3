#pragma once

#include "e2e/object_names.h"
#include "support/app_driver.h"

// Opens "More settings" from the Settings tab with the real pointer. A click that lands while the
// tab is still being made opens nothing: it is given again until the page is on the stack.
inline bool moreSettingsOpened(AppDriver &app)
{
    // The entry may be made below the fold, out of sight until the focus scrolls to it.
    if (!app.pointerClick(ui::nav(4)) || !app.waitUntil([&] { return app.made(ui::moreSettingsEntry); }))
        return false;
    return app.waitUntil(
        [&] {
            // Focused first: a taller account card pushes the row below the fold, and the focus
            // scrolls it into view.
            if (!app.visible(ui::moreSettingsPage) && app.send({{"cmd", "route"}}).value("depth").toInt() == 0
                && app.send({{"cmd", "focus"}, {"name", ui::moreSettingsEntry}}).value("ok").toBool())
                app.pointerClick(ui::moreSettingsEntry);
            return app.visible(ui::moreSettingsPage);
        },
        30000);
}
