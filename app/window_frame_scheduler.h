/*
 * Holds each callback with a guarded pointer to its context, so one whose context has been
 * destroyed is dropped at the flush; the window is guarded the same way.
 */
#pragma once

#include "widgets/navigator.h"

#include <QPointer>
#include <QQuickWindow>

// After-frame callbacks on the window's frameSwapped.
class WindowFrameScheduler final : public FrameScheduler {
    Q_OBJECT
public:
    explicit WindowFrameScheduler(QQuickWindow *window, QObject *parent = nullptr);
    void afterNextFrame(QObject *context, std::function<void()> fn) override;
    void requestFrame() override;

private:
    void flush();
    QPointer<QQuickWindow> m_window;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_pending;
};
