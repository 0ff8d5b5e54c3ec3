/*
 * Gives screens their messages and user flows, and turns selection changes into batch mode events.
 * run() builds a flow and launches it; flow() packs its arguments into a UserFlow for flowWith(),
 * which fills in the screen's defaults and hands over to runUserFlow. Messages, including a flow's
 * failures unless it brings its own show function, pass through toast() to the virtual
 * showMessage().
 */
#include "widgets/screen_state.h"

#include "foundation/detached.h"
#include "widgets/toasts.h"

ScreenState::ScreenState(Toasts *toasts, int toastMs, int failureMs, QObject *parent)
    : QObject(parent), m_toasts(toasts), m_toastMs(toastMs), m_failureMs(failureMs)
{
}

void ScreenState::toast(const QString &text, int milliseconds)
{
    // Only a negative length means the screen's own; 0 is passed on as it is.
    showMessage(text, milliseconds < 0 ? m_toastMs : milliseconds);
}

std::function<void(const QString &, int)> ScreenState::toastFn()
{
    // The returned function may outlive the screen, so it holds a QPointer and does nothing once
    // the screen is gone.
    QPointer<ScreenState> self(this);
    return [self](const QString &text, int milliseconds) {
        if (self)
            self->toast(text, milliseconds);
    };
}

void ScreenState::showMessage(const QString &text, int milliseconds)
{
    if (m_toasts)
        m_toasts->show(text, milliseconds);
}

QCoro::Task<> ScreenState::flow(QString label, BusyFlag *busy, std::function<QCoro::Task<>(FlowScope &)> body,
                                QString failureText, int failureMs, FailureReport report)
{
    UserFlow spec;
    spec.label = std::move(label);
    spec.report = report;
    spec.failureText = std::move(failureText);
    spec.failureMs = failureMs;
    return flowWith(std::move(spec), busy, std::move(body));
}

QCoro::Task<> ScreenState::flowWith(UserFlow spec, BusyFlag *busy, std::function<QCoro::Task<>(FlowScope &)> body)
{
    // Here 0 counts as unset too, unlike in toast().
    if (spec.failureMs <= 0)
        spec.failureMs = m_failureMs;
    if (!spec.show)
        spec.show = toastFn();
    return runUserFlow(this, busy, std::move(spec), std::move(body));
}

void ScreenState::launch(QCoro::Task<> task, const QString &label) { launchDetached(std::move(task), label); }

void ScreenState::run(QString label, BusyFlag *busy, std::function<QCoro::Task<>(FlowScope &)> body,
                      QString failureText)
{
    // Copied first, because label is moved into the flow and launch() needs the name as well.
    const QString name = label;
    launch(flow(std::move(label), busy, std::move(body), std::move(failureText)), name);
}

BatchScreenState::BatchScreenState(Toasts *toasts, int toastMs, int failureMs, QObject *parent)
    : ScreenState(toasts, toastMs, failureMs, parent), m_selection(new BatchSelection(this))
{
    connect(m_selection, &BatchSelection::changed, this, &BatchScreenState::onSelectionChanged);
}

void BatchScreenState::onSelectionChanged()
{
    const bool batch = m_selection->active();
    if (batch != m_batchMode) {
        // The flag is stored before the signal, so handlers reading batchMode() see the new value.
        // The change that begins or ends batch mode calls batchToggled() alone, without
        // batchRowsChanged().
        m_batchMode = batch;
        Q_EMIT batchModeChanged();
        batchToggled();
    } else if (batch) {
        batchRowsChanged();
    }
    const QStringList ticked = m_selection->selectedIds();
    checkedChanged(QSet<QString>(ticked.begin(), ticked.end()));
}
