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

// What "copyFile" puts on the clipboard. A file: its URL (text/uri-list and the file managers'
// types). A picture (isImage, and the file reads as one): the picture as a single copied picture
// is offered (a PNG or plain JPEG file's own bytes, else PNG encoded once off the UI thread) and
// its URL under the file managers' types only, so no text form of its path.
QMimeData *fileMimeData(const QString &path, bool isImage);
