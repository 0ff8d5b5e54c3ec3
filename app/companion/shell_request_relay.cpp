/*
 * Brings a shell tab forward when a library request changes. Six change signals feed two handlers,
 * and both re-read the pending requests instead of trusting the signal, so a signal for a cleared
 * request does nothing. The document handler also runs once at construction and, given a
 * scheduler, switches its tab a frame later.
 */
#include "companion/shell_request_relay.h"

#include "data/library_requests.h"
#include "screens/shell/main_shell.h"
#include "widgets/navigator.h"

ShellRequestRelay::ShellRequestRelay(MainShellState *shell, LibraryRequests *requests, FrameScheduler *frames)
    : QObject(shell), m_shell(shell), m_requests(requests), m_frames(frames)
{
    if (!requests)
        return;
    connect(requests, &LibraryRequests::libraryRenameRequestChanged, this, &ShellRequestRelay::onImageRequest);
    connect(requests, &LibraryRequests::libraryAddRequestChanged, this, &ShellRequestRelay::onImageRequest);
    connect(requests, &LibraryRequests::libraryActionRequestChanged, this, &ShellRequestRelay::onImageRequest);
    connect(requests, &LibraryRequests::cloudOpenRequestChanged, this, &ShellRequestRelay::onCloudRequest);
    connect(requests, &LibraryRequests::cloudAddRequestChanged, this, &ShellRequestRelay::onCloudRequest);
    connect(requests, &LibraryRequests::cloudActionRequestChanged, this, &ShellRequestRelay::onCloudRequest);
    // A document-library request made before the shell existed is honoured.
    onCloudRequest();
}

void ShellRequestRelay::onImageRequest()
{
    if (!m_shell || !m_requests)
        return;
    if (!m_requests->libraryRenameRequest() && !m_requests->libraryAddRequest() && !m_requests->libraryActionRequest())
        return;
    m_shell->selectTab(1);
    m_shell->revealRootForExternalEntry();
}

void ShellRequestRelay::onCloudRequest()
{
    if (m_handlingCloudRequest || !m_shell || !m_requests)
        return;
    if (!m_requests->cloudOpenRequest() && !m_requests->cloudAddRequest() && !m_requests->cloudActionRequest())
        return;
    // Raised before the open request is cleared, because clearing it can signal a change and
    // re-enter this handler while an add or action request is still pending.
    m_handlingCloudRequest = true;
    m_requests->setCloudOpenRequest(false);
    m_shell->revealRootForExternalEntry();
    if (!m_frames) {
        m_handlingCloudRequest = false;
        m_shell->selectTab(2);
        return;
    }
    m_frames->afterNextFrame(this, [this] {
        m_handlingCloudRequest = false;
        // A frame has passed since the check at the top, so the shell is tested again.
        if (m_shell)
            m_shell->selectTab(2);
    });
    m_frames->requestFrame();
}
