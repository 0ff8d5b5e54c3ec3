#pragma once

#include "embedder/value.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class BinaryMessenger;

// The maker's phone clipboard plug-in on the channel "clipwren". Only the floating window calls
// it, and the desktop host has no side for it: every call fails with MissingPluginException.
class Clipwren {
public:
    // Sends one call on the channel "clipwren" (standard encoding) and yields the reply.
    using Call = std::function<QCoro::Task<Value>(QString method, Value arguments)>;
    // Calls over the App's messenger.
    static Call over(BinaryMessenger *messenger);

    // The reply; null counts as false. Failures pass to the caller.
    static QCoro::Task<bool> trackTouch(Call call);
    // The status bar's height in physical pixels; null counts as 0.
    static QCoro::Task<int> statusBarHeight(Call call);
    // Opens the editor on a phrase id, "cloud:view" or "__free_scripts__".
    static QCoro::Task<> openEditor(Call call, QString target);
    // True when done; false when the platform answers "clip_superseded"; other failures pass on.
    static QCoro::Task<bool> copyFile(Call call, QString path, QString name);
    static QCoro::Task<> openApp(Call call, bool manageGroups = false);
    // A phrase group id (may be empty), or "img:"/"doc:" followed by a library group id.
    static QCoro::Task<> openAdd(Call call, QString target);
};
