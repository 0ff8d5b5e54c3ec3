/*
 * Moves pending requests from the shared LibraryRequests store to one library screen. An image
 * screen takes the rename, add and image action requests; a document screen takes the cloud add
 * and cloud action requests. Each handler tests the screen's kind, copies the request, clears it
 * and then acts, so a change signal caused by the clearing finds nothing left to do.
 */
#include "companion/library_request_relay.h"

#include "data/library_requests.h"
#include "foundation/detached.h"
#include "screens/library/library_screen.h"
#include "widgets/navigator.h"

LibraryRequestRelay::LibraryRequestRelay(LibraryScreenState *screen, LibraryRequests *requests, FrameScheduler *frames)
    : QObject(screen), m_screen(screen), m_requests(requests), m_frames(frames)
{
    if (!requests)
        return;
    // With requests given, the screen must not be null here. The two kinds listen to separate
    // signals, so neither screen takes the other's work.
    if (screen->isImage()) {
        connect(requests, &LibraryRequests::libraryRenameRequestChanged, this,
                &LibraryRequestRelay::checkRenameRequest);
        connect(requests, &LibraryRequests::libraryAddRequestChanged, this, &LibraryRequestRelay::checkAddRequest);
        connect(requests, &LibraryRequests::libraryActionRequestChanged, this,
                &LibraryRequestRelay::checkActionRequest);
    } else {
        connect(requests, &LibraryRequests::cloudAddRequestChanged, this, &LibraryRequestRelay::scheduleCloudAdd);
        connect(requests, &LibraryRequests::cloudActionRequestChanged, this, &LibraryRequestRelay::checkActionRequest);
    }
    if (frames) {
        // Picks up requests stored before this relay existed, whose change signals it missed.
        // Calling all four is fine, since the ones for the other kind return at once.
        frames->afterNextFrame(this, [this] {
            checkActionRequest();
            checkRenameRequest();
            checkAddRequest();
            scheduleCloudAdd();
        });
    }
}

void LibraryRequestRelay::checkRenameRequest()
{
    LibraryRequests *requests = m_requests;
    if (!m_screen || !m_screen->isImage() || !requests || !requests->libraryRenameRequest())
        return;
    const QString id = *requests->libraryRenameRequest();
    requests->setLibraryRenameRequest(std::nullopt);
    if (const auto item = m_screen->item(id)) {
        m_screen->selectGroup(item->groupId());
        m_screen->renameItem(id);
    }
}

void LibraryRequestRelay::checkAddRequest()
{
    LibraryRequests *requests = m_requests;
    if (!m_screen || !m_screen->isImage() || !requests || !requests->libraryAddRequest())
        return;
    const QString id = *requests->libraryAddRequest();
    requests->setLibraryAddRequest(std::nullopt);
    // An id without a matching group leaves the current selection, and the file picking below
    // still starts.
    if (m_screen->group(id))
        m_screen->selectGroup(id);
    m_screen->addFiles();
}

void LibraryRequestRelay::scheduleCloudAdd()
{
    LibraryRequests *requests = m_requests;
    if (!m_screen || m_screen->isImage() || !requests || !requests->cloudAddRequest() || m_cloudAddScheduled
        || !m_frames)
        return;
    // Further changes before the frame are folded into this one callback.
    m_cloudAddScheduled = true;
    m_frames->afterNextFrame(this, [this] {
        // Reset before the work, so a request arriving from here on can be scheduled again.
        m_cloudAddScheduled = false;
        LibraryRequests *r = m_requests;
        // Read again because the request may have been replaced or taken during the wait; the
        // latest id is used.
        if (!m_screen || !r || !r->cloudAddRequest())
            return;
        const QString id = *r->cloudAddRequest();
        r->setCloudAddRequest(std::nullopt);
        if (m_screen->group(id))
            m_screen->selectGroup(id);
        m_screen->addFiles();
    });
    // An idle window may draw nothing by itself, and the callback would then keep waiting.
    m_frames->requestFrame();
}

void LibraryRequestRelay::checkActionRequest()
{
    LibraryRequests *requests = m_requests;
    if (!m_screen || !requests)
        return;
    const bool image = m_screen->isImage();
    const auto &request = image ? requests->libraryActionRequest() : requests->cloudActionRequest();
    if (!request)
        return;
    // Copied because request may refer to the very slot that is cleared next.
    const KeyboardLibRequest taken = *request;
    if (image)
        requests->setLibraryActionRequest(std::nullopt);
    else
        requests->setCloudActionRequest(std::nullopt);
    runRequest(taken);
}

void LibraryRequestRelay::runRequest(const KeyboardLibRequest &request)
{
    const auto item = m_screen->item(request.id);
    if (!item)
        return;
    // Brings the item's own group into view before the action starts on it.
    m_screen->selectGroup(item->groupId());
    switch (request.action) {
    case KeyboardLibAction::rename:
        m_screen->renameItem(request.id);
        break;
    case KeyboardLibAction::move:
        m_screen->moveItem(request.id);
        break;
    case KeyboardLibAction::delete_:
        m_screen->deleteItem(request.id);
        break;
    case KeyboardLibAction::share:
        launchDetached(m_screen->shareItemAsync(*item), QStringLiteral("sharing a library item"));
        break;
    }
}
