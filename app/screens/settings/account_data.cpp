/*
 * Handles signing out, clearing local data and deleting the account, each as a coroutine run
 * through runUserFlow. The page's flows ask first, then act through the sync service or the wiper,
 * and finally return to the first page. Deletion differs: its dialog has its own state object,
 * which sends the request itself, either with a password or after a second sign-in in the browser,
 * and emits finished(true) on success; the page flow only tidies up afterwards. Objects that may
 * vanish during an await are mostly held as QPointer locals and tested before use.
 */
#include "screens/settings/account_data.h"

#include "foundation/detached.h"
#include "foundation/logging.h"
#include "l10n/account_email_strings.h"
#include "l10n/lang.h"
#include "sync/local_data_wiper.h"
#include "sync/sync_api_exception.h"
#include "sync/sync_service.h"
#include "screens/settings/settings_pages.h"
#include "widgets/dialogs.h"
#include "widgets/error_text.h"
#include "widgets/navigator.h"
#include "widgets/toasts.h"

#include <QFileInfo>
#include <QUrl>

namespace {

constexpr int kMessageMs = 4000;

// The words for one thing a wipe left behind: the stores' and the history's names, else the
// file or folder name in the data folder.
QString remainingName(const QString &label)
{
    if (label == QLatin1String("clipboard history"))
        return ::tr(QStringLiteral("剪贴板历史"), QStringLiteral("clipboard history"));
    // A prefix test, so labels with an ending, such as "phrases.json", get the same name as plain
    // "phrases".
    if (label.startsWith(QLatin1String("phrases")))
        return ::tr(QStringLiteral("常用语"), QStringLiteral("phrases"));
    if (label.startsWith(QLatin1String("image library")))
        return ::tr(QStringLiteral("图片库"), QStringLiteral("image library"));
    if (label.startsWith(QLatin1String("doc library")) || label.startsWith(QLatin1String("document library")))
        return ::tr(QStringLiteral("云空间文件"), QStringLiteral("Cloud Space files"));
    // Drops the folders: "data/cache/index.db" becomes "index.db". A label ending in a slash gives
    // an empty name, which wipeMessage leaves out.
    return QFileInfo(label).fileName();
}

}  // namespace

// ---- the deletion dialog ----

DeleteAccountState::DeleteAccountState(SyncService *service, BrowserProof browserProof, QObject *parent)
    : QObject(parent), m_service(service), m_browserProof(std::move(browserProof)),
      m_busy([this] { emit busyChanged(); })
{
    // Read once, when the dialog is made; later changes to the account do not reach these flags.
    if (service && service->info()) {
        const AccountInfo &info = *service->info();
        m_passwordless = info.lacksPassword();
        m_google = info.loginMethods().contains(QStringLiteral("google"));
        m_apple = info.loginMethods().contains(QStringLiteral("apple"));
    }
}

void DeleteAccountState::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit passwordChanged();
}

void DeleteAccountState::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit errorChanged();
}

void DeleteAccountState::setNeedsReauth(bool needed)
{
    if (needed == m_needsReauth)
        return;
    m_needsReauth = needed;
    emit needsReauthChanged();
}

QString DeleteAccountState::body() const
{
    if (m_passwordless)
        return deleteAccountPasswordlessBody();
    return ::tr(QStringLiteral("云端的账号、常用语和图片会被永久删除，不能恢复。本机的数据不受影响。请输入密码确认。"),
                QStringLiteral("Your cloud account, phrases and images will be permanently deleted. Data on this "
                               "device is not affected. Enter your password to confirm."));
}

QString DeleteAccountState::reauthMessage() const { return deleteAccountReauthMessage(); }

// Runs one deletion attempt under m_busy and turns its result into dialog state. True from
// `attempt` emits finished(true). False leaves the dialog open without adding an error, because
// the attempt has either set its own text or has nothing to report.
QCoro::Task<> DeleteAccountState::guarded(QString label, std::function<QCoro::Task<bool>(FlowScope &)> attempt)
{
    // Failures are shown in the dialog, not as messages: "reauth_required" asks for the second
    // proof, anything else is the error line.
    UserFlow flow{.label = std::move(label), .toasts = nullptr, .report = FailureReport::log, .failureText = {}};
    QCoro::Task<> running =
        runUserFlow(this, &m_busy, std::move(flow), [this, attempt](FlowScope &scope) -> QCoro::Task<> {
            bool deleted = false;
            try {
                QCoro::Task<bool> trying = attempt(scope);
                deleted = co_await std::move(trying);
            } catch (const SyncApiException &e) {
                // Comes before any member is touched, because the dialog may have closed while the
                // attempt was suspended.
                scope.checkOpen();
                if (e.detail() == QLatin1String("reauth_required"))
                    setNeedsReauth(true);
                else
                    setError(errorMessage(e));
                co_return;
            } catch (const FlowClosed &) {
                // Must stand ahead of the general handler, so that a closed dialog is passed on to
                // runUserFlow and not shown as an error line.
                throw;
            } catch (const std::exception &e) {
                scope.checkOpen();
                setError(errorMessage(e));
                co_return;
            }
            if (deleted)
                emit finished(true);
        });
    co_await std::move(running);
}

void DeleteAccountState::deleteForever() { launchDetached(deleteFlow(), QStringLiteral("deleting the account")); }

void DeleteAccountState::reauth(const QString &provider)
{
    launchDetached(reauthFlow(provider), QStringLiteral("proving the account again"));
}

QCoro::Task<> DeleteAccountState::deleteFlow()
{
    // A second tap while an attempt runs ends here, so no second request is sent.
    if (m_busy.isSet() || !m_service)
        co_return;
    // Without a password the account proves itself by a recent sign-in; nothing is sent otherwise.
    if (m_passwordless && !m_service->recentlySignedIn()) {
        setNeedsReauth(true);
        co_return;
    }
    setError({});
    // A copy, so typing in the field during the request does not change what is sent. Accounts
    // without a password send an empty one.
    const QString password = m_passwordless ? QString() : m_password;
    QPointer<SyncService> service = m_service;
    QCoro::Task<> running = guarded(QStringLiteral("deleting the account"),
                                    [service, password](FlowScope &scope) -> QCoro::Task<bool> {
                                        QCoro::Task<> deleting = service->deleteAccount(password);
                                        co_await scope.step(std::move(deleting));
                                        co_return true;
                                    });
    co_await std::move(running);
}

// Goes through four steps in order: a browser sign-in, a check that it is the same account,
// adopting the new session, and the deletion. A throw in one of them skips the rest and is shown
// by guarded.
QCoro::Task<> DeleteAccountState::reauthFlow(QString provider)
{
    if (m_busy.isSet() || !m_service || !m_browserProof)
        co_return;
    setError({});
    QPointer<SyncService> service = m_service;
    BrowserProof proof = m_browserProof;
    QCoro::Task<> running = guarded(
        QStringLiteral("proving the account again"),
        [this, service, proof, provider](FlowScope &scope) -> QCoro::Task<bool> {
            QCoro::Task<std::optional<GoogleSession>> signing = proof(provider);
            const std::optional<GoogleSession> session = co_await scope.step(std::move(signing));
            // No session means the sign-in gave nothing to check, so the dialog simply stays open
            // with no error text.
            if (!session || !service)
                co_return false;
            // Only the signed-in account may prove itself.
            if (session->email.trimmed().toLower() != service->emailText().trimmed().toLower()) {
                setError(::tr(QStringLiteral("登录的不是当前账号，请用同一个账号验证。"),
                              QStringLiteral("That is not the signed-in account. Verify with the same account.")));
                co_return false;
            }
            // Adopted before the deletion, so that the request with its empty password rests on
            // the sign-in just made.
            QCoro::Task<> adopting = service->signInWithGoogle(*session);
            co_await scope.step(std::move(adopting));
            QCoro::Task<> deleting = service->deleteAccount(QString());
            co_await scope.step(std::move(deleting));
            co_return true;
        });
    co_await std::move(running);
}

// ---- the page ----

AccountDataState::AccountDataState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_sync(m_deps.syncService)
{
    // Passes the service's signal on as the page's own, so that bindings to signedIn are read
    // again.
    if (m_sync)
        connect(m_sync, &SyncService::signedInChanged, this, &AccountDataState::signedInChanged);
}

bool AccountDataState::signedIn() const { return m_sync && m_sync->signedIn(); }

void AccountDataState::launch(QCoro::Task<> task, const QString &label) { launchDetached(std::move(task), label); }

void AccountDataState::confirmSignOut() { launch(signOutFlow(), QStringLiteral("signing out")); }
void AccountDataState::confirmClearLocalData()
{
    launch(clearLocalDataFlow(), QStringLiteral("clearing the data on this device"));
}
void AccountDataState::confirmDeleteAccount() { launch(deleteAccountFlow(), QStringLiteral("deleting the account")); }

bool AccountDataState::compactClearDialog(qreal windowHeight, qreal textScale)
{
    // A scale of zero or less is taken as 1, which also avoids dividing by zero. A window 700 high
    // at scale 1.4 counts as 500 and is compact; at scale 1 it stays 700 and is not.
    const qreal scale = textScale > 0 ? textScale : 1.0;
    return windowHeight / scale < 520;
}

QString AccountDataState::wipeMessage(WipeOutcome outcome, const QStringList &remaining)
{
    switch (outcome) {
    case WipeOutcome::complete:
        return ::tr(QStringLiteral("已清除本机数据"), QStringLiteral("Data on this device has been cleared"));
    case WipeOutcome::partial: {
        QString text = ::tr(QStringLiteral("部分数据未能清除，请再试一次"),
                            QStringLiteral("Some data could not be cleared. Please try again"));
        QStringList names;
        for (const QString &label : remaining) {
            const QString name = remainingName(label);
            // Different labels can share one name: "doc library" and "document library" both
            // become the Cloud Space files, which should be listed once. Order follows the first
            // appearance.
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        }
        // When no label gave a usable name, the message is just the general sentence, without an
        // empty list after it.
        if (!names.isEmpty()) {
            const QString list = names.join(QStringLiteral(", "));
            text += QLatin1Char('\n')
                + ::tr(QStringLiteral("未清除：%1").arg(list), QStringLiteral("Not cleared: %1").arg(list));
        }
        return text;
    }
    case WipeOutcome::failed:
        // Leaves the switch for the shared last return, which thereby also gives a text for a
        // value outside the cases.
        break;
    }
    return ::tr(QStringLiteral("清除没有完成，请稍后重试"), QStringLiteral("Clearing did not finish. Please try again later"));
}

QCoro::Task<> AccountDataState::signOutFlow()
{
    if (!m_sync || !m_deps.dialogs)
        co_return;
    // Taken before the question opens; each turns null if its object is deleted while the user
    // decides, and is tested again afterwards.
    QPointer<Navigator> navigator = m_deps.navigator;
    QPointer<SyncService> sync = m_sync;
    Dialogs *dialogs = m_deps.dialogs;
    UserFlow flow{.label = QStringLiteral("signing out"), .toasts = m_deps.toasts, .report = FailureReport::show, .failureText = {}};
    QCoro::Task<> running = runUserFlow(this, &m_asking, std::move(flow), [=, this](FlowScope &scope) -> QCoro::Task<> {
        ConfirmSpec spec;
        spec.title = ::tr(QStringLiteral("退出登录？"), QStringLiteral("Sign out?"));
        spec.text = ::tr(QStringLiteral("本机的常用语会保留，只是不再同步"),
                         QStringLiteral("Phrases on this device are kept; syncing just stops"));
        spec.cancelLabel = ::tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
        spec.okLabel = ::tr(QStringLiteral("退出"), QStringLiteral("Sign out"));
        spec.key = QStringLiteral("sign-out-dialog");
        QCoro::Task<bool> asking = dialogs->confirm(spec);
        const bool yes = co_await scope.step(std::move(asking));
        if (!yes || !sync)
            co_return;
        QCoro::Task<> leaving = sync->signOut();
        // Awaited directly, not through scope.step as the question is, so closing the page does
        // not cut the sign-out short.
        co_await std::move(leaving);
        if (navigator)
            navigator->popToFirst();
    });
    co_await std::move(running);
}

QCoro::Task<> AccountDataState::clearLocalDataFlow()
{
    LocalDataWiper *wiper = m_deps.wiper;
    if (!wiper || wiper->running() || !m_deps.dialogs)
        co_return;
    const bool noBackup = !m_sync || !m_sync->signedIn();
    // Brought up to date before the sheet opens, because the sheet uses this object as its model.
    if (noBackup != m_noCloudBackup) {
        m_noCloudBackup = noBackup;
        emit noCloudBackupChanged();
    }
    QPointer<Navigator> navigator = m_deps.navigator;
    QPointer<LocalDataWiper> wiping = wiper;
    Dialogs *dialogs = m_deps.dialogs;
    Toasts *toasts = m_deps.toasts;
    std::function<void()> onWiped = m_deps.onWiped;
    UserFlow flow{.label = QStringLiteral("clearing the data on this device"), .toasts = toasts, .report = FailureReport::show, .failureText = {}};
    QCoro::Task<> running = runUserFlow(this, &m_asking, std::move(flow), [=, this](FlowScope &scope) -> QCoro::Task<> {
        SheetSpec question;
        question.view = settingsPageUrl(QStringLiteral("ClearDataDialog.qml"));
        question.model = this;
        question.bottomSheet = false;
        question.key = QStringLiteral("clear-local-data-dialog");
        QCoro::Task<QVariant> asking = dialogs->openSheet(question);
        const QVariant answer = co_await scope.step(std::move(asking));
        // The wiper is tested a second time because the question may have stood open for long, and
        // another wipe could have started or the wiper gone.
        if (!confirmAnswer(answer) || !wiping || wiping->running())
            co_return;
        // Nothing below stops once the wipe began: it runs to its end even if this page goes.
        SheetSpec progress;
        progress.view = settingsPageUrl(QStringLiteral("WipeProgressDialog.qml"));
        progress.bottomSheet = false;
        // The user cannot close the progress sheet while data is being removed.
        progress.dismissible = false;
        progress.key = QStringLiteral("clear-local-data-progress");
        // Started detached because openSheet completes only when its sheet closes; awaiting it
        // here would hold up the wipe itself.
        launchDetached(dialogs->openSheet(progress), QStringLiteral("wipe progress"));
        WipeOutcome outcome = WipeOutcome::complete;
        QStringList remaining;
        try {
            QCoro::Task<> wipe = wiping->wipe();
            co_await std::move(wipe);
        } catch (const LocalWipeIncomplete &e) {
            outcome = WipeOutcome::partial;
            remaining = e.failures();
        } catch (const std::exception &e) {
            qCWarning(lcScreens, "the local wipe failed: %s", e.what());
            outcome = WipeOutcome::failed;
        }
        if (navigator)
            navigator->popToFirst();
        // Runs after a partial wipe too, since some of the data is gone by then; only a failed one
        // skips it.
        if (outcome != WipeOutcome::failed && onWiped)
            onWiped();
        if (toasts)
            toasts->show(wipeMessage(outcome, remaining), kMessageMs);
    });
    co_await std::move(running);
}

QCoro::Task<> AccountDataState::deleteAccountFlow()
{
    if (!m_sync || !m_sync->signedIn() || !m_deps.dialogs)
        co_return;
    QPointer<Navigator> navigator = m_deps.navigator;
    Dialogs *dialogs = m_deps.dialogs;
    Toasts *toasts = m_deps.toasts;
    QPointer<SyncService> sync = m_sync;
    DeleteAccountState::BrowserProof proof = m_deps.browserProof;
    UserFlow flow{.label = QStringLiteral("deleting the account"), .toasts = toasts, .report = FailureReport::show, .failureText = {}};
    QCoro::Task<> running = runUserFlow(this, &m_asking, std::move(flow), [=, this](FlowScope &scope) -> QCoro::Task<> {
        // The page is the parent and may delete the dialog state first, so the pointer is tested
        // before each deleteLater.
        QPointer<DeleteAccountState> dialog = new DeleteAccountState(sync, proof, this);
        SheetSpec spec;
        spec.view = settingsPageUrl(QStringLiteral("DeleteAccountDialog.qml"));
        spec.model = dialog;
        spec.bottomSheet = false;
        spec.key = QStringLiteral("delete-account-dialog");
        QCoro::Task<QVariant> asking = dialogs->openSheet(spec);
        QVariant answer;
        try {
            answer = co_await scope.step(std::move(asking));
        } catch (...) {
            if (dialog)
                dialog->deleteLater();
            throw;
        }
        if (dialog)
            dialog->deleteLater();
        // The account was already deleted from within the dialog when the answer is yes; what
        // remains is to leave the page and say so. Any other answer keeps the user here.
        if (!confirmAnswer(answer))
            co_return;
        if (navigator)
            navigator->popToFirst();
        if (toasts)
            toasts->show(::tr(QStringLiteral("账号已注销"), QStringLiteral("Account deleted")), kMessageMs);
    });
    co_await std::move(running);
}
