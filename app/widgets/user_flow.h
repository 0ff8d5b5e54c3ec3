#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class Toasts;

// A busy flag of a screen state (copying, deleting...): set while its flow runs. The state hands a
// function that announces the change (its property's NOTIFY).
class BusyFlag {
public:
    explicit BusyFlag(std::function<void()> changed = {}) : m_changed(std::move(changed)) {}
    bool isSet() const { return m_set; }
    void set(bool on);

private:
    bool m_set = false;
    std::function<void()> m_changed;
};

// Thrown by FlowScope when the flow's owner is gone; runUserFlow ends the flow quietly.
struct FlowClosed {};

// What a running flow checks after each wait: whether its owner (the screen state) still lives.
// Nothing of a flow runs once its owner is gone.
class FlowScope {
public:
    explicit FlowScope(QObject *owner) : m_owner(owner) {}
    bool open() const { return !m_owner.isNull(); }
    // Throws FlowClosed when the owner is gone.
    void checkOpen() const;
    // Awaits one step of the flow, then checks that the owner is still there.
    template <typename T> QCoro::Task<T> step(QCoro::Task<T> task);
    QCoro::Task<> step(QCoro::Task<> task);

private:
    QPointer<QObject> m_owner;
};

// How a flow's failure reaches the user: a failure the user caused is shown, one of work nobody
// asked for is only logged.
enum class FailureReport { show, log };

struct UserFlow {
    QString label;             // names the flow in the log ("adding a group")
    Toasts *toasts = nullptr;  // where a failure is shown
    FailureReport report = FailureReport::show;
    // The words for a failure of this flow that is worded only by its kind; empty: errorMessage().
    // A failure that says precisely what went wrong (preciseErrorMessage) is shown as it is.
    QString failureText;
    int failureMs = 2000;
    // Shows the failure in place of `toasts` (a screen with a message line of its own).
    std::function<void(const QString &text, int milliseconds)> show = {};
    // The failure is always shown in failureText's words, however precisely it is known.
    bool onlyFailureText = false;
    // Words the flow works out from the failure itself; set, they replace all of the above.
    std::function<QString(const std::exception &)> describe = {};
};

// Runs one user flow of `owner`, the one shape every screen's flow takes: it returns at once while
// `busy` (if any) is set, sets it before the first wait and clears it on every way out; the body
// checks the owner after each wait through its FlowScope; a failure is logged under
// "quipstow.screens" and, by the flow's report, shown as a message. Nothing escapes.
QCoro::Task<> runUserFlow(QObject *owner, BusyFlag *busy, UserFlow flow,
                          std::function<QCoro::Task<>(FlowScope &)> body);

template <typename T> QCoro::Task<T> FlowScope::step(QCoro::Task<T> task)
{
    T value = co_await std::move(task);
    checkOpen();
    co_return value;
}
