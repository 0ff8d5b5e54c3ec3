/*
 * Drives the main window for the App and turns its Qt signals into named events. Sizes asked for
 * include the window manager's frame while resize() takes the inner area, so the frame's margins
 * come off first. While they are unknown, the frame size stays pending, and geometry and
 * visibility signals retry it until margins appear or the wait after showing runs out. The window
 * is held by a QPointer, so calls made after it is gone do nothing or return empty values.
 */
#include "host/services/host_window_control.h"

#include "host/main_host_window.h"
#include "host/x11_support.h"

#include <QTimer>

namespace {
// How long after showing the window a frame size still waits for the window manager's frame.
constexpr int kFrameWaitMs = 3000;
}  // namespace

HostWindowControl::HostWindowControl(MainHostWindow *window) : m_window(window)
{
    // The window manager frames the window before it places and maps it.
    for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, signal, this, &HostWindowControl::fitPendingFrame);
    connect(window, &QWindow::visibleChanged, this, &HostWindowControl::fitPendingFrame);
    // Each axis has its own signal, so a move from (0, 0) to (10, 20) sends "move" twice.
    connect(window, &QWindow::xChanged, this, [this]() { emit windowEvent(QStringLiteral("move")); });
    connect(window, &QWindow::yChanged, this, [this]() { emit windowEvent(QStringLiteral("move")); });
    connect(window, &QWindow::widthChanged, this, [this]() { emit windowEvent(QStringLiteral("resize")); });
    connect(window, &QWindow::heightChanged, this, [this]() { emit windowEvent(QStringLiteral("resize")); });
    connect(window, &QWindow::activeChanged, this, [this]() {
        if (m_window)
            emit windowEvent(m_window->isActive() ? QStringLiteral("focus") : QStringLiteral("blur"));
    });
    connect(window, &MainHostWindow::closeRequested, this, [this]() { emit windowEvent(QStringLiteral("close")); });
}

QCoro::Task<> HostWindowControl::ensureInitialized() { co_return; }

QCoro::Task<> HostWindowControl::setPreventClose(bool prevent)
{
    if (m_window)
        m_window->setPreventClose(prevent);
    co_return;
}

QCoro::Task<> HostWindowControl::waitUntilReadyToShow(Options options, std::function<QCoro::Task<>()> callback)
{
    if (m_window) {
        // A size with either side zero or less counts as empty and leaves the earlier limit in
        // place.
        if (!options.minimumSize.isEmpty())
            m_minimumSize = options.minimumSize.toSize();
        // Each side is capped on its own: 20000000 x 600 becomes 16777215 x 600.
        if (!options.maximumSize.isEmpty())
            m_maximumSize = options.maximumSize.toSize().boundedTo(QSize(kUnbounded, kUnbounded));
        m_window->setMinimumSize(m_minimumSize);
        m_window->setMaximumSize(m_maximumSize);
        if (!options.size.isEmpty()) {
            const QMargins extents = frameExtents();
            const QSize frame = options.size.toSize();
            // With margins of 1 left, right and below and 30 above, a frame of 800 x 600 gives an
            // inner area of 798 x 569. With unknown margins the full size is set for now and
            // corrected later.
            m_window->resize(frame.shrunkBy(extents));
            if (extents.isNull())
                m_pendingFrameSize = frame;
        }
        if (!options.title.isNull())
            m_window->setTitle(options.title);
    }
    if (callback)
        co_await callback();
}

QCoro::Task<> HostWindowControl::setPosition(QPointF position)
{
    if (m_window)
    // Positions are those of the outer frame, title bar included, as the App saves and
    // restores them: placing the inner area at the top of a screen would hide the title bar.
    {
        m_framePosition = position.toPoint();
        m_window->setFramePosition(*m_framePosition);
    }
    co_return;
}

// Fixing the size sets both limits to the current inner size; the kept limits are not touched, so
// they can be put back.
QCoro::Task<> HostWindowControl::setResizable(bool resizable)
{
    if (m_window) {
        if (resizable) {
            m_window->setMinimumSize(m_minimumSize);
            m_window->setMaximumSize(m_maximumSize);
        } else {
            m_window->setMinimumSize(m_window->size());
            m_window->setMaximumSize(m_window->size());
        }
    }
    co_return;
}

QCoro::Task<> HostWindowControl::setMaximizable(bool)
{
    // Whether a maximise button is offered is the window manager's choice on X11; a maximise is
    // always turned into the zoom.
    co_return;
}

QCoro::Task<> HostWindowControl::show()
{
    if (m_window) {
        if (m_window->windowStates() & Qt::WindowMinimized)
            m_window->showNormal();
        else
            m_window->show();
        // A frame size still waiting for the frame applies only to the first showing.
        if (m_pendingFrameSize)
            QTimer::singleShot(kFrameWaitMs, this, [this]() { m_pendingFrameSize.reset(); });
        // The frame may be known already, in which case no further signal need arrive to start the
        // fit.
        fitPendingFrame();
    }
    co_return;
}

QCoro::Task<> HostWindowControl::focus()
{
    // Raising only changes the stacking order; keyboard focus is a separate request, which the
    // window manager may decline.
    if (m_window) {
        m_window->raise();
        m_window->requestActivate();
    }
    co_return;
}

QCoro::Task<> HostWindowControl::setTitle(QString title)
{
    if (m_window)
        m_window->setTitle(title);
    co_return;
}

QCoro::Task<bool> HostWindowControl::isMinimized()
{
    co_return m_window && (m_window->windowStates() & Qt::WindowMinimized);
}

QCoro::Task<QRectF> HostWindowControl::bounds() { co_return m_window ? QRectF(m_window->frameGeometry()) : QRectF(); }

// Null margins mean either no frame yet or none at all. Callers wait in both cases, which is
// harmless for a frameless window: its inner size already equals the size asked for.
QMargins HostWindowControl::frameExtents() const
{
    if (!m_window)
        return {};
    const QMargins margins = m_window->frameMargins();
    if (!margins.isNull())
        return margins;
    const std::optional<X11WindowFrame> x11 = x11WindowFrame(m_window);
    return x11 ? x11->extents : QMargins();
}

void HostWindowControl::fitPendingFrame()
{
    if (!m_pendingFrameSize || !m_window || !m_window->isVisible())
        return;
    const QMargins extents = frameExtents();
    if (extents.isNull())
        return;
    const QSize frame = *m_pendingFrameSize;
    // Cleared before resizing, because resize() can emit widthChanged or heightChanged and so
    // enter this method again.
    m_pendingFrameSize.reset();
    m_window->resize(frame.shrunkBy(extents));
    if (m_framePosition)
        m_window->setFramePosition(*m_framePosition);
}

QCoro::Task<> HostWindowControl::destroy()
{
    if (m_window)
        m_window->destroyWindow();
    co_return;
}

QCoro::Task<> HostWindowControl::setAlwaysOnTop(bool onTop)
{
    if (m_window) {
        // Changing the flag can leave the window hidden; it is shown again only if it was visible
        // before, so a hidden window stays hidden.
        const bool visible = m_window->isVisible();
        m_window->setFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible && !m_window->isVisible())
            m_window->show();
    }
    co_return;
}
