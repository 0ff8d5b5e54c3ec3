// The one shape of a user flow (busy flag, owner check after each wait, failure shown or logged)
// and the one place a failure becomes words.
#include "foundation/app_error.h"
#include "l10n/lang.h"
#include "support/await.h"
#include "support/scripted_dialogs.h"
#include "sync/sync_api_exception.h"
#include "widgets/error_text.h"
#include "widgets/user_flow.h"

#include <QtTest>

#include <memory>

// The rows of serviceFailuresWorded() carry their errors in this type: a shared pointer to the
// base keeps a SyncApiException whole, where AppError values in the column would slice it.
Q_DECLARE_METATYPE(std::shared_ptr<AppError>)

namespace {
// An answer the test gives when it wants.
QCoro::Task<> waitFor(std::shared_ptr<DialogAnswer> answer) { co_await awaitAnswer(answer); }
}  // namespace

class TestUserFlow : public QObject {
    Q_OBJECT
private slots:
    // The language is shared by the whole process, and the expected sentences below are English
    // unless a row names another language.
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    void busyWhileRunningAndOnlyOnce()
    {
        QObject owner;
        RecordingToasts toasts;
        int changes = 0;
        // One flow from start to end changes the flag twice, so a second start that touched it
        // would push the count past 2.
        BusyFlag busy([&] { ++changes; });
        auto gate = std::make_shared<DialogAnswer>();
        int runs = 0;
        auto body = [&](FlowScope &scope) -> QCoro::Task<> {
            ++runs;
            co_await scope.step(waitFor(gate));
        };
        // The flow runs at once up to the closed gate and then hands back its task, so the flag is
        // set before the event loop has had a turn.
        QCoro::Task<> first = runUserFlow(&owner, &busy, {.label = QStringLiteral("t"), .toasts = &toasts}, body);
        QVERIFY(busy.isSet());
        // This can finish while the gate is still closed: a start that finds the flag set leaves
        // without running the body or waiting for the first flow.
        awaitTask(runUserFlow(&owner, &busy, {.label = QStringLiteral("t"), .toasts = &toasts}, body));
        QCOMPARE(runs, 1);  // the second start returned at once
        gate->resolve(QVariant());
        // The flag is cleared as the flow ends, so the first task is awaited before the flag is
        // read.
        awaitTask(std::move(first));
        QVERIFY(!busy.isSet());
        QCOMPARE(changes, 2);
        QVERIFY(toasts.shown.isEmpty());
    }

    // Nothing of the flow runs once its owner is gone, and nothing is shown.
    void ownerGoneEndsQuietly()
    {
        auto owner = std::make_unique<QObject>();
        RecordingToasts toasts;
        auto gate = std::make_shared<DialogAnswer>();
        bool after = false;
        QCoro::Task<> task = runUserFlow(owner.get(), nullptr, {.label = QStringLiteral("t"), .toasts = &toasts},
                                         [&](FlowScope &scope) -> QCoro::Task<> {
                                             // step() looks at the owner after the wait and, with
                                             // the owner gone, does not return to the body. The
                                             // error thrown below would otherwise leave a toast,
                                             // so the empty list also shows that the body did not
                                             // go on.
                                             co_await scope.step(waitFor(gate));
                                             after = true;
                                             throw AppError(AppError::Kind::storage, QStringLiteral("never"));
                                         });
        // The order matters: the owner must be gone before the gate opens, or the flow could wake
        // with it still there and go on.
        owner.reset();
        gate->resolve(QVariant());
        awaitTask(std::move(task));
        QVERIFY(!after);
        QVERIFY(toasts.shown.isEmpty());
    }

    // Where several sources of words are present, the rows fix which one wins: a precise reason
    // over the flow's own text, the flow's text over the kind's sentence, and a finished text over
    // the kind's.
    void failuresShownOrLogged_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("reason");  // -1: none
        QTest::addColumn<QString>("finished");
        QTest::addColumn<QString>("flowText");
        QTest::addColumn<bool>("logOnly");
        QTest::addColumn<QString>("shown");
        const int none = -1;
        const auto storage = int(AppError::Kind::storage);
        QTest::newRow("storage") << storage << none << "" << "" << false << "The file could not be read or written";
        QTest::newRow("format") << int(AppError::Kind::format) << none << "" << "" << false
                                << "The file is damaged or in a format the app cannot read";
        QTest::newRow("rejected") << int(AppError::Kind::rejected) << none << "" << "" << false << "This is not allowed";
        QTest::newRow("network") << int(AppError::Kind::network) << none << "" << "" << false
                                 << "Network unavailable. Please try again later";
        QTest::newRow("platform") << int(AppError::Kind::platform) << none << "" << "" << false
                                  << "The system could not do this. Please try again";
        QTest::newRow("state") << int(AppError::Kind::state) << none << "" << "" << false
                               << "This cannot be done right now";
        QTest::newRow("reason over kind") << storage << int(AppError::Reason::groupDepth) << "" << "" << false
                                          << "Groups go at most 3 levels deep";
        QTest::newRow("disk full") << storage << int(AppError::Reason::diskFull) << "" << "" << false
                                   << "Not enough disk space to save the file";
        // The error is built from the reason alone, so the storage in the kind column is not read
        // here; the sentence is the one for the kind that goes with ioError.
        QTest::newRow("a reason with no words of its own: the kind")
            << storage << int(AppError::Reason::ioError) << "" << "" << false
            << "The file could not be read or written";
        QTest::newRow("finished text wins") << int(AppError::Kind::network) << none << "Try later, says the service"
                                            << "" << false << "Try later, says the service";
        QTest::newRow("the flow's own words") << int(AppError::Kind::platform) << none << ""
                                              << "Could not copy." << false << "Could not copy.";
        QTest::newRow("a precise reason over the flow's words")
            << storage << int(AppError::Reason::readOnly) << "" << "Could not save." << false
            << "The file is on a read-only disk and cannot be saved";
        // This reason has words of its own, as the disk full row shows, so the empty text comes
        // from the report setting alone.
        QTest::newRow("logged only") << storage << int(AppError::Reason::diskFull) << "" << "" << true << "";
    }
    void failuresShownOrLogged()
    {
        QFETCH(int, kind);
        QFETCH(int, reason);
        QFETCH(QString, finished);
        QFETCH(QString, flowText);
        QFETCH(bool, logOnly);
        QFETCH(QString, shown);
        QObject owner;
        RecordingToasts toasts;
        BusyFlag busy;
        UserFlow spec{.label = QStringLiteral("a test flow"),
                      .toasts = &toasts,
                      .report = logOnly ? FailureReport::log : FailureReport::show,
                      .failureText = flowText};
        // A reason of 0 or more is used by itself, and the row's kind and finished text are then
        // ignored. The detail is meant for the log and is not among the words shown.
        const AppError error = reason >= 0
            ? AppError(AppError::Reason(reason), QStringLiteral("the detail"))
            : AppError(AppError::Kind(kind), QStringLiteral("the detail"), finished);
        // Must come before the flow: QTest fails the row if this exact warning does not arrive. It
        // is expected in every row, so a failure shown to the user is logged too, with the flow's
        // label and the error's detail.
        QTest::ignoreMessage(QtWarningMsg, "a test flow failed: the detail");
        awaitTask(runUserFlow(&owner, &busy, spec, [error](FlowScope &) -> QCoro::Task<> {
            throw error;
            // Never reached, but it makes the lambda a coroutine. Without it the throw would leave
            // the call itself instead of being kept in the task until that is awaited.
            co_return;
        }));
        QVERIFY(!busy.isSet());
        QCOMPARE(toasts.lastText(), shown);
    }

    // How sync stands, worded: the service's failure first, then why the last run failed.
    void syncStateWorded_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("serviceCode");  // -1: none
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing failed") << int(SyncService::Failure::none) << -1 << "";
        QTest::newRow("disk full") << int(SyncService::Failure::diskFull) << -1
                                   << "Not enough disk space to save the file";
        QTest::newRow("retried by itself")
            << int(SyncService::Failure::retrying) << -1 << "Sync failed. It will retry automatically";
        QTest::newRow("the service's failure")
            << int(SyncService::Failure::none) << int(SyncApiException::Code::notSignedIn)
            << "Your sign-in expired. Please sign in again";
    }
    void syncStateWorded()
    {
        QFETCH(int, failure);
        QFETCH(int, serviceCode);
        QFETCH(QString, shown);
        std::optional<SyncApiException> service;
        // At -1 the optional stays empty, meaning the service reported no failure; the comparison
        // lets a code of value 0 through.
        if (serviceCode >= 0)
            service.emplace(401, SyncApiException::Code(serviceCode));
        QCOMPARE(syncMessage(SyncService::Failure(failure), service), shown);
    }

    // The service's failures and the library transfers, worded when shown, in the language of
    // that moment.
    void serviceFailuresWorded_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<std::shared_ptr<AppError>>("error");
        QTest::addColumn<QString>("shown");
        using Code = SyncApiException::Code;
        using Direction = StorageTransferException::Direction;
        const int en = int(AppLang::en);
        // The return type is spelled out so that the cell has the column's type, a pointer to the
        // base; QTest stops on a cell of another type.
        auto service = [](int status, Code code) -> std::shared_ptr<AppError> {
            return std::make_shared<SyncApiException>(status, code);
        };
        auto transfer = [](Direction direction, int status) -> std::shared_ptr<AppError> {
            return std::make_shared<StorageTransferException>(direction, status, QStringLiteral("x"));
        };
        QTest::newRow("out of reach") << en << service(0, Code::unreachable)
                                      << "Cannot reach the server. Check your network";
        QTest::newRow("handshake") << en << service(0, Code::insecureConnection) << "Secure connection failed";
        QTest::newRow("broken off") << en << service(0, Code::exchangeFailed)
                                    << "Network error. Please try again later";
        QTest::newRow("a known reason") << en << service(401, Code::wrongCredentials) << "Wrong email or password";
        QTest::newRow("a reason from the shared strings")
            << en << service(409, Code::emailTaken)
            << "This email already has an account. Sign in with it, then link Apple in Settings";
        QTest::newRow("422 unnamed") << en << service(422, Code::invalidInput)
                                     << "Invalid input (password must be at least 6 characters)";
        // A plain refusal puts the status into the sentence: 502 gives "(502)" in English and in
        // German alike.
        QTest::newRow("other status") << en << service(502, Code::refused) << "Server error (502)";
        QTest::newRow("other status, translated")
            << int(AppLang::de) << service(502, Code::refused) << "Serverfehler (502)";
        QTest::newRow("chinese") << int(AppLang::zh) << service(401, Code::wrongCredentials) << "邮箱或密码不对";
        QTest::newRow("japanese") << int(AppLang::ja) << service(409, Code::passwordAlreadySet)
                                  << "このアカウントにはすでにパスワードが設定されています";
        // The direction picks the words and the status does not: 401 on an upload gives no
        // sentence about signing in.
        QTest::newRow("upload") << en << transfer(Direction::upload, 401) << "Library upload failed";
        QTest::newRow("download") << en << transfer(Direction::download, 206) << "Library download failed";
        QTest::newRow("feedback signed out")
            << en << std::make_shared<AppError>(AppError::Reason::feedbackNeedsSignIn, QStringLiteral("x"))
            << "Please sign in first, or email support@quipstow.app";
    }
    void serviceFailuresWorded()
    {
        QFETCH(int, lang);
        QFETCH(std::shared_ptr<AppError>, error);
        QFETCH(QString, shown);
        Lang::setCurrent(AppLang(lang));
        const QString text = errorMessage(*error);
        // The language is put back before the comparison, because QCOMPARE returns from the slot
        // when it fails, and the slots after it would then run in this row's language.
        Lang::setCurrent(AppLang::en);
        QCOMPARE(text, shown);
    }

    void otherExceptionsAreUnexpected()
    {
        // An exception that is not an AppError gets a general sentence, and its own text, x here,
        // is not shown.
        QCOMPARE(errorMessage(std::runtime_error("x")), QStringLiteral("That did not work. Please try again"));
    }
};

QTEST_GUILESS_MAIN(TestUserFlow)
#include "tst_user_flow.moc"
