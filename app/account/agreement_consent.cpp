/*
 * Keeps the user's acceptance of the terms as a small JSON text and decides when it has to be
 * written anew. tryParse() and toJson() convert between that text and AgreementConsent; the store
 * adds the file access and the clock. recordAccepted() loads first and writes only when the stored
 * consent is not current or has no time. Storage failures are logged and turned into none or
 * false.
 */
#include "account/agreement_consent.h"

#include "foundation/file_storage.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

// ISO 8601 in UTC with the zone letter: milliseconds always (QDateTime keeps no finer part).
QString utcText(const QDateTime &at)
{
    // For example, 12:30:00.5 at an offset of +02:00 is written as 10:30:00.500 with "Z".
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseTime(const QString &text)
{
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) {
        // Six-digit fractions: Qt reads at most milliseconds, so the rest is dropped first.
        static const QRegularExpression micros(QStringLiteral(R"(^(.*\.\d{3})\d+(.*)$)"));
        // With a time ending in "07.123456Z", the first group ends in "07.123", the digits 456 are
        // dropped and the second group is "Z", so the zone survives the cut.
        const QRegularExpressionMatch match = micros.match(text);
        if (match.hasMatch())
            at = QDateTime::fromString(match.captured(1) + match.captured(2), Qt::ISODateWithMs);
    }
    if (!at.isValid())
        return std::nullopt;
    return at.toUTC();
}

}  // namespace

std::optional<AgreementConsent> AgreementConsent::tryParse(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    try {
        const ordered_json json = jsonreading::parse(text->toUtf8());
        if (!json.is_object())
            return std::nullopt;
        AgreementConsent consent;
        const auto accepted = json.find("accepted");
        consent.accepted = accepted != json.end() && accepted->is_boolean() && accepted->get<bool>();
        const auto version = json.find("version");
        // A number is turned into its JSON text, so 7 becomes "7". A missing or null version
        // leaves the text empty.
        if (version != json.end() && !version->is_null())
            consent.version = version->is_string() ? jsonreading::text(*version) : QString::fromStdString(version->dump());
        const auto at = json.find("acceptedAt");
        // An unreadable time does not reject the consent, but recordAccepted() then replaces it
        // with one that has a time.
        if (at != json.end() && at->is_string())
            consent.acceptedAt = parseTime(jsonreading::text(*at));
        return consent;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString AgreementConsent::toJson() const
{
    ordered_json json = ordered_json::object();
    json["accepted"] = accepted;
    json["version"] = jsonreading::utf8(version);
    // The key is written even without a time, as an explicit null, which tryParse() reads back as
    // no time.
    json["acceptedAt"] = acceptedAt ? ordered_json(jsonreading::utf8(utcText(*acceptedAt))) : ordered_json(nullptr);
    return QString::fromStdString(json.dump());
}

AgreementConsentStore::AgreementConsentStore(std::shared_ptr<PhraseStorage> storage, std::shared_ptr<Clock> clock)
    : m_storage(std::move(storage)), m_clock(std::move(clock))
{
}

QCoro::Task<std::optional<AgreementConsent>> AgreementConsentStore::load()
{
    try {
        QCoro::Task<std::optional<QString>> reading = m_storage->read();
        const std::optional<QString> text = co_await reading;
        // Text that is not a consent gives none without a warning; the warning below is for a
        // failure of the storage itself.
        co_return AgreementConsent::tryParse(text);
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "the agreement consent could not be read: %s", e.what());
        co_return std::nullopt;
    }
}

QCoro::Task<bool> AgreementConsentStore::recordAccepted()
{
    try {
        QCoro::Task<std::optional<AgreementConsent>> loading = load();
        const std::optional<AgreementConsent> stored = co_await loading;
        // Returning here without a write is what keeps the time of the first acceptance. A current
        // consent that lacks its time goes on and gets the present one.
        if (stored && stored->isCurrent() && stored->acceptedAt)
            co_return true;
        AgreementConsent consent;
        consent.accepted = true;
        consent.version = agreementVersion;
        consent.acceptedAt = m_clock->now().toUTC();
        QCoro::Task<> writing = m_storage->write(consent.toJson());
        co_await writing;
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "the agreement consent could not be written: %s", e.what());
        // Reached when the write fails; a failed read has already become none inside load(), so it
        // leads to a fresh write instead.
        co_return false;
    }
}

std::shared_ptr<PhraseStorage> createAgreementConsentStorage()
{
    return std::make_shared<FileStorage>(QStringLiteral("agreement_consent.json"));
}
