#pragma once

#include <QFuture>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QObject;

// What the main window and the local wipe call of the floating quick-pick window. The floating
// window belongs to phone builds: on the desktop it is never allowed and never starts, and these
// calls give their negative answers. The window itself (its states, panel and channels) is built
// apart from the desktop program, in the rest of this folder.

// Whether the floating window may be shown: always false here, without asking anything.
QCoro::Task<bool> hasOverlayPermission();

// Starts the floating window for the Phrases tab (its state object, unused here). One start at a
// time: a call while a start runs shares that start's result. Yields whether it started: the
// permission test's answer, so false here. A failure is logged and yields false.
QCoro::Task<bool> startOverlay(QObject *phrasesTab);

// Lets the floating window drop what it shows after a local data wipe: nothing to do here (a
// running floating window learns of a wipe from the native side).
QCoro::Task<> refreshOverlayAfterLocalWipe();

// Runs starts one at a time. While a start runs, every further call gets that start's result and
// runs nothing; once it ended (either way) the next call starts afresh. A start that throws is
// logged as "[VelmoraOverlay] start failed: " followed by the failure's type name (never its
// message) and yields false; nothing reaches the caller as an error.
class OverlayStartSerializer {
public:
    using Action = std::function<QCoro::Task<bool>()>;

    QCoro::Task<bool> run(Action action);
    bool pending() const { return m_pending != nullptr; }

    // The start running now: its result, shared by every caller.
    struct Pending;

private:
    std::shared_ptr<Pending> m_pending;
};
