/*
 * Runs the two dialogs around a provider sign-in: the waiting dialog during the browser flow and
 * the password question. showGoogleWaiting opens its sheet and hands back a closer, which the
 * caller must run whether the flow succeeded or failed, because it also disposes of the model. The
 * model passes Cancel and typed codes on to the controller, which it holds only weakly, so late
 * input after the controller is gone does nothing.
 */
#include "screens/account/google_waiting.h"

#include "account/google_auth.h"
#include "embedder/app_services.h"
#include "embedder/timers.h"
#include "foundation/detached.h"
#include "widgets/dialogs.h"

GoogleWaitingModel::GoogleWaitingModel(GoogleLoginController *controller, TimerFactory *timers, QObject *parent)
    : QObject(parent), m_controller(controller)
{
    // Without a timer factory m_manualShown stays false and the code field is never offered.
    if (timers) {
        m_timer = timers->oneShot();
        connect(m_timer.get(), &OneShotTimer::timeout, this, [this] {
            m_manualShown = true;
            Q_EMIT manualVisibleChanged();
        });
        m_timer->start(kManualAfterMs);
    }
}

GoogleWaitingModel::~GoogleWaitingModel() = default;

QString GoogleWaitingModel::title() const
{
    const QString text = ::tr(QStringLiteral("正在等待 Google 登录"), QStringLiteral("Waiting for Google sign-in"));
    return m_controller ? m_controller->brand(text) : text;
}

bool GoogleWaitingModel::manualVisible() const
{
    // The elapsed time alone is not enough: the controller must still exist and its client must
    // take typed codes.
    return m_manualShown && m_controller && m_controller->client()->acceptsManualCode();
}

void GoogleWaitingModel::cancel()
{
    if (m_controller)
        m_controller->cancel();
}

void GoogleWaitingModel::submitCode(const QString &code)
{
    if (m_controller)
        m_controller->submitManualCode(code);
}

namespace {

QCoro::Task<> waitClosed(std::shared_ptr<QCoro::Task<QVariant>> shown, QPointer<GoogleWaitingModel> model)
{
    // The close request must come before the wait: the sheet is opened as not dismissible, so
    // waiting first could last forever.
    if (model)
        model->close();
    co_await std::move(*shown);
    // Deleted only after the sheet's task has ended, as the view uses the model until then.
    if (model)
        model->deleteLater();
}

}  // namespace

std::function<QCoro::Task<>()> showGoogleWaiting(Dialogs *dialogs, GoogleLoginController *controller,
                                                 TimerFactory *timers)
{
    // The closer that does nothing lets callers run it without knowing whether a dialog was shown.
    if (!dialogs || !controller || controller->client()->method() != GoogleAuthMethod::browser)
        return []() -> QCoro::Task<> { co_return; };
    QPointer<GoogleWaitingModel> model = new GoogleWaitingModel(controller, timers);
    SheetSpec spec;
    spec.view = QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/account/GoogleWaitingDialog.qml"));
    spec.model = model.data();
    spec.bottomSheet = false;
    spec.dismissible = false;
    spec.key = QStringLiteral("google-waiting-dialog");
    // A task can only be moved, while std::function needs a copyable callable, hence the shared
    // pointer. The closer moves the task out, so it is good for one call.
    auto shown = std::make_shared<QCoro::Task<QVariant>>(dialogs->openSheet(spec));
    return [shown, model]() { return waitClosed(shown, model); };
}

QCoro::Task<std::optional<QString>> askGooglePassword(Dialogs *dialogs, QString title, QString message)
{
    if (!dialogs)
        co_return std::nullopt;
    // Owned by the coroutine's frame, so the model outlives the sheet awaited below.
    auto model = std::make_unique<GooglePasswordModel>(std::move(title), std::move(message));
    SheetSpec spec;
    spec.view = QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/account/GooglePasswordDialog.qml"));
    spec.model = model.get();
    spec.bottomSheet = false;
    spec.key = QStringLiteral("google-password-dialog");
    QCoro::Task<QVariant> asking = dialogs->openSheet(spec);
    const QVariant answer = co_await asking;
    // An answer that is not a string and an empty password both count as cancelled; anything else
    // is returned untrimmed.
    if (answer.typeId() != QMetaType::QString || answer.toString().isEmpty())
        co_return std::nullopt;
    co_return answer.toString();
}
