/*
 * Collects callbacks and runs them together after the window swaps a frame, or on a later event
 * loop turn when no visible window can draw one. afterNextFrame only stores; requestFrame asks for
 * the frame.
 */
#include "window_frame_scheduler.h"

WindowFrameScheduler::WindowFrameScheduler(QQuickWindow *window, QObject *parent)
    : FrameScheduler(parent), m_window(window)
{
    if (window)
        connect(window, &QQuickWindow::frameSwapped, this, &WindowFrameScheduler::flush, Qt::QueuedConnection);
}

void WindowFrameScheduler::afterNextFrame(QObject *context, std::function<void()> fn)
{
    m_pending.append({QPointer<QObject>(context), std::move(fn)});
}

void WindowFrameScheduler::requestFrame()
{
    if (m_window && m_window->isVisible())
        m_window->update();
    else
        // No frames are drawn for a hidden window; run the callbacks on the next turn instead.
        QMetaObject::invokeMethod(this, &WindowFrameScheduler::flush, Qt::QueuedConnection);
}

void WindowFrameScheduler::flush()
{
    // The list is emptied first, so a callback that calls afterNextFrame queues for the next
    // flush.
    auto pending = std::exchange(m_pending, {});
    for (auto &[context, fn] : pending)
        if (context)
            fn();
}
