#pragma once

#include <QObject>
#include <QPointer>

class FrameScheduler;
class LibraryRequests;
class LibraryScreenState;
struct KeyboardLibRequest;

// Hands the companion keyboard's requests to one library screen: rename an image-library item,
// add files to a group (the image library at once, the document library after the next frame),
// and the item actions (rename, move, delete, share). Each request is taken (cleared) before it
// runs; one that names an item or group that is gone does nothing. The relay looks once after the
// screen's first frame, then whenever a request changes.
//
// Phone builds only: the desktop never receives these requests.
class LibraryRequestRelay : public QObject {
    Q_OBJECT
public:
    LibraryRequestRelay(LibraryScreenState *screen, LibraryRequests *requests, FrameScheduler *frames);

    void checkRenameRequest();
    void checkAddRequest();
    void scheduleCloudAdd();
    void checkActionRequest();

private:
    void runRequest(const KeyboardLibRequest &request);

    QPointer<LibraryScreenState> m_screen;
    QPointer<LibraryRequests> m_requests;
    FrameScheduler *m_frames;
    bool m_cloudAddScheduled = false;
};
