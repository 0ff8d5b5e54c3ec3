/*
 * Restores the main window's frame at start-up and writes it back as the user moves, resizes or
 * closes the window. init() loads the stored frame, fits it onto a display and passes
 * afterReadyToShow() to the window as a callback, which places and shows the window before it
 * connects the window's events. From then on frame events restart a timer whose timeout runs
 * save(), while a close event runs one last save and then destroys the window. Saves queue up on
 * m_saveChain, and m_stored lets an unchanged frame skip the write.
 */
#include "platform/desktop_window.h"
#include "foundation/logging.h"

#include "foundation/detached.h"
#include "l10n/lang.h"

#include <QPromise>
#include <QRectF>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <exception>

namespace {
const QStringList kFrameEvents{QStringLiteral("maximize"),
                               QStringLiteral("unmaximize"),
                               QStringLiteral("resize"),
                               QStringLiteral("resized"),
                               QStringLiteral("move"),
                               QStringLiteral("moved"),
                               QStringLiteral("enter-full-screen"),
                               QStringLiteral("leave-full-screen")};
}  // namespace

DesktopWindow::DesktopWindow(WindowControl *window, Displays *displays, std::shared_ptr<TimerFactory> timers,
                             std::shared_ptr<PhraseStorage> storage, QObject *parent)
    : QObject(parent), m_window(window), m_displays(displays), m_timers(std::move(timers)),
      m_storage(std::move(storage)), m_saveChain(QtFuture::makeReadyFuture())
{
    m_timer = m_timers->oneShot();
    connect(m_timer.get(), &OneShotTimer::timeout, this,
            [this] { launchDetached(save(), QStringLiteral("window frame save")); });
}

QString DesktopWindow::title() { return ::tr(QStringLiteral("栖词"), QStringLiteral("Quipstow")); }

QCoro::Task<DesktopWindowSettings> DesktopWindow::fitOnScreen(DesktopWindowSettings settings, Displays *displays)
{
    try {
        if (!displays)
            co_return settings;
        const QList<DisplayInfo> all = co_await displays->allDisplays();
        if (all.isEmpty())
            co_return settings;
        QList<QRectF> areas;
        // A display that reports no visible area counts with its full size, and one without a
        // visible position is placed at the origin.
        for (const DisplayInfo &d : all)
            areas << QRectF(d.visiblePosition.value_or(QPointF(0, 0)), d.visibleSize.value_or(d.size));
        const QSizeF size = settings.size();
        const std::optional<QPointF> position = settings.position();
        QRectF target = areas.first();
        if (position) {
            // A window 420 wide at (1900, 100) has its anchor at (2110, 120), so with displays
            // spanning 0 to 1920 and 1920 to 3840 the second is chosen although the window's left
            // edge lies on the first.
            const QPointF anchor = *position + QPointF(size.width() / 2, 20);
            for (const QRectF &r : areas) {
                // The right and bottom edges are excluded, so a point on the border of two
                // adjoining displays belongs to one of them.
                if (anchor.x() >= r.left() && anchor.x() < r.left() + r.width() && anchor.y() >= r.top()
                    && anchor.y() < r.top() + r.height()) {
                    target = r;
                    break;
                }
            }
        }
        // The size shrinks before the position is clamped: this keeps right - width from falling
        // below target.left(), and std::clamp needs its bounds in that order. In an area of 1440
        // by 875 at (0, 25), a 420 by 1000 frame at (1200, 60) becomes 420 by 875 at (1020, 25).
        const double width = std::clamp(size.width(), 0.0, target.width());
        const double height = std::clamp(size.height(), 0.0, target.height());
        const QPointF start = position.value_or(
            QPointF(target.left() + (target.width() - width) / 2, target.top() + (target.height() - height) / 2));
        const double right = target.left() + target.width();
        const double bottom = target.top() + target.height();
        const double x = std::clamp(start.x(), target.left(), right - width);
        const double y = std::clamp(start.y(), target.top(), bottom - height);
        co_return DesktopWindowSettings{width, height, x, y};
    } catch (const std::exception &e) {
        qCInfo(lcPlatform, "Displays could not be listed: %s", e.what());
        co_return settings;
    }
}

QCoro::Task<> DesktopWindow::init()
{
    QPointer<DesktopWindow> self(this);
    WindowControl *window = m_window;
    co_await window->ensureInitialized();
    const DesktopWindowSettings loaded = co_await DesktopWindowSettings::load(m_storage);
    const DesktopWindowSettings settings = co_await fitOnScreen(loaded, m_displays);
    if (!self)
        co_return;
    // The frame as read, not as fitted: when fitting has changed it, the first save sees a
    // difference and writes the new one.
    m_stored = loaded;
    WindowControl::Options options{
        settings.size(), QSizeF(DesktopWindowSettings::kMinWidth, DesktopWindowSettings::kMinHeight),
        QSizeF(DesktopWindowSettings::kMaxWidth, DesktopWindowSettings::kMaxHeight), title()};
    connect(&Lang::instance(), &Lang::currentChanged, this, [this] {
        if (m_window)
            launchDetached(m_window->setTitle(title()), QStringLiteral("window title"));
    });
    co_await window->setPreventClose(true);
    if (!self)
        co_return;
    // The lambda takes the settings by value, and afterReadyToShow() copies them again into its
    // own coroutine frame.
    std::function<QCoro::Task<>()> callback = [this, settings]() { return afterReadyToShow(settings); };
    co_await window->waitUntilReadyToShow(options, callback);
}

QCoro::Task<> DesktopWindow::afterReadyToShow(DesktopWindowSettings settings)
{
    QPointer<DesktopWindow> self(this);
    WindowControl *window = m_window;
    if (!window)
        co_return;
    // Placed before show(), so that the window does not appear in one spot and jump to another.
    if (const std::optional<QPointF> position = settings.position())
        co_await window->setPosition(*position);
    co_await window->setResizable(true);
    co_await window->setMaximizable(true);
    co_await window->show();
    if (!self)
        co_return;
    // Connected after the placing and showing above, so events raised by those steps start no
    // save. The flag keeps a second run from connecting the handler twice.
    if (!m_saverAttached) {
        m_saverAttached = true;
        connect(window, &WindowControl::windowEvent, this, &DesktopWindow::onWindowEvent);
    }
    co_await window->focus();
}

QCoro::Task<> DesktopWindow::setAlwaysOnTop(bool onTop)
{
    if (WindowControl *window = m_window)
        co_await window->setAlwaysOnTop(onTop);
}

void DesktopWindow::onWindowEvent(const QString &name)
{
    if (name == QLatin1String("close"))
        launchDetached(onWindowClose(), QStringLiteral("window close"));
    else if (kFrameEvents.contains(name))
        schedule();
}

void DesktopWindow::schedule()
{
    // A late resize during closing must not start the timer again, or a save could run against a
    // window that is being destroyed.
    if (m_closing)
        return;
    // Each event starts the wait anew: events at 0, 100 and 250 ms lead to one save at 650 ms.
    m_timer->start(kSaveDelayMs);
}

QCoro::Task<> DesktopWindow::save()
{
    // Join the chain: this save starts once the one before it has ended, however it ended.
    const QFuture<void> previous = m_saveChain;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The new tail is in place before the first suspension. If A is saving when B and C are
    // called, B waits for A and C waits for B.
    m_saveChain = done->future();
    QPointer<DesktopWindow> self(this);
    co_await previous;
    std::exception_ptr failure;
    if (self) {
        try {
            co_await saveStep();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Finished without the exception, even when the object is gone, so the saves behind this one
    // still run. The failure goes to this call's own caller alone.
    done->finish();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> DesktopWindow::saveStep()
{
    WindowControl *window = m_window;
    if (!window)
        co_return;
    if (co_await window->isMinimized())
        co_return;
    const QRectF bounds = co_await window->bounds();
    const DesktopWindowSettings raw{bounds.width(), bounds.height(), bounds.x(), bounds.y()};
    // The size is stored within the window's limits, so a width of 900 is saved as 800, while the
    // position is kept as reported.
    const QSizeF size = raw.size();
    const DesktopWindowSettings settings{size.width(), size.height(), bounds.x(), bounds.y()};
    if (m_stored == settings)
        co_return;
    QPointer<DesktopWindow> self(this);
    co_await DesktopWindowSettings::save(settings, m_storage);
    // Set after the write has succeeded: a failed write leaves the old value, and the next save
    // tries again.
    if (self)
        m_stored = settings;
}

QCoro::Task<> DesktopWindow::onWindowClose()
{
    if (m_closing)
        co_return;
    m_closing = true;
    m_timer->stop();
    // Held apart from the object, since both the object and the window may disappear while save()
    // is suspended.
    QPointer<WindowControl> window = m_window;
    std::exception_ptr failure;
    try {
        co_await save();
    } catch (...) {
        failure = std::current_exception();
    }
    // The window is destroyed before a save failure is rethrown; otherwise a storage error would
    // keep it from closing.
    if (window)
        co_await window->destroy();
    if (failure)
        std::rethrow_exception(failure);
}
