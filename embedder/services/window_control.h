#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// Window management of the main window, as the App drives it: size, position, title, showing,
// focus, always-on-top and the window's events.
class WindowControl : public QObject {
    Q_OBJECT
public:
    struct Options {
        QSizeF size;
        QSizeF minimumSize;
        QSizeF maximumSize;
        QString title;
    };

    using QObject::QObject;
    ~WindowControl() override = default;

    virtual QCoro::Task<> ensureInitialized() = 0;
    // While on, a close request arrives as the "close" event instead of closing the window.
    virtual QCoro::Task<> setPreventClose(bool prevent) = 0;
    // Applies the options, then runs the callback once the window can be shown.
    virtual QCoro::Task<> waitUntilReadyToShow(Options options, std::function<QCoro::Task<>()> callback) = 0;
    virtual QCoro::Task<> setPosition(QPointF position) = 0;
    virtual QCoro::Task<> setResizable(bool resizable) = 0;
    virtual QCoro::Task<> setMaximizable(bool maximizable) = 0;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> focus() = 0;
    virtual QCoro::Task<> setTitle(QString title) = 0;
    virtual QCoro::Task<bool> isMinimized() = 0;
    virtual QCoro::Task<QRectF> bounds() = 0;
    // Closes the window for good (the program then ends).
    virtual QCoro::Task<> destroy() = 0;
    virtual QCoro::Task<> setAlwaysOnTop(bool onTop) = 0;

Q_SIGNALS:
    // One of "maximize", "unmaximize", "resize", "resized", "move", "moved",
    // "enter-full-screen", "leave-full-screen", "close", "focus", "blur".
    void windowEvent(const QString &name);
};
