// Google sign-in through the browser in the real program against the loopback service: a sign-in
// finished while the program was closed is taken over at the next start without a click; a
// sign-in nobody finishes ends with the time-out's message; and a real browser (headless
// Chromium, started by the opener on PATH) finishes one on the service's sign-in page. The
// verifier and the session token live in the credential store of this test's own D-Bus session,
// a gnome-keyring started afresh for every test.
#include "e2e/account_fixture.h"
#include "e2e/object_names.h"
#include "e2e/sign_in_steps.h"
#include "support/app_driver.h"

#include <QStandardPaths>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {
const QString kTimedOut = QStringLiteral("Google sign-in timed out (60 seconds). Please sign in with email");
const char *const kPendingFile = "google_web_pending_flow.json";
}  // namespace

class TstBrowserSignInE2e : public QObject, public AccountFixture {
    Q_OBJECT

    // From the gate: "Continue with Google", the agreement, and the waiting dialog over the screen.
    bool browserSignInStarted(AppDriver &app)
    {
        return app.waitVisible(ui::googleContinue, 20000) && pressed(app, ui::googleContinue)
            && agreementAccepted(app) && app.waitVisible(ui::googleCancel);
    }
    // The redeem requests of the service's log that claimed a flow the probe found ready.
    int claims() const
    {
        int n = 0;
        for (const Json &r : m_service->requests()) {
            if (r["path"] != "/auth/google/web/redeem" || !r.contains("body"))
                continue;
            const Json body = Json::parse(r["body"].get<std::string>(), nullptr, false);
            n += body.is_object() && body.value("claim", false);
        }
        return n;
    }
    bool signedInAs(AppDriver &app, const QString &email)
    {
        return app.waitVisible(ui::desktopNavigation, 30000) && app.pointerClick(ui::nav(4))
            && app.waitUntil([&] { return app.get(ui::accountEmail, "text").toString() == email; }, 20000);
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

    void restartTakesOverAPendingSignIn()
    {
        AppDriver app;
        QVERIFY(app.start(serviceEnv() << openerOnPath(app)));
        QVERIFY(browserSignInStarted(app));
        const QString flowId = flowIdOf(openedAddress(app));
        QVERIFY(!flowId.isEmpty());
        QVERIFY(app.waitUntil([&] { return app.readDataFile(kPendingFile).contains(flowId.toUtf8()); }));

        // Closed as a person closes it, with the browser still open on the provider's page.
        const qint64 window = app.send({{"cmd", "window"}}).value("id").toInteger();
        QVERIFY(window != 0);
        QVERIFY(QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(window), "key",
                                              "--clearmodifiers", "alt+F4"})
                == 0);
        QVERIFY(app.process().waitForFinished(20000));
        app.stop();
        QVERIFY2(app.readDataFile(kPendingFile).contains(flowId.toUtf8()), app.readDataFile(kPendingFile).constData());

        // The person finishes on the provider's page while the program is closed.
        m_service->control("flow", Json{{"flow_id", flowId.toStdString()}, {"email", "later@example.com"}});
        m_service->clearRequests();

        // The next start signs in by itself.
        QVERIFY(app.start(serviceEnv() << openerOnPath(app)));
        QVERIFY(signedInAs(app, "later@example.com"));
        QCOMPARE(claims(), 1);
        QVERIFY(app.waitUntil([&] { return app.readDataFile(kPendingFile).trimmed().isEmpty(); }));
    }

    void timeOutEndsTheSignIn()
    {
        AppDriver app;
        QVERIFY(app.start(serviceEnv() << openerOnPath(app) << "QUIPSTOW_SIGN_IN_TIMEOUT_MS=3000"));
        QVERIFY(browserSignInStarted(app));
        QVERIFY(!flowIdOf(openedAddress(app)).isEmpty());
        QVERIFY(app.waitUntil([&] { return app.get(ui::accountError, "text").toString() == kTimedOut; }, 30000));
        QVERIFY(app.waitUntil([&] { return !app.visible(ui::googleCancel); }));
        QVERIFY(app.visible(ui::accountError));
        QVERIFY(app.visible(ui::accountSubmit));
        QVERIFY(app.waitUntil([&] { return app.readDataFile(kPendingFile).trimmed().isEmpty(); }));
        QCOMPARE(claims(), 0);
    }

    // Headless Chromium opens the address the program hands to xdg-open; the service's page picks
    // an address and continues by itself (its script stands in for the provider's redirect), and
    // the program's probe finds the flow ready. Only this test's browser ignores the throw-away
    // CA's certificate errors.
    void realBrowserFinishesTheSignIn()
    {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty())
            QSKIP("chromium is not installed (tools/install-deps.sh installs it)");
        m_service->control("settings", Json{{"web_page_auto_email", "browser@example.com"}});
        AppDriver app;
        const QString browser = app.root() + "/browser";
        QDir().mkpath(browser);
        const QByteArray run = "'" + chromium.toUtf8()
            + "' --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run"
              " --ignore-certificate-errors --virtual-time-budget=15000 --user-data-dir='"
            + browser.toUtf8() + "/profile' --dump-dom \"$1\" > '" + browser.toUtf8() + "/page.html' 2> '"
            + browser.toUtf8() + "/chromium.log' &\n";
        QVERIFY(app.start(serviceEnv() << openerOnPath(app, run)));
        QVERIFY(browserSignInStarted(app));
        QVERIFY(signedInAs(app, "browser@example.com"));
        QCOMPARE(claims(), 1);

        // The page was finished by Chromium, not by the test.
        bool byChromium = false;
        for (const Json &r : m_service->requests()) {
            if (r["method"] == "POST" && QString::fromStdString(r["path"].get<std::string>()).contains("/web/page/"))
                byChromium = QString::fromStdString(r["headers"].value("user-agent", "")).contains("Chrome");
        }
        QVERIFY(byChromium);
        // What the browser was left showing: the page after the provider's step.
        QVERIFY(app.waitUntil([&] {
            QFile page(browser + "/page.html");
            return page.open(QIODevice::ReadOnly) && page.readAll().contains("Signed in.");
        }, 30000));
    }
};

QTEST_MAIN(TstBrowserSignInE2e)
#include "tst_browser_sign_in_e2e.moc"
