// A picture added to the Images tab of one data folder reaches a second data folder through the
// loopback service: the real program runs twice, one data folder after the other, both signed in
// to one account (the token in the keyring of this test's own D-Bus session). The first run adds
// the picture through the file dialog and waits for its card's cloud mark. In the second run the
// picture arrives while the service refuses its file at first: the card shows it as not here, a
// copy says why; once the file is handed out a copy downloads it with the progress shown, and the
// picture opens in the viewer.
#include "e2e/object_names.h"
#include "support/app_driver.h"
#include "support/loopback_service.h"
#include "support/session_keyring.h"
#include "support/test_env.h"

#include "host/services/host_credential_store.h"
#include "support/await.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <optional>

namespace {
const QString kEmail = QStringLiteral("library-e2e@example.com");
const QString kPassword = QStringLiteral("correct horse 2");
constexpr int kSyncMs = 45000;

bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

QJsonObject jsonFile(const AppDriver &app, const QString &name)
{
    return QJsonDocument::fromJson(app.readDataFile(name)).object();
}

// An enum property as the inspector gives it: its key, or its number.
bool isStatus(const QJsonValue &v, const QString &key, int number)
{
    return v.isString() ? v.toString() == key : v.toInt(-1) == number;
}

// The image library's item of that display name, or an empty object.
QJsonObject libraryItem(const AppDriver &app, const QString &name)
{
    for (const auto &v : jsonFile(app, "image_library.json").value("items").toArray())
        if (v.toObject().value("name").toString() == name)
            return v.toObject();
    return {};
}
}  // namespace

class TstLibrarySyncE2e : public QObject {
    Q_OBJECT

    // Starts one run of the program on its own data folder, signed in to the account.
    static bool startSignedIn(AppDriver &app, const LoopbackService &service)
    {
        app.writeDataFile("sync_state.json", QString(R"({"email":"%1"})").arg(kEmail).toUtf8());
        app.writeDataFile("sample_seed_blocked.json", "true");
        return app.start({"QUIPSTOW_SERVICE_URL=" + service.baseUrl(), "QUIPSTOW_TEST_CA_FILE=" + service.caFile()});
    }

private Q_SLOTS:
    void pictureReachesSecondFolder()
    {
        TestEnv env;
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a D-Bus session (tests/e2e/with-x.sh)");
        SessionKeyring sessionKeyring;
        QVERIFY2(sessionKeyring.start(env.root() + "/keyring"), sessionKeyring.errorOutput().constData());
        LoopbackService service;
        QVERIFY2(!service.baseUrl().isEmpty(), qPrintable(service.error()));
        const QString token = service.createAccount(kEmail, kPassword);
        QVERIFY(!token.isEmpty());
        HostCredentialStore keyring;
        awaitTask(keyring.write("sync_token", token));

        const QString pick = env.root() + "/pick/Harbour.png";
        QDir().mkpath(QFileInfo(pick).path());
        {
            QImage image(160, 90, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QVERIFY(image.save(pick, "PNG"));
        }

        // The first data folder: the picture goes in through the file dialog and is uploaded;
        // its card then carries the cloud mark.
        QString itemId;
        QByteArray bytes;
        {
            AppDriver first;
            QVERIFY(startSignedIn(first, service));
            QVERIFY(first.pointerClick(ui::nav(1)));
            QVERIFY(first.waitUntil([&] { return first.get(ui::libraryAdd, "enabled").toBool(); }, kSyncMs));
            QVERIFY(first.pointerClick(ui::libraryAdd));
            QVERIFY(AppDriver::waitUntil([] {
                return xdotool({"search", "--onlyvisible", "--name", "Choose files"});
            }));
            QTest::qWait(300);  // the dialog takes the keyboard once it is shown
            QVERIFY(xdotool({"key", "ctrl+l"}) && xdotool({"type", "--delay", "10", pick})
                    && xdotool({"key", "Return"}));
            QVERIFY(first.waitUntil([&] { return !libraryItem(first, "Harbour.png").isEmpty(); }));
            const QJsonObject item = libraryItem(first, "Harbour.png");
            itemId = item.value("id").toString();
            QFile stored(first.appDataDir() + "/image_library/" + item.value("file").toString());
            QVERIFY(stored.open(QIODevice::ReadOnly));
            bytes = stored.readAll();
            QVERIFY(!bytes.isEmpty());
            QVERIFY2(first.waitVisible(ui::libraryCloud(itemId), kSyncMs), first.standardError().constData());
            first.stop();
        }

        // The second data folder: the picture's record arrives with the sync, but the download
        // of its file is refused, so the card shows it in the cloud and not here; a copy then
        // says why it could not get the file.
        LoopbackService::Json refused{
            {"path", "/files/download-url"}, {"status", 404}, {"count", 100}, {"body", {{"detail", "not found"}}}};
        service.fault(refused);
        AppDriver second;
        QVERIFY(startSignedIn(second, service));
        QVERIFY(second.pointerClick(ui::nav(1)));
        QVERIFY2(second.waitUntil([&] { return !libraryItem(second, "Harbour.png").isEmpty(); }, kSyncMs),
                 second.standardError().constData());
        const QJsonObject arrived = libraryItem(second, "Harbour.png");
        QCOMPARE(arrived.value("id").toString(), itemId);
        const QString groupId = arrived.value("groupId").toString();
        if (!second.waitVisible(ui::libraryItem(itemId), 3000))
            QVERIFY(second.pointerClick(ui::libraryGroup(groupId)));
        QVERIFY2(second.waitVisible(ui::libraryCloudOnly(itemId), kSyncMs), second.standardError().constData());
        const QString file = second.appDataDir() + "/image_library/" + arrived.value("file").toString();
        QVERIFY(!QFile::exists(file));
        QVERIFY(second.pointerClick(ui::libraryExpand(itemId)));
        // The refusal comes slowly, so the download shows for a while: it must not move the card
        // under the pointer. A card that slid down and back would leave the pointer on the cloud
        // mark's tooltip, and that tooltip would take the next click on "Copy".
        refused["delay"] = 2;
        refused["replace"] = true;
        service.fault(refused);
        QVERIFY(second.pointerClick(ui::fileActionCopy));
        QVERIFY2(second.waitVisible(ui::libraryDownloading), second.standardError().constData());
        const std::optional<QJsonObject> whileDownloading = second.settledRect(ui::fileActionCopy);
        QVERIFY(whileDownloading);
        const QJsonObject bar = second.send({{"cmd", "rect"}, {"name", ui::libraryDownloading}});
        // Refused at once again from here on: a scheduled sync that starts before the next copy
        // must not still be waiting for a slow refusal when that copy joins it.
        refused.erase("delay");
        service.fault(refused);
        QVERIFY(second.visible(ui::libraryDownloading));
        QVERIFY2(bar.value("width").toDouble() > 0 && bar.value("height").toDouble() > 0,
                 QJsonDocument(bar).toJson(QJsonDocument::Compact).constData());
        QVERIFY(second.waitUntil(
            [&] { return second.get(ui::toast, "text").toString() == "Sync failed. It will retry automatically"; },
            kSyncMs));
        QVERIFY(!second.visible(ui::libraryDownloading));
        QCOMPARE(second.settledRect(ui::fileActionCopy), whileDownloading);

        // Copy again once the service hands the file out (slowly): the download shows while it
        // runs, then the file is here byte for byte, marked as in the cloud, its thumbnail decoded.
        // The slow answer replaces the refusal in one step and holds for every request, so a
        // scheduled sync that runs meanwhile cannot fetch the file before the copy asks for it.
        service.fault(LoopbackService::Json{{"path", "/files/download-url"}, {"delay", 3}, {"count", 100}, {"replace", true}});
        QVERIFY(second.pointerClick(ui::fileActionCopy));
        QVERIFY2(second.waitVisible(ui::libraryDownloading), second.standardError().constData());
        QVERIFY(second.visible(ui::libraryDownloadingItem(itemId)));
        QVERIFY(second.waitUntil([&] { return QFile::exists(file); }, kSyncMs));
        QFile received(file);
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.readAll(), bytes);
        QVERIFY(second.waitVisible(ui::libraryCloud(itemId), kSyncMs));
        QVERIFY(!second.visible(ui::libraryDownloading));
        QVERIFY(
            second.waitUntil([&] { return isStatus(second.get(ui::libraryThumb(itemId), "status"), "Ready", 2); }));

        QVERIFY(second.pointerClick(ui::libraryName(itemId)));
        QVERIFY(second.waitVisible(ui::imageViewerPicture));
        QCOMPARE(second.get(ui::imageViewerTitle, "text").toString(), QStringLiteral("Harbour.png"));
        QVERIFY(second.waitUntil([&] { return isStatus(second.get(ui::imageViewerPicture, "status"), "Ready", 1); }));
        QCOMPARE(second.get(ui::imageViewerPicture, "implicitWidth").toDouble(), 160.0);
        // The token never lands in a file.
        QVERIFY(!second.readDataFile("sync_state.json").contains(token.toUtf8()));
        second.stop();
    }
};

QTEST_MAIN(TstLibrarySyncE2e)
#include "tst_library_sync_e2e.moc"
