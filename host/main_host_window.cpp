#include "host/main_host_window.h"

#include "host/clipboard_channel.h"
#include "host/desktop_clipboard_channel.h"
#include "host/desktop_hotkey_controller.h"
#include "host/plugins.h"
#include "main.h"
#include "services/timing.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

MainHostWindow::MainHostWindow(QWindow *parent)
    : QQuickWindow(parent), dragSource(std::make_unique<HostFileDragSource>()), m_timers(TimerFactory::system())
{
    setObjectName(QStringLiteral("main-window"));
    resize(420, 820);
    // X11 keeps no change count of its own: count every new owner of the CLIPBOARD selection.
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++m_pasteboardChangeCount;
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
    QRect target;
    if (!zoomRestoreFrame) {
        QScreen *s = screen();
        if (!s)
            s = QGuiApplication::primaryScreen();
        if (!s)
            return;
        const QRect visible = s->availableGeometry();
        zoomRestoreFrame = geometry();
        const int width = std::min(visible.width(), 800);
        // The column is laid out for the outer frame; the window's geometry is its inside.
        const QRect outer(visible.center().x() + 1 - width / 2, visible.top(), width, visible.height());
        const QMargins m = frameMargins();
        target = outer.marginsRemoved(m);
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
    zoom();
}

void MainHostWindow::bringToFront(uint32_t timestamp)
{
    if ((windowStates() & Qt::WindowMinimized) || !isVisible())
        showNormal();
    raise();
    // A window manager with focus-stealing prevention ignores a plain focus request from a
    // program that got no input; _NET_ACTIVE_WINDOW with the user's timestamp is honoured.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t *c = x11 ? x11->connection() : nullptr) {
        const char name[] = "_NET_ACTIVE_WINDOW";
        auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        const xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
        if (atom != XCB_ATOM_NONE && roots.rem > 0) {
            xcb_client_message_event_t ev{};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = xcb_window_t(winId());
            ev.type = atom;
            ev.data.data32[0] = 2; // asked for by the user
            ev.data.data32[1] = timestamp;
            xcb_send_event(c, 0, roots.data->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&ev));
            xcb_flush(c);
        }
    }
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
