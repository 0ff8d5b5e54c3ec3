#pragma once

#include "widgets/batch_delete.h"
#include "widgets/user_flow.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class Toasts;

// What every screen state does the same way: its messages, its user flows and the work it starts
// from a tap.
//
// Naming: a tap the view calls is named for what the user did and takes ids (`renameGroup(id)`);
// when it starts a flow, that flow is the same name with "Async" and takes what it acts on
// (`renameGroupAsync(group)`), so that tests await exactly what the tap starts. A tap named
// `request...` asks someone outside the screen (a signal) and runs no flow here.
class ScreenState : public QObject {
    Q_OBJECT
public:
    Toasts *toasts() const { return m_toasts; }

protected:
    // Messages go to `toasts` and stay `toastMs` unless a message says otherwise; a failure of a
    // flow stays `failureMs` unless the flow says otherwise.
    ScreenState(Toasts *toasts, int toastMs, int failureMs, QObject *parent);

    // Shows a message (milliseconds < 0: the screen's own length).
    void toast(const QString &text, int milliseconds = -1);
    // Shows messages here for as long as this screen lives (for runners and free flows).
    std::function<void(const QString &text, int milliseconds)> toastFn();
    // Where a message goes: the toasts, unless the screen has a message line of its own.
    virtual void showMessage(const QString &text, int milliseconds);

    // A user flow of this screen (runUserFlow): a failure is shown here in `failureText` (empty:
    // worded from the error) for failureMs (< 0: the screen's length for failures) or, when `report` says so,
    // only logged.
    QCoro::Task<> flow(QString label, BusyFlag *busy, std::function<QCoro::Task<>(FlowScope &)> body,
                       QString failureText = {}, int failureMs = -1, FailureReport report = FailureReport::show);
    // The same for a flow that says more about its failure (`spec`); what it leaves out (show,
    // failureMs <= 0) is the screen's.
    QCoro::Task<> flowWith(UserFlow spec, BusyFlag *busy, std::function<QCoro::Task<>(FlowScope &)> body);
    // Starts work from a tap; nobody awaits it and nothing escapes it.
    void launch(QCoro::Task<> task, const QString &label);
    // A flow started from a tap: launch(flow(...)).
    void run(QString label, BusyFlag *busy, std::function<QCoro::Task<>(FlowScope &)> body, QString failureText = {});

    int toastMs() const { return m_toastMs; }

private:
    Toasts *m_toasts;
    int m_toastMs;
    int m_failureMs;
};

// A screen with batch mode over a selection of its list (the clipboard history, the grouped
// screens). Batch mode follows the selection: when it begins or ends, batchModeChanged() and then
// batchToggled(); while it lasts, a change of the ids it lists calls batchRowsChanged(); every
// change of the selection ends in checkedChanged() with the ticked ids.
class BatchScreenState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(bool batchMode READ batchMode NOTIFY batchModeChanged)
    Q_PROPERTY(BatchSelection *selection READ selection CONSTANT)
public:
    bool batchMode() const { return m_batchMode; }
    BatchSelection *selection() const { return m_selection; }

Q_SIGNALS:
    void batchModeChanged();

protected:
    BatchScreenState(Toasts *toasts, int toastMs, int failureMs, QObject *parent);

    // Batch mode began or ended.
    virtual void batchToggled() {}
    // Batch mode lasts, and the selection changed.
    virtual void batchRowsChanged() {}
    // The ticked ids changed.
    virtual void checkedChanged(const QSet<QString> &ticked) = 0;

private:
    void onSelectionChanged();

    BatchSelection *m_selection;
    bool m_batchMode = false;
};
