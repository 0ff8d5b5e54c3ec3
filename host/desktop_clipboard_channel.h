#pragma once

class BinaryMessenger;
class MainHostWindow;
class QMimeData;

// The channel "quipnest/desktop_clipboard": "start" begins watching the CLIPBOARD selection
// (a 50 ms tick), "drain" hands over the texts seen since the last drain, oldest first. The tick
// runs only while a change of the clipboard has not been looked at, so an idle watcher never
// wakes the program. When a text is captured while none was waiting, the host calls "pending"
// on the same channel so that the App drains it.
void installDesktopClipboardChannel(MainHostWindow *window, BinaryMessenger *messenger);

// One tick of the watcher: when the clipboard changed since the last tick, records its text.
void desktopClipboardTick(MainHostWindow *window);

// Whether an offer is marked as a secret by a password manager (never recorded).
bool isSecretOffer(const QMimeData &mime);
