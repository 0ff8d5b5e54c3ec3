#pragma once

#include "account/agreement_consent.h"
#include "account/google_auth.h"
#include "foundation/timing.h"
#include "screens/account/legal_links.h"
#include "widgets/user_flow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class Dialogs;
class TimerFactory;
class LegalLinks;
class PhraseStorage;
class RemoteSignInConfigService;
class SyncService;
class Toasts;
class UrlLauncher;

// The sign-in screen: e-mail sign-in, creating an account or resetting a password with an e-mailed
// code, and the guest entry. It serves as the main shell's gate while the sync engine has neither
// a session nor guest mode (it then never closes itself: the shell replaces it), and as a page
// pushed from the Settings tab that closes itself after a sign-in. Every action first makes sure
// the user has accepted the terms. AccountScreen.qml shows it.
//
// The form's texts are held here only while the screen lives; the password is passed on exactly
// as typed and never logged.
class AccountScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loginMode READ loginMode NOTIFY modeChanged)
    Q_PROPERTY(bool registerMode READ registerMode NOTIFY modeChanged)
    Q_PROPERTY(bool resetMode READ resetMode NOTIFY modeChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool agreed READ agreed NOTIFY agreedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY codeSentChanged)
    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY passwordVisibleChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool gate READ gate CONSTANT)
    // A back button: the screen was pushed as a page.
    Q_PROPERTY(bool canGoBack READ canGoBack CONSTANT)
    Q_PROPERTY(bool laterOffered READ laterOffered CONSTANT)
    // The guest entry, offered only while there is no session.
    Q_PROPERTY(bool guestOffered READ guestOffered NOTIFY sessionChanged)
    Q_PROPERTY(LegalLinks *legalLinks READ legalLinks CONSTANT)
    // The provider buttons, as the service's switches decide (never in reset mode).
    Q_PROPERTY(bool googleVisible READ googleVisible NOTIFY providersChanged)
    Q_PROPERTY(bool appleVisible READ appleVisible NOTIFY providersChanged)
    // An unfinished Google sign-in was found: the banner that finishes it with the short code.
    Q_PROPERTY(bool staleGoogleSignIn READ staleGoogleSignIn NOTIFY providersChanged)
public:
    enum class Mode { login, registerAccount, reset };
    Q_ENUM(Mode)

    struct Deps {
        SyncService *service = nullptr;
        Dialogs *dialogs = nullptr;
        Toasts *toasts = nullptr;
        UrlLauncher *launcher = nullptr;  // the legal links
        // The provider switches: asked once more when the screen opens while unverified.
        RemoteSignInConfigService *signInConfig = nullptr;
        // Where the consent is kept; none: "agreement_consent.json".
        std::shared_ptr<PhraseStorage> consentStorage;
        std::shared_ptr<Clock> clock;  // none: the system clock
        // The browser sign-in clients of the program (they outlive the screen); none: no entry.
        GoogleAuthClient *googleClient = nullptr;
        GoogleAuthClient *appleClient = nullptr;
        std::shared_ptr<TimerFactory> timers;  // none: QTimer
        // Closes the page; none for the gate, which its owner replaces.
        std::function<void()> close;
    };
    struct Options {
        bool allowLater = false;
        bool gate = false;
        bool startInRegister = false;
        // Called by the guest entry instead of entering guest mode here (the gate's owner does it).
        std::function<void()> onEnterGuest;
    };

    AccountScreenState(Deps deps, Options options, QObject *parent = nullptr);
    ~AccountScreenState() override;

    Mode mode() const { return m_mode; }
    bool loginMode() const { return m_mode == Mode::login; }
    bool registerMode() const { return m_mode == Mode::registerAccount; }
    bool resetMode() const { return m_mode == Mode::reset; }
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    QString code() const { return m_code; }
    void setCode(const QString &code);
    bool agreed() const { return m_agreed; }
    bool busy() const { return m_busy.isSet(); }
    bool codeSent() const { return m_codeSent; }
    bool passwordVisible() const { return m_passwordVisible; }
    void setPasswordVisible(bool visible);
    QString error() const { return m_error; }
    bool gate() const { return m_options.gate; }
    bool canGoBack() const { return !m_options.gate && bool(m_deps.close); }
    bool laterOffered() const { return m_options.allowLater && !m_options.gate; }
    bool guestOffered() const;
    LegalLinks *legalLinks() const { return m_legalLinks; }
    bool googleVisible() const;
    bool appleVisible() const;
    bool staleGoogleSignIn() const { return m_staleGoogle; }

    // A finished browser sign-in is taken over without a click: up to 25 tries, 3 s apart.
    static constexpr int kRecoverAttempts = 25;
    static constexpr int kRecoverIntervalMs = 3000;

    // The consent box changed by the user.
    Q_INVOKABLE void setAgreed(bool agreed);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void enterGuest();
    Q_INVOKABLE void googleContinue();
    Q_INVOKABLE void appleContinue();
    // The stale-sign-in banner: its code, or giving the flow up.
    Q_INVOKABLE void googleResume(const QString &code);
    Q_INVOKABLE void dismissStale();
    Q_INVOKABLE void showLogin() { switchTo(Mode::login); }
    Q_INVOKABLE void showRegister() { switchTo(Mode::registerAccount); }
    Q_INVOKABLE void showReset() { switchTo(Mode::reset); }
    // The back button and "Maybe later".
    Q_INVOKABLE void close();

    void switchTo(Mode mode);
    // The flows behind the taps above, to be awaited.
    QCoro::Task<> submitFlow();
    QCoro::Task<> sendCodeFlow();
    QCoro::Task<> enterGuestFlow();
    QCoro::Task<> providerFlow(bool apple);
    QCoro::Task<> googleResumeFlow(QString code);
    // The recovery of a sign-in finished while the screen was away; for tests.
    QCoro::Task<> recoverWebLogin(bool apple);

Q_SIGNALS:
    void modeChanged();
    void emailChanged();
    void passwordChanged();
    void codeChanged();
    void agreedChanged();
    void busyChanged();
    void codeSentChanged();
    void passwordVisibleChanged();
    void errorChanged();
    void sessionChanged();
    void providersChanged();

private:
    using Action = std::function<QCoro::Task<>(FlowScope &)>;
    // Runs one action: busy while it runs, its failure in the error line.
    QCoro::Task<> run(QString label, Action action);
    // True when the user has accepted the terms (asking first when the box is not ticked).
    QCoro::Task<bool> ensureAgreement();
    QCoro::Task<> loadConsent();
    void setError(const QString &error);
    void setAgreedValue(bool agreed);
    GoogleLoginController *controller(bool apple);
    // Acts on the outcome of a browser sign-in (a GoogleLoginOutcome).
    QCoro::Task<> handleGoogle(GoogleLoginOutcome outcome);
    void setStale(bool stale);

    Deps m_deps;
    Options m_options;
    QPointer<SyncService> m_service;
    AgreementConsentStore m_consent;
    LegalLinks *m_legalLinks;
    Mode m_mode = Mode::login;
    QString m_email;
    QString m_password;
    QString m_code;
    bool m_agreed = false;
    bool m_agreementTouched = false;
    bool m_codeSent = false;
    bool m_passwordVisible = false;
    QString m_error;
    BusyFlag m_busy;
    bool m_staleGoogle = false;
    GoogleLoginController *m_google = nullptr;
    GoogleLoginController *m_appleWeb = nullptr;
};
