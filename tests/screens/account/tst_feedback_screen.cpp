// The feedback page against the loopback service: the length rule, sending, a refusal that keeps
// the text, and the earlier messages with their replies reported as seen once.
#include "screens/account/feedback_screen.h"

#include "l10n/lang.h"
#include "support/await.h"
#include "support/loopback_service.h"
#include "support/scripted_dialogs.h"
#include "support/sync_device.h"

#include <QtTest>

using Json = nlohmann::ordered_json;

// Each test gets a reset service with one account, already signed in on a new device. The page
// sends its requests through that device's engine, and the tests judge it by the service's log,
// the toasts and the close callback.
class TstFeedbackScreen : public QObject, LoopbackServiceTest {
    Q_OBJECT

    std::unique_ptr<SyncDevice> m_device;
    RecordingToasts m_toasts;
    // Raised by the close callback given in screen(), so it tells how often the page asked to be
    // closed during one test.
    int m_closed = 0;
    int m_folders = 0;

    // The page borrows the engine and the toasts, and its callback captures this test object, so
    // it has to end before cleanup() drops the device. As a local variable in each test it does.
    std::unique_ptr<FeedbackScreenState> screen()
    {
        return std::make_unique<FeedbackScreenState>(
            FeedbackScreenState::Deps{m_device->engine.get(), &m_toasts, [this] { ++m_closed; }});
    }
    int count(const char *method, const char *path) const
    {
        // Each comparison yields a bool that is added as 0 or 1. Method and path both have to
        // match, which keeps POST /feedback apart from POST /feedback/seen.
        int n = 0;
        for (const Json &r : m_service->requests())
            n += r["method"] == method && r["path"] == path;
        return n;
    }
    // The body of the last request to that place: other requests (the device's own) may come after it.
    Json lastBody(const char *method, const char *path) const
    {
        // Held in a variable so that rbegin() and rend() belong to the same list. The search runs
        // from the newest request back, and finding none gives an empty object.
        const Json all = m_service->requests();
        for (auto r = all.rbegin(); r != all.rend(); ++r)
            if ((*r)["method"] == method && (*r)["path"] == path)
                return Json::parse((*r)["body"].get<std::string>());
        return Json::object();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(startService(), qPrintable(m_service->error())); }
    void init()
    {
        resetService();
        m_toasts.shown.clear();
        m_closed = 0;
        m_device = std::make_unique<SyncDevice>(m_env->root() + QStringLiteral("/device%1").arg(++m_folders),
                                                m_service->baseUrl());
        m_service->createAccount("a@example.com", "secret1");
        awaitTask(m_device->engine->login("a@example.com", "secret1"));
        // Drops the requests of the login, so the counts in the tests start from zero.
        m_service->clearRequests();
    }
    void cleanup() { m_device.reset(); }

    void sendsTrimmedTextOfThreeOrMore();
    void refusalKeepsTheText();
    void historyShowsRepliesAndReportsThemSeenOnce();
};

void TstFeedbackScreen::sendsTrimmedTextOfThreeOrMore()
{
    auto state = screen();
    QTRY_COMPARE(count("GET", "/feedback/mine"), 1);
    // Six characters, but two after trimming, so the minimum of three is measured on the trimmed
    // text. Nothing is posted.
    state->setMessage("  ab  ");
    awaitTask(state->submitFlow());
    QCOMPARE(state->error(), QStringLiteral("Please write at least a few words"));
    QCOMPARE(count("POST", "/feedback"), 0);

    // Text over the limit is cut when it is set, not refused when it is sent.
    state->setMessage(QString(2500, QLatin1Char('x')));
    QCOMPARE(state->message().size(), FeedbackScreenState::kMaxLength);
    // Five characters, three after trimming: the shortest text accepted. The service receives it
    // without the spaces.
    state->setMessage(" abc ");
    awaitTask(state->submitFlow());
    QCOMPARE(state->error(), QString());
    const Json sent = lastBody("POST", "/feedback");
    QCOMPARE(sent["message"].get<std::string>(), "abc");
    QCOMPARE(sent["lang"].get<std::string>(), "en");
    QCOMPARE(m_toasts.lastText(), QStringLiteral("Thank you! We received your feedback."));
    QCOMPARE(m_closed, 1);
}

void TstFeedbackScreen::refusalKeepsTheText()
{
    auto state = screen();
    // The fault hits the POST alone, so loading the earlier messages still works. Status 429 is
    // HTTP's Too Many Requests.
    m_service->fault(Json{{"path", "/feedback"}, {"method", "POST"}, {"status", 429},
                          {"body", {{"detail", "too many feedbacks, try again later"}}}});
    state->setMessage("please add dark mode");
    awaitTask(state->submitFlow());
    QVERIFY(!state->error().isEmpty());
    QCOMPARE(state->message(), QStringLiteral("please add dark mode"));
    QVERIFY(!state->busy());
    QCOMPARE(m_closed, 0);
}

void TstFeedbackScreen::historyShowsRepliesAndReportsThemSeenOnce()
{
    // The order matters: the list shows the newest first, and the reply goes to the later message,
    // so the first item has a reply and the last has none.
    awaitTask(m_device->engine->sendFeedback("first words"));
    awaitTask(m_device->engine->sendFeedback("second words"));
    m_service->control("feedback-reply", Json{{"email", "a@example.com"}, {"reply", "Thanks, fixed!"}});
    m_service->clearRequests();

    auto state = screen();
    // The report is sent because a loaded message has an unread reply, so waiting for it also
    // waits for the list that is checked next.
    QTRY_COMPARE(count("POST", "/feedback/seen"), 1);
    QCOMPARE(state->items().size(), 2);
    const FeedbackItem latest = state->items().first();
    QCOMPARE(latest.message(), QStringLiteral("second words"));
    QVERIFY(latest.hasReply());
    QVERIFY(!state->items().last().hasReply());
    QAbstractItemModel *model = state->history();
    // The roles are looked up by name, as a view binds to them, so their numbers may change
    // freely.
    const QHash<int, QByteArray> roles = model->roleNames();
    QCOMPARE(model->data(model->index(0, 0), roles.key("reply")).toString(), QStringLiteral("Thanks, fixed!"));
    QCOMPARE(model->data(model->index(0, 0), roles.key("date")).toString(),
             QDate::currentDate().toString(Qt::ISODate));

    // Nothing unread any more: opening again sends no report.
    auto again = screen();
    // The log still holds the first page's load, so the second page makes it 2.
    QTRY_COMPARE(count("GET", "/feedback/mine"), 2);
    // A request that must not come cannot be waited for, so this leaves it some time to show up
    // before the count is taken again.
    QTest::qWait(100);
    QCOMPARE(count("POST", "/feedback/seen"), 1);
    // Both sides are in local time, so this holds in any time zone: the same instant is 1970-01-01
    // at UTC+8 and 1969-12-31 at UTC-5.
    QCOMPARE(FeedbackScreenState::dayText(QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()).toLocalTime()),
             QDateTime::fromSecsSinceEpoch(0).toString("yyyy-MM-dd"));
}

QTEST_GUILESS_MAIN(TstFeedbackScreen)
#include "tst_feedback_screen.moc"
