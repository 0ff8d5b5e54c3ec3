#pragma once

#include <QObject>
#include <QPointer>

class FrameScheduler;
class LibraryRequests;
class MainShellState;

// Brings the tab of a companion keyboard's library request to the front: an image-library request
// shows Images at once, a document-library request shows Cloud Space after the next frame (one
// pending before the relay existed included); either pops every page after the next frame. A
// burst of document-library requests while one is handled is ignored; the library screen takes
// the request itself (LibraryRequestRelay).
//
// Phone builds only: the desktop never receives these requests.
class ShellRequestRelay : public QObject {
    Q_OBJECT
public:
    ShellRequestRelay(MainShellState *shell, LibraryRequests *requests, FrameScheduler *frames);

    bool handlingCloudRequest() const { return m_handlingCloudRequest; }

private:
    void onImageRequest();
    void onCloudRequest();

    QPointer<MainShellState> m_shell;
    QPointer<LibraryRequests> m_requests;
    FrameScheduler *m_frames;
    bool m_handlingCloudRequest = false;
};
