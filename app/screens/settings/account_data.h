#pragma once

#include "account/google_models.h"
#include "widgets/user_flow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Dialogs;
class LocalDataWiper;
class Navigator;
class SyncService;
class Toasts;

// The account deletion dialog: the password (for an account that has one), the last failure, and
// the second proof the service may ask for. An account without a password, or one the service
// answers "reauth_required" for, proves itself by a sign-in of at most 300 seconds ago, or by a
// fresh browser sign-in to the same e-mail where the browser proof is available.
// DeleteAccountDialog.qml shows it; finished() closes it.
class DeleteAccountState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool needsReauth READ needsReauth NOTIFY needsReauthChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool passwordless READ passwordless CONSTANT)
    Q_PROPERTY(bool googleAllowed READ googleAllowed CONSTANT)
    Q_PROPERTY(bool appleAllowed READ appleAllowed CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString reauthMessage READ reauthMessage CONSTANT)
public:
    // Signs in once more in the browser with a provider ("google" or "apple"): the session of the
    // account that signed in, or none when the user gave up. Throws with the words to show.
    using BrowserProof = std::function<QCoro::Task<std::optional<GoogleSession>>(QString provider)>;

    DeleteAccountState(SyncService *service, BrowserProof browserProof, QObject *parent = nullptr);

    QString password() const { return m_password; }
    void setPassword(const QString &password);
    QString error() const { return m_error; }
    bool needsReauth() const { return m_needsReauth; }
    bool busy() const { return m_busy.isSet(); }
    bool passwordless() const { return m_passwordless; }
    // A provider's button is offered when the account signs in with it and the browser proof exists.
    bool googleAllowed() const { return m_google && bool(m_browserProof); }
    bool appleAllowed() const { return m_apple && bool(m_browserProof); }
    QString body() const;
    QString reauthMessage() const;

    // "Delete forever".
    Q_INVOKABLE void deleteForever();
    // A provider's continue button ("google" or "apple").
    Q_INVOKABLE void reauth(const QString &provider);

    QCoro::Task<> deleteFlow();
    QCoro::Task<> reauthFlow(QString provider);

Q_SIGNALS:
    void passwordChanged();
    void errorChanged();
    void needsReauthChanged();
    void busyChanged();
    // The account is gone: the dialog closes with "yes".
    void finished(bool deleted);

private:
    void setError(const QString &error);
    void setNeedsReauth(bool needed);
    // Runs one try to delete; the attempt yields whether the account is gone.
    QCoro::Task<> guarded(QString label, std::function<QCoro::Task<bool>(FlowScope &)> attempt);

    QPointer<SyncService> m_service;
    BrowserProof m_browserProof;
    QString m_password;
    QString m_error;
    bool m_needsReauth = false;
    bool m_passwordless = false;
    bool m_google = false;
    bool m_apple = false;
    BusyFlag m_busy;
};

// The "Account & data" page: signing out, clearing everything this device keeps, and deleting the
// cloud account. Each ends by closing every page above the main shell. AccountDataPage.qml shows
// it, and ClearDataDialog.qml the question before a wipe.
class AccountDataState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasAccount READ hasAccount CONSTANT)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The wipe being asked about leaves nothing in the cloud to come back from.
    Q_PROPERTY(bool noCloudBackup READ noCloudBackup NOTIFY noCloudBackupChanged)
public:
    enum class WipeOutcome { complete, partial, failed };
    Q_ENUM(WipeOutcome)

    struct Deps {
        SyncService *syncService = nullptr;
        LocalDataWiper *wiper = nullptr;
        Navigator *navigator = nullptr;
        Dialogs *dialogs = nullptr;
        Toasts *toasts = nullptr;
        std::function<void()> onWiped;
        DeleteAccountState::BrowserProof browserProof;
    };

    explicit AccountDataState(Deps deps, QObject *parent = nullptr);

    bool hasAccount() const { return m_sync != nullptr; }
    bool signedIn() const;
    bool noCloudBackup() const { return m_noCloudBackup; }

    Q_INVOKABLE void confirmSignOut();
    Q_INVOKABLE void confirmClearLocalData();
    Q_INVOKABLE void confirmDeleteAccount();

    QCoro::Task<> signOutFlow();
    QCoro::Task<> clearLocalDataFlow();
    QCoro::Task<> deleteAccountFlow();

    // The wipe question lays its buttons inside the scrolling text when the window's height,
    // divided by the text scale, is below 520.
    Q_INVOKABLE static bool compactClearDialog(qreal windowHeight, qreal textScale);
    // The message after a wipe; for a partial wipe it names what remained.
    static QString wipeMessage(WipeOutcome outcome, const QStringList &remaining = {});

Q_SIGNALS:
    void signedInChanged();
    void noCloudBackupChanged();

private:
    void launch(QCoro::Task<> task, const QString &label);

    Deps m_deps;
    QPointer<SyncService> m_sync;
    bool m_noCloudBackup = true;
    BusyFlag m_asking;
};
