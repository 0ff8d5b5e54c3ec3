// The real program signed in against the loopback service: it receives a phrase with a picture
// that another device (a second data folder, in this process) wrote, shows it, and a deletion made
// in its window reaches the other device. The session token lies in the credential store of this
// test's own D-Bus session, kept by a gnome-keyring started here.
#include "e2e/object_names.h"
#include "support/app_driver.h"
#include "support/await.h"
#include "support/loopback_service.h"
#include "support/session_keyring.h"
#include "support/sync_device.h"
#include "support/test_env.h"

#include "host/services/host_credential_store.h"
#include "l10n/lang.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QImage>
#include <QProcess>
#include <QtTest>

namespace {
const QString kEmail = QStringLiteral("e2e@example.com");
const QString kPassword = QStringLiteral("correct horse 1");
}  // namespace

class TstSyncE2e : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void phraseArrivesAndDeletionLeaves()
    {
        Lang::setCurrent(AppLang::en);
        TestEnv env;
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a D-Bus session (tests/e2e/with-x.sh)");
        SessionKeyring sessionKeyring;
        QVERIFY2(sessionKeyring.start(env.root() + "/keyring"), sessionKeyring.errorOutput().constData());
        LoopbackService service;
        QVERIFY2(!service.baseUrl().isEmpty(), qPrintable(service.error()));
        const QString token = service.createAccount(kEmail, kPassword);
        QVERIFY(!token.isEmpty());

        // The other device writes two phrases, one with a picture.
        SyncDevice other(env.root() + "/other", service.baseUrl());
        awaitTask(other.engine->login(kEmail, kPassword));
        other.sync();
        QCOMPARE(other.engine->status(), SyncStatus::idle);
        QByteArray jpeg;
        {
            QImage image(48, 32, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QBuffer buffer(&jpeg);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(image.save(&buffer, "JPEG"));
        }
        awaitTask(other.store->saveImageFile("from_other.jpg", jpeg));
        QString group = other.store->groups().isEmpty() ? QString() : other.store->groups().first().id();
        if (group.isEmpty())
            group = awaitTask(other.store->addGroup("Shared")).id();
        const Phrase withPicture =
            awaitTask(other.store->addPhrase(group, "written on the other device", {}, {"from_other.jpg"}));
        const Phrase plain = awaitTask(other.store->addPhrase(group, "to be deleted in the window"));
        other.sync();
        other.sync();
        QCOMPARE(other.engine->status(), SyncStatus::idle);

        // The program: signed in, its token in the keyring of this session.
        HostCredentialStore keyring;
        awaitTask(keyring.write("sync_token", token));
        AppDriver app;
        app.writeDataFile("sync_state.json", QString(R"({"email":"%1"})").arg(kEmail).toUtf8());
        app.writeDataFile("sample_seed_blocked.json", "true");
        QVERIFY(app.start({"QUIPSTOW_SERVICE_URL=" + service.baseUrl(), "QUIPSTOW_TEST_CA_FILE=" + service.caFile()}));
        // The library arrives; its group is chosen by a tap (a library that was empty before
        // the first sync has no group selected yet).
        QVERIFY(app.waitUntil([&] { return app.readDataFile("phrases.json").contains(plain.id().toUtf8()); }, 30000));
        QVERIFY(app.waitVisible(ui::group(group)));
        QVERIFY(app.click(ui::group(group)));
        QVERIFY(app.waitVisible(ui::phrase(withPicture.id())));
        QVERIFY(app.waitVisible(ui::thumb("from_other.jpg")));
        QVERIFY(app.waitUntil([&] { return QFile::exists(app.appDataDir() + "/images/from_other.jpg"); }));
        QFile received(app.appDataDir() + "/images/from_other.jpg");
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.readAll(), jpeg);
        // The token never lands in a file.
        QVERIFY(!app.readDataFile("sync_state.json").contains(token.toUtf8()));

        // A deletion in the window reaches the other device.
        QVERIFY(app.waitVisible(ui::phrase(plain.id())));
        QVERIFY(app.click(ui::batchStart));
        QVERIFY(app.waitVisible(ui::check(plain.id())));
        QVERIFY(app.click(ui::phrase(plain.id())));
        QVERIFY(app.waitUntil([&] { return app.get(ui::batchDelete, "enabled").toBool(); }));
        QVERIFY(app.click(ui::batchDelete));
        QVERIFY(app.waitVisible(ui::dialogOk));
        QVERIFY(app.click(ui::dialogOk));
        QVERIFY(app.waitUntil(
            [&] {
                other.sync();
                return !other.store->phraseById(plain.id());
            },
            30000));
        QVERIFY(other.store->phraseById(withPicture.id()));
        app.stop();
    }
};

QTEST_MAIN(TstSyncE2e)
#include "tst_sync_e2e.moc"
