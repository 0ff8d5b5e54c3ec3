#pragma once

#include "embedder/services/window_control.h"

#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <optional>

class MainHostWindow;

// Window management of the main window for the App. Moves and resizes arrive as "move" and
// "resize", focus changes as "focus" and "blur", and a close request while prevent-close is on
// as "close". Maximising is turned into the zoom by the window itself, so the window never
// stays maximised or full screen.
//
// Sizes and bounds are those of the outer frame, title bar included, like positions: a frame
// fitted onto a screen then fits whole. Before the window manager has framed the window its frame
// is not known; the size asked for is applied to the frame once it is.
class HostWindowControl final : public WindowControl {
    Q_OBJECT
public:
    explicit HostWindowControl(MainHostWindow *window);

    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> setPreventClose(bool prevent) override;
    QCoro::Task<> waitUntilReadyToShow(Options options, std::function<QCoro::Task<>()> callback) override;
    QCoro::Task<> setPosition(QPointF position) override;
    QCoro::Task<> setResizable(bool resizable) override;
    QCoro::Task<> setMaximizable(bool maximizable) override;
    QCoro::Task<> show() override;
    QCoro::Task<> focus() override;
    QCoro::Task<> setTitle(QString title) override;
    QCoro::Task<bool> isMinimized() override;
    QCoro::Task<QRectF> bounds() override;
    QCoro::Task<> destroy() override;
    QCoro::Task<> setAlwaysOnTop(bool onTop) override;

private:
    // The window manager's frame around the window, when known.
    QMargins frameExtents() const;
    // Applies the frame size asked for before the frame was known.
    void fitPendingFrame();

    QPointer<MainHostWindow> m_window;
    std::optional<QSize> m_pendingFrameSize;
    std::optional<QPoint> m_framePosition;
    QSize m_minimumSize;
    static constexpr int kUnbounded = (1 << 24) - 1;  // Qt's largest window size
    QSize m_maximumSize{kUnbounded, kUnbounded};
};
