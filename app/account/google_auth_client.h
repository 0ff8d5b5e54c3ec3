#pragma once

#include "account/google_models.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// A browser sign-in started earlier and not finished yet. The verifier is a secret: it lives in
// the credential store, never in the pending-flow file.
struct GooglePendingFlow {
    QString flowId;
    QString appVerifier;
    GoogleAuthIntent intent = GoogleAuthIntent::login;
    QDateTime startedAt;
};

// A sign-in client of one provider. The browser client is the only one on this build; tests use
// scripted ones.
class GoogleAuthClient {
public:
    virtual ~GoogleAuthClient() = default;

    virtual GoogleAuthMethod method() const = 0;
    // Whether the client may be used at all in this edition.
    virtual bool usable() const = 0;
    // Whether the waiting dialog may offer the short-code field.
    virtual bool acceptsManualCode() const = 0;

    // Carries one flow from its start to a result.
    virtual QCoro::Task<GoogleAuthResult> authorize(GoogleAuthRequest request) = 0;
    // Finishes the running flow with a code typed by the user; false when no flow runs or the code
    // is blank.
    virtual bool submitManualCode(const QString &code) = 0;
    // Ends the running flow as cancelled.
    virtual void cancel() = 0;
    virtual QCoro::Task<std::optional<GooglePendingFlow>> loadPending() = 0;
    // Completes the saved login flow: with a code at once, else by asking the service.
    virtual QCoro::Task<GoogleAuthResult> adoptPending(QString code) = 0;
    virtual QCoro::Task<> discardPending() = 0;
    // Lets the next "ready" answer of the same flow be claimed again.
    virtual void releaseClaim() = 0;
};
