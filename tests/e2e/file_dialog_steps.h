#pragma once

#include "e2e/object_names.h"
#include "support/app_driver.h"

// The program's own file dialog (no portal under the tests' displays), driven through the
// inspector: waits for its window and points the inspector at it once its list has the keyboard.
inline bool fileDialogShown(AppDriver &app)
{
    if (!app.waitUntil([&] { return app.send({{"cmd", "window"}, {"window", ui::filePickerWindow}}).value("ok").toBool(); }))
        return false;
    app.setTargetWindow(ui::filePickerWindow);
    return app.waitUntil([&] { return app.get(ui::fileDialogList, "activeFocus").toBool(); });
}

// Waits until the dialog's window is gone and points the inspector back at the main window.
inline bool fileDialogClosed(AppDriver &app)
{
    app.setTargetWindow({});
    return app.waitUntil([&] { return !app.send({{"cmd", "window"}, {"window", ui::filePickerWindow}}).value("ok").toBool(); });
}
