#pragma once

#include "embedder/binary_messenger.h"
#include "embedder/host_context.h"
#include "embedder/service_registry.h"

#include <QQuickWindow>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DesktopHotkeyController;
class HostFileDragSource;
class RepeatingTimer;
class TimerFactory;

// The program's one window. At wake-up it registers the platform services, sets up the three host
// channels and then starts the App inside itself. Maximising or going full screen is turned into
// the column layout (zoom); closing the window ends the program.
class MainHostWindow : public QQuickWindow {
    Q_OBJECT
public:
    using AppEntry = std::function<void(const HostContext &)>;

    explicit MainHostWindow(QWindow *parent = nullptr);
    ~MainHostWindow() override;

    // Sets the window up: keeps its frame, registers the platform services, creates the hot-key
    // controller and the channels "quipnest/desktop_clipboard" and "quipnest/clipboard", and
    // then starts the App (by default appMain). Nothing is watched or registered yet.
    void wakeUp(AppEntry startApp);
    void wakeUp();

    // Toggles the column layout: at most 800 wide, centred in the screen's available area, at its
    // full height. A second zoom returns to the frame the window had before the first.
    void zoom();
    void toggleFullScreen() { zoom(); }

    // Restores the window if minimised, raises it and asks the window manager to activate it.
    // timestamp: the X time of the user action that asked for it (0: now).
    void bringToFront(uint32_t timestamp = 0);

    BinaryMessenger *hostMessenger() const { return m_messengers.host; }
    BinaryMessenger *appMessenger() const { return m_messengers.app; }
    ServiceRegistry &services() { return m_services; }

    // Timers of the clipboard watcher; tests hand in fake ones. Set before the first "start".
    void setTimerFactory(std::shared_ptr<TimerFactory> timers);
    TimerFactory &timerFactory() const { return *m_timers; }

    // Our own change count of the CLIPBOARD selection (X11 keeps none): moved on by every owner
    // change, our own writes included. The PRIMARY selection is never counted.
    qint64 pasteboardChangeCount() const { return m_pasteboardChangeCount; }

    // While on, a close request becomes closeRequested() and the window stays open.
    void setPreventClose(bool prevent) { m_preventClose = prevent; }
    bool preventClose() const { return m_preventClose; }
    // Closes the window for good, whatever prevent-close says.
    void destroyWindow();

    // Whether the left mouse button is held in the window right now (a drag may begin).
    bool leftButtonDown() const;

    // The watcher's state ("quipnest/desktop_clipboard").
    std::unique_ptr<RepeatingTimer> clipboardTimer;
    QStringList clipboardChanges;
    qint64 clipboardCount = 0;
    // The frame to return to at the next zoom.
    std::optional<QRect> zoomRestoreFrame;
    // Created at wake-up.
    std::unique_ptr<DesktopHotkeyController> globalHotkey;
    // The source object of every file drag.
    const std::unique_ptr<HostFileDragSource> dragSource;

Q_SIGNALS:
    // A close request arrived while prevent-close is on.
    void closeRequested();
    // The pasteboard change count moved on.
    void pasteboardChanged();

protected:
    bool event(QEvent *event) override;

private:
    void onWindowStateChanged(Qt::WindowStates states);
    void zoomWhenSettled();

    BinaryMessenger::Pair m_messengers{};
    ServiceRegistry m_services;
    std::shared_ptr<TimerFactory> m_timers;
    qint64 m_pasteboardChangeCount = 0;
    bool m_preventClose = false;
    bool m_destroying = false;
    bool m_leftButtonDown = false;
    bool m_inZoom = false;
    bool m_zoomScheduled = false;
    int m_zoomChecks = 0;
    QRect m_lastSeenFrame;
};
