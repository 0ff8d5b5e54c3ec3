/*
 * Pins how account records, feedback items and sync changes are read from JSON and written back,
 * down to the key order, and which input raises AppError instead of falling back to a default. It
 * also covers the shared JSON reading helpers, the names of the sign-in intents and the translated
 * messages. The record tests build their input from literal text and need no service or storage.
 * The last test sets the process-wide language, so each check there sets the language it needs
 * first.
 */
#include "account/account_info.h"
#include "account/feedback_item.h"
#include "account/google_models.h"
#include "foundation/app_error.h"
#include "foundation/json_reading.h"
#include "l10n/account_email_strings.h"
#include "l10n/lang.h"
#include "sync/remote_change.h"

#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {
// Uses the JSON library directly, not jsonreading::parse, so an AppError in a test can only come
// from the record being read.
Json parse(const char *text) { return Json::parse(text); }
}  // namespace

class TestAccountRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a JSON text and the fields expected from it. In rows with readable false the
    // other columns are fillers that the test does not fetch.
    void accountInfoFromJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<QString>("googleEmail");  // "-" for none
        QTest::addColumn<bool>("relay");
        QTest::addColumn<qint64>("unread");
        // Sets the defaults: every field may be missing, and then numbers are 0, texts and lists
        // empty, the flag false and the Google e-mail absent.
        QTest::newRow("empty") << "{}" << true << qint64(0) << "" << QStringList() << "-" << false << qint64(0);
        QTest::newRow("full")
            << R"({"id":7,"email":"a@b.c","login_methods":["password","google"],"google_email":"g@x","email_is_private_relay":true,"feedback_unread":3,"extra":1})"
            << true << qint64(7) << "a@b.c" << QStringList{"password", "google"} << "g@x" << true << qint64(3);
        // Entries of the wrong type are dropped one by one and the order of the rest is kept; the
        // record itself still reads.
        QTest::newRow("non-text methods skipped")
            << R"({"login_methods":["password",3,"google",null]})" << true << qint64(0) << ""
            << QStringList{"password", "google"} << "-" << false << qint64(0);
        QTest::newRow("methods not a list")
            << R"({"login_methods":"google"})" << true << qint64(0) << "" << QStringList() << "-" << false << qint64(0);
        // An empty address must come out as absent, not as a present but empty text, so "no Google
        // e-mail" has one form.
        QTest::newRow("empty google e-mail")
            << R"({"google_email":""})" << true << qint64(0) << "" << QStringList() << "-" << false << qint64(0);
        QTest::newRow("google e-mail not text")
            << R"({"google_email":5})" << true << qint64(0) << "" << QStringList() << "-" << false << qint64(0);
        // The flag is read leniently: the text "true" is not a boolean and counts as false,
        // without an error.
        QTest::newRow("relay as text") << R"({"email_is_private_relay":"true"})" << true << qint64(0) << ""
                                       << QStringList() << "-" << false << qint64(0);
        QTest::newRow("reals truncated") << R"({"id":12.9,"feedback_unread":2.5})" << true << qint64(12) << ""
                                         << QStringList() << "-" << false << qint64(2);
        // The cut goes towards zero, so -3.7 gives -3; rounding down would give -4.
        QTest::newRow("negative real") << R"({"id":-3.7})" << true << qint64(-3) << "" << QStringList() << "-" << false
                                       << qint64(0);
        QTest::newRow("nulls as missing") << R"({"id":null,"email":null,"feedback_unread":null})" << true << qint64(0)
                                          << "" << QStringList() << "-" << false << qint64(0);
        // From here on the wrong type is an error. A number field takes neither text, even if it
        // looks like a number, nor a boolean, and email takes no number, although null in the same
        // fields is fine.
        QTest::newRow("id as text") << R"({"id":"12"})" << false << qint64(0) << "" << QStringList() << "-" << false
                                    << qint64(0);
        QTest::newRow("unread as bool") << R"({"feedback_unread":true})" << false << qint64(0) << "" << QStringList()
                                        << "-" << false << qint64(0);
        QTest::newRow("email as number") << R"({"email":5})" << false << qint64(0) << "" << QStringList() << "-"
                                         << false << qint64(0);
    }
    void accountInfoFromJson()
    {
        QFETCH(QString, json);
        QFETCH(bool, readable);
        const Json value = Json::parse(json.toStdString());
        // Leaves before the other columns are fetched, since a record that throws has no fields to
        // compare.
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(AppError, AccountInfo::fromJson(value));
            return;
        }
        QFETCH(qint64, id);
        QFETCH(QString, email);
        QFETCH(QStringList, methods);
        QFETCH(QString, googleEmail);
        QFETCH(bool, relay);
        QFETCH(qint64, unread);
        const AccountInfo info = AccountInfo::fromJson(value);
        QCOMPARE(info.id(), id);
        QCOMPARE(info.email(), email);
        QCOMPARE(info.loginMethods(), methods);
        // Turns the "-" of the table back into an absent value, so that absent and empty stay
        // apart in the comparison.
        QCOMPARE(info.googleEmail(), googleEmail == "-" ? std::nullopt : std::optional<QString>(googleEmail));
        QCOMPARE(info.emailIsPrivateRelay(), relay);
        QCOMPARE(info.feedbackUnread(), unread);
        // What toJson writes reads back equal.
        QCOMPARE(AccountInfo::fromJson(info.toJson()), info);
    }

    void accountInfoDerivedAndWritten()
    {
        QVERIFY(AccountInfo(1, "e", {"apple"}).lacksPassword());
        QVERIFY(!AccountInfo(1, "e", {"password", "apple"}).lacksPassword());
        // An account with no known methods is not reported as lacking a password; that takes at
        // least one method, and none of them "password".
        QVERIFY(!AccountInfo(1, "e", {}).lacksPassword());
        QVERIFY(AccountInfo(1, "e", {"apple", "google"}).googleLinked());
        QVERIFY(AccountInfo(1, "e", {"apple"}).appleLinked());
        // Comparing the dumped text also pins the key order. Empty methods, a false relay flag and
        // an absent Google e-mail are left out, while feedback_unread is written even when it is
        // 0.
        QCOMPARE(AccountInfo(4, "a@b.c").toJson().dump(),
                 std::string(R"({"id":4,"email":"a@b.c","feedback_unread":0})"));
        QCOMPARE(
            AccountInfo(4, "a", {"google"}, QString("g"), true, 2).toJson().dump(),
            std::string(
                R"({"id":4,"email":"a","feedback_unread":2,"login_methods":["google"],"email_is_private_relay":true,"google_email":"g"})"));
    }

    void feedbackItem()
    {
        // The time is in seconds and its fraction is dropped: 1700000000.9 becomes 1700000000. A
        // null replied_at is accepted like a missing one.
        const FeedbackItem item =
            FeedbackItem::fromJson(parse(R"({"message":"hi","created_at":1700000000.9,"replied_at":null})"));
        QCOMPARE(item.message(), QString("hi"));
        QCOMPARE(item.createdAt(), QDateTime::fromSecsSinceEpoch(1700000000));
        QCOMPARE(item.createdAt().timeSpec(), Qt::LocalTime);
        QCOMPARE(item.reply(), QString());
        QVERIFY(!item.unread() && !item.hasReply());
        // Zero, negative and missing times all end at the epoch, so createdAt is a valid date in
        // each of these cases.
        const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0);
        QCOMPARE(FeedbackItem::fromJson(parse(R"({"created_at":0})")).createdAt(), epoch);
        QCOMPARE(FeedbackItem::fromJson(parse(R"({"created_at":-5})")).createdAt(), epoch);
        QCOMPARE(FeedbackItem::fromJson(parse("{}")).createdAt(), epoch);
        const FeedbackItem replied = FeedbackItem::fromJson(parse(R"({"reply":"yes","unread":true,"replied_at":3})"));
        QVERIFY(replied.hasReply() && replied.unread());

        // Unlike the relay flag of AccountInfo, unread must be a real boolean here: 1 is refused.
        // The last entry is a list where an object is needed.
        for (const char *bad : {R"({"message":1})", R"({"created_at":"1"})", R"({"reply":3})", R"({"replied_at":"x"})",
                                R"({"unread":1})", R"([])"})
            QVERIFY_THROWS_EXCEPTION(AppError, FeedbackItem::fromJson(parse(bad)));
        QCOMPARE(FeedbackItem::listFromJson(parse(R"([{"message":"a"},{"message":"b"}])")).size(), 2);
        // One bad entry fails the whole list; the good entry before it is not returned on its own.
        QVERIFY_THROWS_EXCEPTION(AppError, FeedbackItem::listFromJson(parse(R"([{"message":"a"},{"reply":3}])")));
        QVERIFY_THROWS_EXCEPTION(AppError, FeedbackItem::listFromJson(parse(R"({"message":"a"})")));
    }

    void remoteChangeWireForm()
    {
        // The id has a colon of its own, which shows that key() just joins kind and id: "phrase"
        // and "p:1" give "phrase:p:1".
        const RemoteChange change("phrase", "p:1", Json{{"content", "x"}, {"pos", 2}}, 1700000000123, false);
        QCOMPARE(
            change.toJson().dump(),
            std::string(
                R"({"kind":"phrase","id":"p:1","data":{"content":"x","pos":2},"updated_at":1700000000123,"deleted":false})"));
        QCOMPARE(RemoteChange::fromJson(change.toJson()), change);
        QCOMPARE(change.key(), QString("phrase:p:1"));
        // 18446744073709551615 is 2^64 - 1, beyond the 9223372036854775807 a qint64 can hold. A
        // plain conversion would turn it into -1, so the change must be refused.
        QVERIFY_THROWS_EXCEPTION(
            AppError,
            RemoteChange::fromJson(parse(R"({"kind":"group","id":"g","data":{},"updated_at":18446744073709551615})")));
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 RemoteChange::fromJson(parse(R"({"kind":1,"id":"g","data":{},"updated_at":1})")));
    }

    void jsonReading()
    {
        // Brackets 63 deep are read and 65 deep refused, so the nesting limit lies between; the
        // limit keeps hostile depth from using up the stack.
        QCOMPARE(jsonreading::parse(QByteArray(63, '[') + QByteArray(63, ']')).is_array(), true);
        QVERIFY_THROWS_EXCEPTION(AppError, jsonreading::parse(QByteArray(65, '[') + QByteArray(65, ']')));
        // The byte c3 opens a two-byte UTF-8 character, but 28 is a plain "(" and cannot continue
        // it, so the text is not valid UTF-8.
        QVERIFY_THROWS_EXCEPTION(AppError, jsonreading::parse("\"\xc3\x28\""));
        QVERIFY_THROWS_EXCEPTION(AppError, jsonreading::parse(""));
        // Casting a double beyond the range of qint64 is undefined in C++, so 1e300 must be held
        // at the largest value instead.
        QCOMPARE(jsonreading::truncatedInt(Json(1e300)), std::numeric_limits<qint64>::max());
        QCOMPARE(jsonreading::truncatedInt(Json(-2.9)), qint64(-2));
    }

    void intentNames()
    {
        QCOMPARE(googleAuthIntentName(GoogleAuthIntent::login), QString("login"));
        QCOMPARE(googleAuthIntentName(GoogleAuthIntent::link), QString("link"));
        QCOMPARE(googleAuthIntentFromName("link"), std::optional(GoogleAuthIntent::link));
        // Names match by exact case, and an unknown name gives no value rather than a default
        // intent.
        QCOMPARE(googleAuthIntentFromName("Link"), std::nullopt);
    }

    // The nine-language texts follow the current language at every read; languages outside the
    // nine read English.
    void nineLanguageTexts()
    {
        const QList<QPair<AppLang, QString>> cases = {
            {AppLang::zh, "这个账号已经设置过密码了"},
            {AppLang::zhHant, "這個帳號已經設定過密碼了"},
            {AppLang::ptBr, "Esta conta já tem senha"},
            {AppLang::it, "This account already has a password"},
            {AppLang::ru, "This account already has a password"},
        };
        for (const auto &[lang, expected] : cases) {
            // Set before each read, because the message is chosen when it is asked for; a text
            // kept from an earlier round would fail the next one.
            Lang::setCurrent(lang);
            QCOMPARE(passwordAlreadySetMessage(), expected);
        }
        Lang::setCurrent(AppLang::de);
        // termsSoon is one shared object, so reading German here shows that it holds no text fixed
        // at start-up.
        QVERIFY(CnStrings::termsSoon.text().startsWith("Die Nutzungsbedingungen"));
        Lang::setCurrent(AppLang::en);
        QCOMPARE(emailTakenMessage(),
                 QString("This email already has an account. Sign in with it, then link Apple in Settings"));
    }
};

// Runs with a QCoreApplication only, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAccountRecords)
#include "tst_account_records.moc"
