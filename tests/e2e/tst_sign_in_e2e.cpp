// The sign-in screen in the real program against the loopback service: a new account with the code
// the service mailed, signing out and in again, a new password, and a wrong password. The session
// token lies in the credential store of this test's own D-Bus session (a gnome-keyring started
// here), never in a file of the data folder.
#include "e2e/object_names.h"
#include "e2e/settings_steps.h"
#include "e2e/sign_in_steps.h"
#include "support/app_driver.h"
#include "support/loopback_service.h"
#include "support/session_keyring.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QUrl>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {
const QString kEmail = QStringLiteral("new@example.com");
}

class TstSignInE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<SessionKeyring> m_keyring;
    std::unique_ptr<LoopbackService> m_service;

    QString mailedCode(const QString &email, const QString &purpose)
    {
        QString code;
        AppDriver::waitUntil([&] {
            const Json answer = m_service->get("last-code?email=" + email + "&purpose=" + purpose);
            if (answer["code"].is_string())
                code = QString::fromStdString(answer["code"].get<std::string>());
            return !code.isEmpty();
        });
        return code;
    }
    // Through the Settings tab: each page is pressed once it has stopped sliding in.
    bool signOut(AppDriver &app)
    {
        return moreSettingsOpened(app) && pressed(app, ui::accountDataEntry)
            && app.waitVisible(ui::accountDataPage) && pressed(app, ui::signOut) && app.pointerClick(ui::dialogOk)
            && app.waitVisible(ui::accountSubmit);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a D-Bus session (tests/e2e/with-x.sh)");
        m_keyring = std::make_unique<SessionKeyring>();
        QVERIFY2(m_keyring->start(m_env->root() + "/keyring"), m_keyring->errorOutput().constData());
        m_service = std::make_unique<LoopbackService>();
        QVERIFY2(!m_service->baseUrl().isEmpty(), qPrintable(m_service->error()));
    }

    void registerSignOutSignInReset()
    {
        AppDriver app;
        QVERIFY(app.start({"QUIPSTOW_SERVICE_URL=" + m_service->baseUrl(),
                           "QUIPSTOW_TEST_CA_FILE=" + m_service->caFile()}));
        // The sign-in choices fetched from the service may come first and push the entry below the fold.
        QVERIFY(app.focusedIntoSight(ui::continueAsGuest));
        QVERIFY(!app.visible(ui::accountBack));
        QVERIFY(!app.visible(ui::accountLater));

        // A new account: the code button asks for the agreement first and then reads "Resend".
        QVERIFY(pressed(app, ui::registerLink));
        QVERIFY(app.waitVisible(ui::accountCode));
        QVERIFY(filled(app, ui::accountEmailField, kEmail));
        QVERIFY(filled(app, ui::accountPassword, "secret 1"));
        QVERIFY(pressed(app, ui::accountSendCode));
        QVERIFY(agreementAccepted(app));
        QVERIFY(app.waitUntil([&] { return app.get(ui::accountSendCode, "text").toString() == "Resend"; }));
        QVERIFY(app.waitUntil([&] { return !app.readDataFile("agreement_consent.json").isEmpty(); }));
        const QByteArray consent = app.readDataFile("agreement_consent.json");
        QVERIFY2(consent.startsWith("{\"accepted\":true,\"version\":\"2026-11-21\",\"acceptedAt\":\""), consent.constData());
        QVERIFY(filled(app, ui::accountCode, mailedCode(kEmail, "register")));
        QVERIFY(pressed(app, ui::accountSubmit));
        QVERIFY(app.waitVisible(ui::desktopNavigation, 20000));

        // Out and in again with the password as typed, spaces and all.
        QVERIFY(signOut(app));
        QVERIFY(filled(app, ui::accountEmailField, " New@Example.com "));
        QVERIFY(filled(app, ui::accountPassword, "secret 1"));
        QVERIFY(app.pressKeys({"Return"}));
        QVERIFY(app.waitVisible(ui::desktopNavigation, 20000));

        // A wrong password stays on the screen with the service's words.
        QVERIFY(signOut(app));
        QVERIFY(filled(app, ui::accountEmailField, kEmail));
        QVERIFY(filled(app, ui::accountPassword, "not it"));
        QVERIFY(pressed(app, ui::accountSubmit));
        QVERIFY(app.waitUntil([&] { return app.get(ui::accountError, "text").toString() == "Wrong email or password"; }));
        QVERIFY(app.visible(ui::accountError));

        // A new password with an e-mailed code.
        QVERIFY(pressed(app, ui::accountForgot));
        QVERIFY(app.waitVisible(ui::accountCode));
        QCOMPARE(app.get(ui::accountError, "text").toString(), QString());
        QCOMPARE(app.get(ui::accountSendCode, "text").toString(), QStringLiteral("Get code"));
        QVERIFY(filled(app, ui::accountPassword, "another 2"));
        QVERIFY(pressed(app, ui::accountSendCode));
        QVERIFY(app.waitUntil([&] { return app.get(ui::accountSendCode, "text").toString() == "Resend"; }));
        QVERIFY(filled(app, ui::accountCode, mailedCode(kEmail, "reset")));
        QVERIFY(pressed(app, ui::accountSubmit));
        QVERIFY(app.waitVisible(ui::desktopNavigation, 20000));

        // The new password is the one that works now.
        const Json requests = m_service->requests();
        int resets = 0;
        for (const Json &r : requests)
            resets += r["path"] == "/auth/reset";
        QCOMPARE(resets, 1);
        app.stop();

        // No password or code ever lands in a file of the program's folders.
        QDirIterator files(app.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            if (f.fileName().contains("/runtime/") || !f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.contains("secret 1") && !bytes.contains("another 2"), qPrintable(f.fileName()));
        }
        QVERIFY(!app.standardError().contains("secret 1"));
        QVERIFY(!app.standardOutput().contains("secret 1"));
    }

    // A new account, a Google account linked through the browser flow (the opener on PATH only
    // notes the address; the provider's page is finished through the service's test controls),
    // and a sign-out: no token, verifier, password or code is left in a file of the program's
    // folders or in what it printed.
    void secretsStayInTheKeyring()
    {
        const QString email = QStringLiteral("keeper@example.com");
        const QString password = QStringLiteral("keeper pass 7");
        AppDriver app;
        QVERIFY(app.start({"QUIPSTOW_SERVICE_URL=" + m_service->baseUrl(),
                           "QUIPSTOW_TEST_CA_FILE=" + m_service->caFile(), openerOnPath(app)}));
        QVERIFY(app.waitVisible(ui::registerLink));
        QVERIFY(pressed(app, ui::registerLink));
        QVERIFY(filled(app, ui::accountEmailField, email));
        QVERIFY(filled(app, ui::accountPassword, password));
        QVERIFY(pressed(app, ui::accountSendCode));
        QVERIFY(agreementAccepted(app));
        const QString code = mailedCode(email, "register");
        QVERIFY(filled(app, ui::accountCode, code));
        QVERIFY(pressed(app, ui::accountSubmit));
        QVERIFY(app.waitVisible(ui::desktopNavigation, 20000));

        // Link Google from the account card: signed in just now, so no password is asked.
        QVERIFY(app.pointerClick(ui::nav(4)));
        QVERIFY(app.waitVisible(ui::googleAccountTile, 20000));  // the tab is made first
        QVERIFY(pressed(app, ui::googleAccountTile));
        QVERIFY(app.waitVisible(ui::googleCancel));
        const QString flowId = flowIdOf(openedAddress(app));
        QVERIFY(!flowId.isEmpty());
        const Json finished = m_service->control("flow", Json{{"flow_id", flowId.toStdString()},
                                                              {"email", "keeper.g@gmail.com"}});
        const QString shortCode = QString::fromStdString(finished["code"].get<std::string>());
        QVERIFY(app.waitVisible(ui::dialogOk, 30000));
        QVERIFY(app.pointerClick(ui::dialogOk));
        QVERIFY(app.waitUntil([&] {
            return app.get(ui::googleAccountTile, "text").toString() == "Linked keeper.g@gmail.com · Unlink";
        }));
        QVERIFY(signOut(app));
        app.stop();

        // What the service saw is what must not be found here.
        QSet<QByteArray> secrets{password.toUtf8(), code.toUtf8(), shortCode.toUtf8()};
        for (const Json &r : m_service->requests()) {
            if (r["headers"].contains("authorization"))
                secrets << QByteArray::fromStdString(r["headers"]["authorization"].get<std::string>()).mid(7);
            if (r.contains("body")) {
                const Json body = Json::parse(r["body"].get<std::string>(), nullptr, false);
                if (body.is_object() && body.contains("app_verifier"))
                    secrets << QByteArray::fromStdString(body["app_verifier"].get<std::string>());
            }
        }
        QVERIFY(secrets.size() >= 5);  // password, two codes, at least one token and the verifier
        QDirIterator files(app.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int read = 0;
        while (files.hasNext()) {
            QFile f(files.next());
            if (f.fileName().contains("/runtime/") || !f.open(QIODevice::ReadOnly))
                continue;
            ++read;
            const QByteArray bytes = f.readAll();
            for (const QByteArray &secret : secrets)
                QVERIFY2(!bytes.contains(secret), qPrintable(f.fileName()));
        }
        QVERIFY(read > 0);
        for (const QByteArray &secret : secrets) {
            QVERIFY(!app.standardError().contains(secret));
            QVERIFY(!app.standardOutput().contains(secret));
        }
    }

    // Pictures of the screen's three modes and its agreement dialog, in three languages and two
    // widths, into $QUIPSTOW_SHOTS (skipped when it is not set).
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("QUIPSTOW_SHOTS");
        if (folder.isEmpty())
            QSKIP("QUIPSTOW_SHOTS names no folder");
        QDir().mkpath(folder);
        for (const QString lang : {"en", "zh", "ar"}) {
            for (const int width : {420, 800}) {
                AppDriver app;
                app.writeDataFile("language.txt", lang.toUtf8());
                const QString window = QStringLiteral("{\"width\":%1.0,\"height\":760.0,\"x\":20.0,\"y\":20.0}");
                app.writeDataFile("desktop_window.json", window.arg(width).toUtf8());
                QVERIFY(app.start({"QUIPSTOW_SERVICE_URL=" + m_service->baseUrl(),
                                   "QUIPSTOW_TEST_CA_FILE=" + m_service->caFile()}));
                QVERIFY(app.waitVisible(ui::accountSubmit));
                const QString base = folder + QStringLiteral("/sign-in-%1-%2-").arg(lang).arg(width);
                auto grab = [&](const QString &name) {
                    QTest::qWait(400);
                    return app.send({{"cmd", "grab"}, {"path", base + name + ".png"}}).value("ok").toBool();
                };
                QVERIFY(grab("login"));
                QVERIFY(pressed(app, ui::registerLink));
                QVERIFY(app.waitVisible(ui::accountCode));
                QVERIFY(grab("register"));
                QVERIFY(pressed(app, ui::accountToLogin));
                QVERIFY(app.waitVisible(ui::accountForgot));
                QVERIFY(pressed(app, ui::accountForgot));
                QVERIFY(app.waitVisible(ui::accountCode));
                QVERIFY(grab("reset"));
                QVERIFY(pressed(app, ui::accountSubmit));  // the agreement dialog first
                QVERIFY(app.waitVisible(ui::agreementAgree));
                QVERIFY(grab("agreement"));
                QVERIFY(app.click(ui::agreementAgree));
                QVERIFY(app.waitUntil([&] { return !app.get(ui::accountError, "text").toString().isEmpty(); }));
                QVERIFY(grab("error"));
                app.stop();
            }
        }
    }
};

QTEST_MAIN(TstSignInE2e)
#include "tst_sign_in_e2e.moc"
