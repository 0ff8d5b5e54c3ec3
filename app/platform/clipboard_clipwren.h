#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class BinaryMessenger;

// The maker's phone clipboard plug-in on the channel "clipwren". Only the floating window calls
// it, and the desktop host has no side for it: every call fails with MissingPluginException.
class Clipwren {
public:
    // The reply; null counts as false. Failures pass to the caller.
    static QCoro::Task<bool> trackTouch(BinaryMessenger *messenger);
    // The status bar's height in physical pixels; null counts as 0.
    static QCoro::Task<int> statusBarHeight(BinaryMessenger *messenger);
    // Opens the editor on a phrase id, "cloud:view" or "__free_scripts__".
    static QCoro::Task<> openEditor(BinaryMessenger *messenger, QString target);
    // True when done; false when the platform answers "clip_superseded"; other failures pass on.
    static QCoro::Task<bool> copyFile(BinaryMessenger *messenger, QString path, QString name);
    static QCoro::Task<> openApp(BinaryMessenger *messenger, bool manageGroups = false);
    // A phrase group id (may be empty), or "img:"/"doc:" followed by a library group id.
    static QCoro::Task<> openAdd(BinaryMessenger *messenger, QString target);
};
