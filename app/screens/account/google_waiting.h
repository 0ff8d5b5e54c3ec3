#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Dialogs;
class GoogleLoginController;
class OneShotTimer;
class TimerFactory;

// The dialog in front of the program while the user signs in in the browser
// (GoogleWaitingDialog.qml): Cancel ends the flow; 15 s after it opened it also offers a field for
// the short code the finished page shows.
class GoogleWaitingModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool manualVisible READ manualVisible NOTIFY manualVisibleChanged)
public:
    static constexpr int kManualAfterMs = 15'000;

    GoogleWaitingModel(GoogleLoginController *controller, TimerFactory *timers, QObject *parent = nullptr);
    ~GoogleWaitingModel() override;

    QString title() const;
    bool manualVisible() const;

    Q_INVOKABLE void cancel();
    // Hands a typed code to the flow; a blank code or a flow that has ended is ignored.
    Q_INVOKABLE void submitCode(const QString &code);
    // The flow has ended: the view closes.
    void close() { Q_EMIT closeRequested(); }

Q_SIGNALS:
    void manualVisibleChanged();
    void closeRequested();

private:
    QPointer<GoogleLoginController> m_controller;
    std::unique_ptr<OneShotTimer> m_timer;
    bool m_manualShown = false;
};

// What the password dialog (GooglePasswordDialog.qml) shows.
class GooglePasswordModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
public:
    GooglePasswordModel(QString title, QString message, QObject *parent = nullptr)
        : QObject(parent), m_title(std::move(title)), m_message(std::move(message))
    {
    }
    QString title() const { return m_title; }
    QString message() const { return m_message; }

private:
    QString m_title;
    QString m_message;
};

// Asks for the account's password before a link or an unlink: the password exactly as typed, or
// none when the user cancelled. The password only passes through; it is never kept or logged.
QCoro::Task<std::optional<QString>> askGooglePassword(Dialogs *dialogs, QString title, QString message);

// Runs a sign-in or link of the controller under the waiting dialog and yields its result; a
// failure passes through once the dialog is closed. Without the browser method the action simply
// runs.
template <typename T>
QCoro::Task<T> runWithGoogleWaiting(Dialogs *dialogs, GoogleLoginController *controller, TimerFactory *timers,
                                    std::function<QCoro::Task<T>()> action);

// The part of it that does not depend on the result's type: shows the dialog (when it applies)
// and returns the function that closes it and waits until it is gone.
std::function<QCoro::Task<>()> showGoogleWaiting(Dialogs *dialogs, GoogleLoginController *controller,
                                                 TimerFactory *timers);

template <typename T>
QCoro::Task<T> runWithGoogleWaiting(Dialogs *dialogs, GoogleLoginController *controller, TimerFactory *timers,
                                    std::function<QCoro::Task<T>()> action)
{
    std::function<QCoro::Task<>()> closeDialog = showGoogleWaiting(dialogs, controller, timers);
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        QCoro::Task<T> running = action();
        result.emplace(co_await running);
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<> closing = closeDialog();
    co_await closing;
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}
