#pragma once

#include "embedder/services/window_control.h"

#include <QPointer>
#include <QSize>

class MainHostWindow;

// Window management of the main window for the App. Moves and resizes arrive as "move" and
// "resize", focus changes as "focus" and "blur", and a close request while prevent-close is on
// as "close". Maximising is turned into the zoom by the window itself, so the window never
// stays maximised or full screen.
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
    QPointer<MainHostWindow> m_window;
    QSize m_minimumSize;
    static constexpr int kUnbounded = (1 << 24) - 1;  // Qt's largest window size
    QSize m_maximumSize{kUnbounded, kUnbounded};
};
