#pragma once

#include "account/google_auth_client.h"
#include "foundation/timing.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppLifecycle;
class CredentialStore;
class OneShotTimer;
class PhraseStorage;
class RepeatingTimer;
class SyncApi;
class TimerFactory;

// A fresh random verifier: 32 secure random bytes, base64url without padding (43 characters).
QString newAppVerifier();
// The verifier's S256 challenge: base64url of the SHA-256 of its UTF-8 bytes, without padding.
QString appChallengeOf(const QString &verifier);

// The provider's unfinished browser sign-in, kept so that a sign-in finished while the program was
// away or closed can still be taken over: "<provider>_web_pending_flow.json" holds the flow's id,
// intent and start time, the credential store the verifier (item "<provider>_web_pending_verifier").
// A flow is forgotten once more than 600 s old. Failures never reach the caller; a flow whose file
// or verifier cannot be read counts as absent.
class GooglePendingStore {
public:
    static constexpr qint64 kLifetimeMs = 600'000;

    GooglePendingStore(QString provider, std::shared_ptr<PhraseStorage> storage,
                       std::shared_ptr<CredentialStore> credentials, std::shared_ptr<Clock> clock);

    QCoro::Task<> save(GooglePendingFlow flow);
    QCoro::Task<std::optional<GooglePendingFlow>> load();
    QCoro::Task<> clear();

    QString credentialKey() const { return m_provider + QStringLiteral("_web_pending_verifier"); }
    static bool isExpired(const GooglePendingFlow &flow, const QDateTime &now);

private:
    QString m_provider;
    std::shared_ptr<PhraseStorage> m_storage;
    std::shared_ptr<CredentialStore> m_credentials;
    std::shared_ptr<Clock> m_clock;
};

// Google or Apple sign-in through the system browser: the service starts a flow (only the
// verifier's digest leaves the program), the browser opens its sign-in page, and the flow ends when
// a probe finds it ready (every 3 s and whenever the user returns to the program), when the user
// types the short code the page shows, when the user cancels, or after 60 s. One flow runs at a
// time; a newer one replaces it. A flow that the service reports ready is claimed once, so the
// running flow, the sign-in screen's recovery and a typed code never redeem it twice.
//
// Only https addresses are handed to the browser. The verifier, the codes and the service's token
// are never logged.
class BrowserGoogleAuthClient : public QObject, public GoogleAuthClient {
    Q_OBJECT
public:
    struct Deps {
        SyncApi *api = nullptr;  // must outlive the client
        QString provider = QStringLiteral("google");
        // Opens an address in the browser; true when it opened.
        std::function<QCoro::Task<bool>(QUrl)> openUrl;
        std::shared_ptr<PhraseStorage> storage;  // the pending-flow file
        std::shared_ptr<CredentialStore> credentials;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<TimerFactory> timers;
        AppLifecycle *lifecycle = nullptr;  // returns to the program probe at once
        int probeIntervalMs = 3000;
        int timeoutMs = 60'000;
    };

    explicit BrowserGoogleAuthClient(Deps deps, QObject *parent = nullptr);
    ~BrowserGoogleAuthClient() override;

    const QString &provider() const { return m_deps.provider; }

    GoogleAuthMethod method() const override { return GoogleAuthMethod::browser; }
    bool usable() const override { return true; }
    bool acceptsManualCode() const override { return true; }
    QCoro::Task<GoogleAuthResult> authorize(GoogleAuthRequest request) override;
    bool submitManualCode(const QString &code) override;
    // Ends the running flow as cancelled; a flow still being started is cancelled before its page
    // opens.
    void cancel() override;
    QCoro::Task<std::optional<GooglePendingFlow>> loadPending() override;
    QCoro::Task<GoogleAuthResult> adoptPending(QString code) override;
    QCoro::Task<> discardPending() override;
    void releaseClaim() override;

    // A probe now, as on a return to the program.
    void onResumed();

private:
    struct Active {
        QString flowId;
        QString appVerifier;
        QPromise<GoogleAuthResult> promise;
        QFuture<GoogleAuthResult> future;
        std::unique_ptr<OneShotTimer> timeout;
        std::unique_ptr<RepeatingTimer> probe;
    };

    // Ends the running flow with the result, when it is `only` (any flow when none is given).
    void finish(GoogleAuthResult result, const std::shared_ptr<Active> &only = nullptr);
    bool claim(const QString &flowId);
    QCoro::Task<QString> probe(QString flowId, QString appVerifier);
    QCoro::Task<> probeActive();

    Deps m_deps;
    GooglePendingStore m_pending;
    std::shared_ptr<Active> m_active;
    bool m_probing = false;
    std::optional<QString> m_claimedFlowId;
    int m_generation = 0;
    // The generation whose web start is in flight, and whether it was cancelled meanwhile.
    int m_starting = 0;
    bool m_cancelWhileStarting = false;
};

// Whether an address from the service may be handed to the browser: https with a host.
bool isOpenableSignInAddress(const QUrl &address);
