// The stored consent to the terms: what counts as current, the file's exact form, and that the
// time of the first acceptance of a version is kept.
#include "account/agreement_consent.h"

#include "support/await.h"
#include "support/fake_timing.h"
#include "support/memory_storage.h"

#include <QtTest>

// Parsing and writing are tested on plain text. The store tests run on a storage in memory and a
// fake clock, which makes the written time exact and lets the writes be counted.
class TstAgreementConsent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsStrictly_data();
    void readsStrictly();
    void writesCompactInKeyOrder();
    void recordKeepsFirstTimeOfCurrentVersion_data();
    void recordKeepsFirstTimeOfCurrentVersion();
    void writeFailureReturnsFalse();
};

// Three grades are told apart: text that gives no consent at all, a consent that reads but is not
// current, and a current one. In rows with parsed false the later columns are not compared.
void TstAgreementConsent::readsStrictly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("hasTime");
    QTest::newRow("current with time") << R"({"accepted":true,"version":"2026-11-21","acceptedAt":"2026-12-01T08:00:00.000Z"})"
                                       << true << true << "2026-11-21" << true;
    QTest::newRow("microseconds") << R"({"accepted":true,"version":"2026-11-21","acceptedAt":"2026-12-01T08:00:00.123456Z"})"
                                  << true << true << "2026-11-21" << true;
    // Only a real boolean true counts as acceptance; the text "true" still reads, but must not
    // pass as consent.
    QTest::newRow("accepted as text") << R"({"accepted":"true","version":"2026-11-21"})" << true << false
                                      << "2026-11-21" << false;
    // The number is kept as the text "2026", which differs from the current version, so the
    // consent is not current.
    QTest::newRow("version as number") << R"({"accepted":true,"version":2026})" << true << false << "2026" << false;
    QTest::newRow("older version") << R"({"accepted":true,"version":"2025-01-01","acceptedAt":"2025-01-02T00:00:00.000Z"})"
                                   << true << false << "2025-01-01" << true;
    // An unreadable time costs only the time; the consent stays current, and the user need not
    // accept again.
    QTest::newRow("bad time") << R"({"accepted":true,"version":"2026-11-21","acceptedAt":"yesterday"})" << true << true
                              << "2026-11-21" << false;
    QTest::newRow("blank") << "  \n" << false << false << "" << false;
    QTest::newRow("not json") << "{accepted" << false << false << "" << false;
    QTest::newRow("list") << "[true]" << false << false << "" << false;
}

void TstAgreementConsent::readsStrictly()
{
    QFETCH(QString, text);
    QFETCH(bool, parsed);
    const std::optional<AgreementConsent> consent = AgreementConsent::tryParse(text);
    QCOMPARE(consent.has_value(), parsed);
    if (!consent)
        return;
    QTEST(consent->isCurrent(), "current");
    QTEST(consent->version, "version");
    QTEST(consent->acceptedAt.has_value(), "hasTime");
}

void TstAgreementConsent::writesCompactInKeyOrder()
{
    // The 7 milliseconds show the padding: they must be written as .007.
    AgreementConsent consent{true, agreementVersion, QDateTime(QDate(2026, 12, 1), QTime(9, 30, 5, 7), QTimeZone::utc())};
    QCOMPARE(consent.toJson(), R"({"accepted":true,"version":"2026-11-21","acceptedAt":"2026-12-01T09:30:05.007Z"})");
    consent.acceptedAt.reset();
    consent.accepted = false;
    // A missing time is written as null; the key is not left out.
    QCOMPARE(consent.toJson(), R"({"accepted":false,"version":"2026-11-21","acceptedAt":null})");
}

void TstAgreementConsent::recordKeepsFirstTimeOfCurrentVersion_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("rewritten");
    // A null QString stands for a storage that was never written, which the test tells apart from
    // an empty text.
    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("malformed") << "{{" << true;
    QTest::newRow("older version") << R"({"accepted":true,"version":"2025-01-01","acceptedAt":"2025-01-02T00:00:00.000Z"})"
                                   << true;
    // The version is current, but there is no first time to keep, so the record is written again
    // with the clock's time.
    QTest::newRow("current without time") << R"({"accepted":true,"version":"2026-11-21","acceptedAt":null})" << true;
    QTest::newRow("current with time")
        << R"({"accepted":true,"version":"2026-11-21","acceptedAt":"2026-12-01T08:00:00.000Z"})" << false;
}

void TstAgreementConsent::recordKeepsFirstTimeOfCurrentVersion()
{
    QFETCH(QString, stored);
    QFETCH(bool, rewritten);
    auto storage = std::make_shared<MemoryStorage>();
    if (!stored.isNull())
        storage->text = stored;
    auto clock = std::make_shared<FakeClock>(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    AgreementConsentStore store(storage, clock);
    QVERIFY(awaitTask(store.recordAccepted()));
    // Counting writes also catches a needless rewrite with the same text, which comparing the
    // texts would miss.
    QCOMPARE(storage->writes, rewritten ? 1 : 0);
    if (rewritten)
        QCOMPARE(*storage->text, R"({"accepted":true,"version":"2026-11-21","acceptedAt":"2027-01-02T03:04:05.000Z"})");
    // Accepting again later keeps the first time.
    clock->advanceMs(86'400'000);
    const QString before = *storage->text;
    QVERIFY(awaitTask(store.recordAccepted()));
    QCOMPARE(*storage->text, before);
    QVERIFY(awaitTask(store.load())->isCurrent());
}

namespace {
// Reads as empty and fails on each write, to show what the store makes of a storage error.
class FailingStorage final : public PhraseStorage {
public:
    QCoro::Task<std::optional<QString>> read() override { co_return std::nullopt; }
    QCoro::Task<> write(QString) override
    {
        throw std::runtime_error("disk full");
        // Never reached, but it makes this function a coroutine. Without it the exception would
        // leave the call itself instead of being raised where the task is awaited.
        co_return;
    }
};
}  // namespace

void TstAgreementConsent::writeFailureReturnsFalse()
{
    AgreementConsentStore store(std::make_shared<FailingStorage>());
    // The exception must end inside the store and come back as false; load then finds nothing,
    // because the storage has no text.
    QVERIFY(!awaitTask(store.recordAccepted()));
    QVERIFY(!awaitTask(store.load()));
}

QTEST_GUILESS_MAIN(TstAgreementConsent)
#include "tst_agreement_consent.moc"
