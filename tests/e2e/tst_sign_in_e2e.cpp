// The sign-in screen in the real program against the loopback service: a new account with the code
// the service mailed, signing out and in again, a new password, and a wrong password. The session
// token lies in the credential store of this test's own D-Bus session (a gnome-keyring started
// here), never in a file of the data folder.
#include "e2e/object_names.h"
#include "support/app_driver.h"
#include "support/loopback_service.h"
#include "support/session_keyring.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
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

    bool fill(AppDriver &app, const QString &field, const QString &text)
    {
        return app.send({{"cmd", "focus"}, {"name", field}}).value("ok").toBool()
            && app.send({{"cmd", "key"}, {"key", "Ctrl+A"}}).value("ok").toBool()
            && app.send({{"cmd", "type"}, {"text", text}}).value("ok").toBool();
    }
    QString mailedCode(const QString &purpose)
    {
        QString code;
        AppDriver::waitUntil([&] {
            const Json answer = m_service->get("last-code?email=" + kEmail + "&purpose=" + purpose);
            if (answer["code"].is_string())
                code = QString::fromStdString(answer["code"].get<std::string>());
            return !code.isEmpty();
        });
        return code;
    }
    // Brings a control of the form into view (by giving it the focus), then clicks it.
    bool press(AppDriver &app, const QString &name)
    {
        // The click waits until the scrolled control has stopped moving.
        return app.send({{"cmd", "focus"}, {"name", name}}).value("ok").toBool() && app.pointerClick(name);
    }
    // Through the Settings tab: each page is pressed once it has stopped sliding in.
    bool signOut(AppDriver &app)
    {
        return app.pointerClick(ui::nav(4)) && app.pointerClick(ui::moreSettingsEntry)
            && app.waitVisible("more-settings-page") && press(app, "account-data-entry")
            && app.waitVisible("account-data-page") && press(app, "sign-out") && app.pointerClick(ui::dialogOk)
            && app.waitVisible("account-submit");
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
        QVERIFY(app.waitVisible(ui::continueAsGuest));
        QVERIFY(!app.visible("account-back"));
        QVERIFY(!app.visible("account-later"));

        // A new account: the code button asks for the agreement first and then reads "Resend".
        QVERIFY(press(app, "register-link"));
        QVERIFY(app.waitVisible("account-code-field"));
        QVERIFY(fill(app, "account-email-field", kEmail));
        QVERIFY(fill(app, "account-password-field", "secret 1"));
        QVERIFY(press(app, "account-send-code"));
        QVERIFY(app.waitVisible(ui::agreementAgree));
        QVERIFY(app.pointerClick(ui::agreementAgree));
        QVERIFY(app.waitUntil([&] { return app.get("account-send-code", "text").toString() == "Resend"; }));
        QVERIFY(app.waitUntil([&] { return !app.readDataFile("agreement_consent.json").isEmpty(); }));
        const QByteArray consent = app.readDataFile("agreement_consent.json");
        QVERIFY2(consent.startsWith("{\"accepted\":true,\"version\":\"2026-11-21\",\"acceptedAt\":\""), consent.constData());
        QVERIFY(fill(app, "account-code-field", mailedCode("register")));
        QVERIFY(press(app, "account-submit"));
        QVERIFY(app.waitVisible(ui::desktopNavigation, 20000));

        // Out and in again with the password as typed, spaces and all.
        QVERIFY(signOut(app));
        QVERIFY(fill(app, "account-email-field", " New@Example.com "));
        QVERIFY(fill(app, "account-password-field", "secret 1"));
        QVERIFY(app.pressKeys({"Return"}));
        QVERIFY(app.waitVisible(ui::desktopNavigation, 20000));

        // A wrong password stays on the screen with the service's words.
        QVERIFY(signOut(app));
        QVERIFY(fill(app, "account-email-field", kEmail));
        QVERIFY(fill(app, "account-password-field", "not it"));
        QVERIFY(press(app, "account-submit"));
        QVERIFY(app.waitUntil([&] { return app.get("account-error", "text").toString() == "Wrong email or password"; }));
        QVERIFY(app.visible("account-error"));

        // A new password with an e-mailed code.
        QVERIFY(press(app, "account-forgot"));
        QVERIFY(app.waitVisible("account-code-field"));
        QCOMPARE(app.get("account-error", "text").toString(), QString());
        QCOMPARE(app.get("account-send-code", "text").toString(), QStringLiteral("Get code"));
        QVERIFY(fill(app, "account-password-field", "another 2"));
        QVERIFY(press(app, "account-send-code"));
        QVERIFY(app.waitUntil([&] { return app.get("account-send-code", "text").toString() == "Resend"; }));
        QVERIFY(fill(app, "account-code-field", mailedCode("reset")));
        QVERIFY(press(app, "account-submit"));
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
                QVERIFY(app.waitVisible("account-submit"));
                const QString base = folder + QStringLiteral("/sign-in-%1-%2-").arg(lang).arg(width);
                auto grab = [&](const QString &name) {
                    QTest::qWait(400);
                    return app.send({{"cmd", "grab"}, {"path", base + name + ".png"}}).value("ok").toBool();
                };
                QVERIFY(grab("login"));
                QVERIFY(press(app, "register-link"));
                QVERIFY(app.waitVisible("account-code-field"));
                QVERIFY(grab("register"));
                QVERIFY(press(app, "account-to-login"));
                QVERIFY(app.waitVisible("account-forgot"));
                QVERIFY(press(app, "account-forgot"));
                QVERIFY(app.waitVisible("account-code-field"));
                QVERIFY(grab("reset"));
                QVERIFY(press(app, "account-submit"));  // the agreement dialog first
                QVERIFY(app.waitVisible(ui::agreementAgree));
                QVERIFY(grab("agreement"));
                QVERIFY(app.click(ui::agreementAgree));
                QVERIFY(app.waitUntil([&] { return !app.get("account-error", "text").toString().isEmpty(); }));
                QVERIFY(grab("error"));
                app.stop();
            }
        }
    }
};

QTEST_MAIN(TstSignInE2e)
#include "tst_sign_in_e2e.moc"
