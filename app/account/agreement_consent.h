#pragma once

#include "foundation/timing.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class PhraseStorage;

// The version of the terms of use and privacy policy that this build asks the user to accept.
// A consent to any other version does not count.
inline const QString agreementVersion = QStringLiteral("2026-11-21");

// The user's acceptance of the terms, as kept in "agreement_consent.json".
struct AgreementConsent {
    bool accepted = false;
    QString version;
    std::optional<QDateTime> acceptedAt;  // UTC: when this version was first accepted

    // None for no text, blank text, text that is not JSON or JSON that is not an object. Only the
    // JSON value true counts as accepted; the version is the text form of "version" (a number
    // gives its digits); a time that does not parse is left out.
    static std::optional<AgreementConsent> tryParse(const std::optional<QString> &text);
    // {"accepted": .., "version": .., "acceptedAt": UTC ISO 8601 with milliseconds and "Z", or
    // null}, compact, in that key order.
    QString toJson() const;
    bool isCurrent() const { return accepted && version == agreementVersion; }
};

// The stored consent. Reading and writing never fail the caller.
class AgreementConsentStore {
public:
    explicit AgreementConsentStore(std::shared_ptr<PhraseStorage> storage,
                                   std::shared_ptr<Clock> clock = Clock::system());

    // The stored consent; none when the file is missing or cannot be read.
    QCoro::Task<std::optional<AgreementConsent>> load();
    // Makes sure a consent to the current version is stored: a current one with its time stays as
    // it is (the time of the first acceptance is kept); anything else is replaced by one made now.
    // True when a current consent is stored afterwards; false when it could not be written.
    QCoro::Task<bool> recordAccepted();

private:
    std::shared_ptr<PhraseStorage> m_storage;
    std::shared_ptr<Clock> m_clock;
};

// "agreement_consent.json" in the application-support folder.
std::shared_ptr<PhraseStorage> createAgreementConsentStorage();
