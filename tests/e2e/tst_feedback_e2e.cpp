// Feedback in the real program against the loopback service: a message sent from the feedback
// page, a reply set through the service's test controls, the Phrases tab's prompt about it, and
// the page that shows the reply and reports it read. The session token lies in the credential
// store of this test's own D-Bus session.
#include "e2e/account_fixture.h"
#include "e2e/object_names.h"
#include "e2e/sign_in_steps.h"
#include "support/app_driver.h"

#include <QDir>
#include <QtTest>

using Json = nlohmann::ordered_json;

class TstFeedbackE2e : public QObject, public AccountFixture {
    Q_OBJECT

    int requestsTo(const std::string &path) const
    {
        int n = 0;
        for (const Json &r : m_service->requests())
            n += r["path"] == path;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString failed = setUpOnce();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // Each test starts signed out.
    void init()
    {
        const QString failed = setUpEach();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void sentAnsweredAndRead()
    {
        const QString email = QStringLiteral("writer@example.com");
        m_service->createAccount(email, "writer pass 1");
        AppDriver app;
        QVERIFY(app.start(serviceEnv()));
        QVERIFY(signedInWithPassword(app, email, "writer pass 1"));

        // Written on the page the settings row opens; sent without the blanks around it.
        QVERIFY(app.pointerClick(ui::nav(4)));
        // The account card's sign-in method row is divided from the card's rows above it. Read
        // first: bringing the feedback row below into sight can scroll the card out of it.
        QVERIFY(app.waitVisible(ui::googleAccountTile));
        QVERIFY(app.get(ui::googleAccountTile, "dividerAbove").toBool());
        // Below the taller account card of a signed-in user the row may start out of sight.
        QVERIFY(app.focusedIntoSight(ui::feedbackRow, 20000));
        QVERIFY(!app.visible(ui::feedbackUnreadDot));
        QVERIFY(pressed(app, ui::feedbackRow));
        QVERIFY(app.waitVisible(ui::feedbackPage));
        QVERIFY(filled(app, ui::feedbackMessage, "  Search misses words with accents  "));
        QVERIFY(pressed(app, ui::feedbackSubmit));
        QVERIFY(app.waitUntil(
            [&] { return app.get(ui::toast, "text").toString() == "Thank you! We received your feedback."; }));
        QVERIFY(app.waitUntil([&] { return !app.visible(ui::feedbackPage); }));
        const Json sent = m_service->requests();
        QString message;
        for (const Json &r : sent) {
            if (r["path"] == "/feedback" && r.contains("body"))
                message = QString::fromStdString(Json::parse(r["body"].get<std::string>())["message"].get<std::string>());
        }
        QCOMPARE(message, QStringLiteral("Search misses words with accents"));

        // The makers answer; the next sync brings the account's unread count.
        m_service->control("feedback-reply", Json{{"email", email.toStdString()}, {"reply", "Fixed in the next version."}});
        m_service->clearRequests();
        QVERIFY(pressed(app, ui::syncNow));
        QVERIFY(app.waitVisible(ui::feedbackUnreadDot, 20000));
        QCOMPARE(requestsTo("/feedback/seen"), 0);

        // The Phrases tab offers the reply; "View" opens the page with it.
        QVERIFY(app.pointerClick(ui::nav(0)));
        QVERIFY(app.waitVisible(ui::feedbackReplyPrompt, 20000));
        QCOMPARE(app.get(ui::dialogOk, "text").toString(), QStringLiteral("View"));
        QVERIFY(app.pointerClick(ui::dialogOk));
        QVERIFY(app.waitVisible(ui::feedbackPage));
        QVERIFY(app.waitVisible(ui::feedbackReply(0), 20000));
        QCOMPARE(app.get(ui::feedbackReplyText(0), "text").toString(), QStringLiteral("Fixed in the next version."));
        QVERIFY(!app.visible(ui::feedbackItem(1)));

        // Read now: the page reported it once, and the settings row no longer marks it.
        QVERIFY(app.waitUntil([&] { return requestsTo("/feedback/seen") == 1; }, 20000));
        QVERIFY(app.pressKeys({"Escape"}));
        QVERIFY(app.waitUntil([&] { return !app.visible(ui::feedbackPage); }));
        QVERIFY(app.pointerClick(ui::nav(4)));
        QVERIFY(app.waitVisible(ui::feedbackRow));
        QVERIFY(app.waitUntil([&] { return !app.visible(ui::feedbackUnreadDot); }, 20000));
        QCOMPARE(requestsTo("/feedback/seen"), 1);
    }

    // Pictures of the Settings tab's account card signed in (the sign-in method rows) and the
    // feedback row, in three languages and two widths, into $QUIPSTOW_SHOTS
    // (skipped when it is not set).
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("QUIPSTOW_SHOTS");
        if (folder.isEmpty())
            QSKIP("QUIPSTOW_SHOTS names no folder");
        QDir().mkpath(folder);
        const std::string email = "card@example.com";
        m_service->control("account", Json{{"email", email}, {"password", "card pass 1"},
                                           {"login_methods", {"password", "google"}},
                                           {"google_email", "card.owner@gmail.com"}});
        for (const int width : {420, 800}) {
            AppDriver app;
            const QString window = QStringLiteral("{\"width\":%1.0,\"height\":760.0,\"x\":20.0,\"y\":20.0}");
            app.writeDataFile("desktop_window.json", window.arg(width).toUtf8());
            QVERIFY(app.start(serviceEnv()));
            QVERIFY(app.waitUntil([&] { return app.visible(ui::accountSubmit) || app.visible(ui::desktopNavigation); },
                                  20000));
            if (!app.visible(ui::desktopNavigation))
                QVERIFY(signedInWithPassword(app, QString::fromStdString(email), "card pass 1"));
            for (const QString lang : {"en", "zh", "ar"}) {
                QVERIFY(app.send({{"cmd", "setLanguage"}, {"code", lang}}).value("ok").toBool());
                QVERIFY(app.waitVisible(ui::desktopNavigation));
                QVERIFY(app.pointerClick(ui::nav(4)));
                QVERIFY(app.waitVisible(ui::feedbackRow, 20000));
                QVERIFY(app.waitVisible(ui::googleAccountTile));
                QTest::qWait(400);  // the tab's slide has settled
                const QString path = folder + QStringLiteral("/account-card-%1-%2.png").arg(lang).arg(width);
                QVERIFY(app.send({{"cmd", "grab"}, {"path", path}}).value("ok").toBool());
            }
            app.stop();
        }
    }
};

QTEST_MAIN(TstFeedbackE2e)
#include "tst_feedback_e2e.moc"
