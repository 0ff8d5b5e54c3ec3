#pragma once

#include <QString>

#include <functional>

class BinaryMessenger;
class MainHostWindow;
class QMimeData;

// The source of the file drags the App starts with "startDrag". One drag runs at a time; onEnd
// is armed while it runs and taken when it ends.
class HostFileDragSource {
public:
    std::function<void(bool dropped)> onEnd;
    bool dragging() const { return static_cast<bool>(onEnd); }
    // Takes the armed callback and calls it once.
    void end(bool dropped);
};

// The channel "quipnest/clipboard": the send folder, "copy", "copyFile", "reveal" and
// "startDrag" (the host calls "dragEnded" back when a drag is over).
void installClipboardChannel(MainHostWindow *window, BinaryMessenger *messenger);

// The send folder: <user cache folder>/VelmoraSend. Empty when no cache folder can be named.
QString sendDirectoryPath();

// What "copy" puts on the clipboard: the text (when not empty), the first picture as image
// data, every picture as a file URL and an HTML part with the text and all the pictures.
// Paths that do not load as pictures are left out. Never null.
QMimeData *phraseMimeData(const QString &text, const QStringList &imagePaths);

// What "copyFile" puts on the clipboard: the file URL and, for a picture, its bytes
// (PNG and JPEG as they are, other formats re-encoded as PNG). No text of its own.
QMimeData *fileMimeData(const QString &path, bool isImage);
