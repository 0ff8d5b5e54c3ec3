#include "host/main_host_window.h"

#include "app_main.h"
#include "embedder/timers.h"
#include "host/clipboard_channel.h"
#include "host/desktop_clipboard_channel.h"
#include "host/desktop_hotkey_controller.h"
#include "host/plugins.h"
#include "host/x11_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

namespace {
// How often, and how many times at most, the window is checked after a maximise was undone.
constexpr int kZoomCheckMs = 40;
constexpr int kZoomMaxChecks = 50;
}  // namespace

MainHostWindow::MainHostWindow(QWindow *parent)
    : QQuickWindow(parent), dragSource(std::make_unique<HostFileDragSource>()), m_timers(TimerFactory::system())
{
    setObjectName(QStringLiteral("main-window"));
    resize(420, 820);
    // X11 keeps no change count of its own: count every new owner of the CLIPBOARD selection.
    // Qt learns of other programs' copies from the X server's selection events (XFixes), so the
    // count moves without anything polling.
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard)
            return;
        ++m_pasteboardChangeCount;
        Q_EMIT pasteboardChanged();
    });
    connect(this, &QWindow::windowStateChanged, this, &MainHostWindow::onWindowStateChanged);
}

MainHostWindow::~MainHostWindow()
{
    // The hot key is released before the window goes away.
    globalHotkey.reset();
    clipboardTimer.reset();
}

void MainHostWindow::setTimerFactory(std::shared_ptr<TimerFactory> timers)
{
    if (timers)
        m_timers = std::move(timers);
}

void MainHostWindow::wakeUp() { wakeUp(appMain); }

void MainHostWindow::wakeUp(AppEntry startApp)
{
    // The App runs in this process, on this thread: everything it may call on starting (channels,
    // services) is in place before it is started, at the end.
    m_messengers = BinaryMessenger::createPair(this);
    const QRect frame = geometry();
    setGeometry(frame);

    registerGeneratedPlugins(m_services, this);
    globalHotkey = std::make_unique<DesktopHotkeyController>(this, m_messengers.host);
    installDesktopClipboardChannel(this, m_messengers.host);
    installClipboardChannel(this, m_messengers.host);
    // Full screen is never entered: onWindowStateChanged turns it into the zoom.

    if (startApp) {
        HostContext context;
        context.window = this;
        context.messenger = m_messengers.app;
        context.services = &m_services;
        context.arguments = QGuiApplication::arguments();
        startApp(context);
    }
}

void MainHostWindow::zoom()
{
    // The server's own view of the window: Qt's may still lag behind the window manager's last
    // change (it just put the window back from maximised).
    const std::optional<X11WindowFrame> x11 = x11WindowFrame(this);
    const QRect current = x11 ? x11->inner : geometry();
    const QMargins margins = x11 ? x11->extents : frameMargins();
    QRect target;
    if (!zoomRestoreFrame) {
        QScreen *s = screen();
        if (!s)
            s = QGuiApplication::primaryScreen();
        if (!s)
            return;
        const QRect visible = s->availableGeometry();
        zoomRestoreFrame = current;
        const int width = std::min(visible.width(), 800);
        // The column is laid out for the outer frame; the window's geometry is its inside.
        const QRect outer(visible.center().x() + 1 - width / 2, visible.top(), width, visible.height());
        target = outer.marginsRemoved(margins);
    } else {
        target = *zoomRestoreFrame;
        zoomRestoreFrame.reset();
    }
    setGeometry(target);
}

void MainHostWindow::onWindowStateChanged(Qt::WindowStates states)
{
    if (m_inZoom || !(states & (Qt::WindowMaximized | Qt::WindowFullScreen)) || (states & Qt::WindowMinimized))
        return;
    // The window manager maximised the window or made it full screen: undo that and zoom instead.
    m_inZoom = true;
    setWindowStates(Qt::WindowNoState);
    m_inZoom = false;
    // Reports that echo this same maximise meanwhile are dropped.
    if (m_zoomScheduled)
        return;
    m_zoomScheduled = true;
    m_zoomChecks = 0;
    m_lastSeenFrame = QRect();
    QTimer::singleShot(kZoomCheckMs, this, &MainHostWindow::zoomWhenSettled);
}

// The zoom is laid out once the window manager has put the window back to its normal frame and
// decorations: no longer maximised, and the same frame at two checks in a row.
void MainHostWindow::zoomWhenSettled()
{
    const std::optional<X11WindowFrame> x11 = x11WindowFrame(this);
    const bool settled = !x11 || (!x11->maximizedOrFullScreen && x11->inner == m_lastSeenFrame);
    if (!settled && ++m_zoomChecks < kZoomMaxChecks) {
        m_lastSeenFrame = x11->inner;
        QTimer::singleShot(kZoomCheckMs, this, &MainHostWindow::zoomWhenSettled);
        return;
    }
    m_zoomScheduled = false;
    zoom();
}

void MainHostWindow::bringToFront(uint32_t timestamp)
{
    if ((windowStates() & Qt::WindowMinimized) || !isVisible())
        showNormal();
    raise();
    // A window manager with focus-stealing prevention ignores a plain focus request from a
    // program that got no input; _NET_ACTIVE_WINDOW with the user's timestamp is honoured.
    x11RequestActivation(this, timestamp);
    requestActivate();
}

void MainHostWindow::destroyWindow()
{
    m_destroying = true;
    close();
}

bool MainHostWindow::leftButtonDown() const
{
    return m_leftButtonDown && (QGuiApplication::mouseButtons() & Qt::LeftButton);
}

bool MainHostWindow::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
            m_leftButtonDown = true;
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
            m_leftButtonDown = false;
        break;
    case QEvent::Close:
        if (m_preventClose && !m_destroying) {
            e->ignore();
            emit closeRequested();
            return true;
        }
        break;
    default:
        break;
    }
    return QQuickWindow::event(e);
}
