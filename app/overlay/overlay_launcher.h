#pragma once

#include <qcoro/qcorotask.h>

class QObject;

// The floating quick-pick window belongs to phone builds. On the desktop it is never allowed and
// never starts; these calls give their negative answers.

// Whether the floating window may be shown: always false here.
QCoro::Task<bool> hasOverlayPermission();

// Starts the floating window for the Phrases tab (its state object); one start at a time.
// Yields whether it started: false here. A failure is logged and yields false.
QCoro::Task<bool> startOverlay(QObject *phrasesTab);

// Lets the floating window drop what it shows after a local data wipe: nothing to do here.
QCoro::Task<> refreshOverlayAfterLocalWipe();
