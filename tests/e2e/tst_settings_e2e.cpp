// The Settings tab of the real program under Xvfb, driven with real pointer events: the icon
// order dragged by its handle (the bar follows and keeps it after a restart), the language chosen
// from its row, a backup exported, the device cleared and the backup imported again, and "Sync now"
// against the loopback service.
#include "object_names.h"
#include "e2e/file_dialog_steps.h"
#include "e2e/sign_in_steps.h"
#include "e2e/settings_steps.h"
#include "support/app_driver.h"
#include "support/await.h"
#include "support/loopback_service.h"
#include "support/session_keyring.h"
#include "support/test_env.h"

#include "host/services/host_credential_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const char *kPhrases = R"({"groups":[
{"id":"g1","name":"Sales"},
{"id":"g2","name":"Replies","parentId":"g1"},
{"id":"g3","name":"Other"}],
"phrases":[
{"id":"p1","groupId":"g1","content":"Two pictures here","images":["a1.jpg","a2.jpg"]},
{"id":"p2","groupId":"g2","content":"Nested reply","images":["r1.jpg"]},
{"id":"p3","groupId":"g3","content":"Plain words"}]})";

bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

void picture(const AppDriver &app, const QString &name, Qt::GlobalColor color)
{
    QDir().mkpath(app.appDataDir() + "/images");
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(app.appDataDir() + "/images/" + name, "JPEG"));
}

QJsonObject jsonFile(const AppDriver &app, const QString &name)
{
    return QJsonDocument::fromJson(app.readDataFile(name)).object();
}

// The library as a user sees it: each phrase by its group path, text and the bytes of its
// pictures (names may change on the way through a backup).
QStringList library(const AppDriver &app)
{
    const QJsonObject doc = jsonFile(app, "phrases.json");
    QHash<QString, QJsonObject> groups;
    for (const auto &g : doc.value("groups").toArray())
        groups.insert(g.toObject().value("id").toString(), g.toObject());
    const auto path = [&](QString id) {
        QStringList names;
        while (groups.contains(id)) {
            names.prepend(groups.value(id).value("name").toString());
            id = groups.value(id).value("parentId").toString();
        }
        return names.join('/');
    };
    QStringList out;
    for (const auto &v : doc.value("phrases").toArray()) {
        const QJsonObject p = v.toObject();
        QStringList pictures;
        for (const auto &i : p.value("images").toArray()) {
            QFile f(app.appDataDir() + "/images/" + i.toString());
            pictures << (f.open(QIODevice::ReadOnly)
                             ? QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())
                             : QStringLiteral("missing"));
        }
        out << path(p.value("groupId").toString()) + " | " + p.value("content").toString() + " | " + pictures.join(',');
    }
    out.sort();
    return out;
}
}  // namespace

class TstSettingsE2e : public QObject {
    Q_OBJECT

    QTemporaryDir keyringHome;
    SessionKeyring keyring;
    std::unique_ptr<AppDriver> app;

    bool press(const QString &name) { return app->pointerClick(name); }
    // Where an item is on the screen, once it has stopped moving (pages slide in).
    QJsonObject rect(const QString &name) { return app->settledRect(name, 5000).value_or(QJsonObject{}); }
    double centreX(const QString &name) { const QJsonObject r = rect(name); return r.value("x").toDouble() + r.value("width").toDouble() / 2; }

    bool startGuest()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        return app->start();
    }

    bool openMoreSettings()
    {
        return moreSettingsOpened(*app);
    }

    QString toast() { return app->get(ui::toast, "text").toString(); }

private Q_SLOTS:
    // The keyring of this test's session runs from the first case to the last, started before
    // any program asks the session bus for one: without it the bus would start a stock keyring
    // on demand, which may keep a later case's wipe waiting on the bus until its call times out.
    void initTestCase()
    {
        QVERIFY2(keyring.start(keyringHome.path()), keyring.errorOutput().constData());
    }
    void cleanup() { app.reset(); }

    // Signed in: the card shows the e-mail and the last sync; "Sync now" runs a pass whose failure
    // replaces the time with the service's message, and a good one brings the time back.
    void syncNowUpdatesTheSubtitle()
    {
        const QString email = QStringLiteral("card@example.com");
        TestEnv env;
        LoopbackService service;
        QVERIFY2(!service.baseUrl().isEmpty(), qPrintable(service.error()));
        const QString token = service.createAccount(email, QStringLiteral("correct horse 1"));
        HostCredentialStore keyring;
        awaitTask(keyring.write("sync_token", token));
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", QString(R"({"email":"%1"})").arg(email).toUtf8());
        app->writeDataFile("sample_seed_blocked.json", "true");
        QVERIFY(app->start({"QUIPSTOW_SERVICE_URL=" + service.baseUrl(), "QUIPSTOW_TEST_CA_FILE=" + service.caFile()}));
        QVERIFY(press(ui::nav(4)));
        QVERIFY(app->waitVisible(ui::accountEmail));
        QCOMPARE(app->get(ui::accountEmail, "text").toString(), email);
        const auto subtitle = [&] { return app->get(ui::accountEmailSubtitle, "text").toString(); };
        QVERIFY(app->waitUntil([&] { return subtitle().startsWith("Last synced: "); }, 30000));
        QVERIFY(!app->visible(ui::signInRow));

        service.fault(LoopbackService::Json{{"path", "/sync"}, {"status", 503}, {"count", 1000}});
        QVERIFY(press(ui::syncNow));
        QVERIFY(app->waitUntil([&] { return !subtitle().isEmpty() && !subtitle().startsWith("Last synced: ")
                                            && subtitle() != "Syncing…"; }, 30000));
        service.control("clear-faults");
        QVERIFY(app->waitUntil([&] { return app->get(ui::syncNow, "enabled").toBool(); }, 30000));
        QVERIFY(press(ui::syncNow));
        QVERIFY(app->waitUntil([&] { return subtitle().startsWith("Last synced: "); }, 30000));
    }

    // Phrases' handle dragged below Clipboard: the order is saved as [1, 2, 3, 0], the bar
    // follows at once, and after a restart the bar still starts with Images.
    void iconOrderFollowsTheDragAndSurvivesARestart()
    {
        QVERIFY(startGuest());
        QVERIFY(openMoreSettings());
        QVERIFY(press(ui::iconOrderRow));
        QVERIFY(app->waitVisible(ui::iconOrderHandle(3)));
        const QJsonObject from = rect(ui::iconOrderHandle(0));
        const QJsonObject to = rect(ui::iconOrderHandle(3));
        const int x = int(from.value("x").toDouble() + from.value("width").toDouble() / 2);
        const int y0 = int(from.value("y").toDouble() + from.value("height").toDouble() / 2);
        const int y1 = int(to.value("y").toDouble() + to.value("height").toDouble() / 2 + 10);
        QVERIFY(xdotool({"mousemove", QString::number(x), QString::number(y0)}));
        QTest::qWait(100);
        QVERIFY(xdotool({"mousedown", "1"}));
        for (int step = 1; step <= 8; ++step) {
            QVERIFY(xdotool({"mousemove", QString::number(x), QString::number(y0 + (y1 - y0) * step / 8)}));
            QTest::qWait(30);
        }
        QVERIFY(xdotool({"mouseup", "1"}));
        app->waitUntil([&] {
            return jsonFile(*app, "desktop_clipboard.json").value("order").toArray() == QJsonArray({1, 2, 3, 0});
        });
        QCOMPARE(jsonFile(*app, "desktop_clipboard.json").value("order").toArray(), QJsonArray({1, 2, 3, 0}));
        // Back on the shell, the bar shows the new order.
        QVERIFY(app->send({{"cmd", "key"}, {"key", "Escape"}}).value("ok").toBool());
        QVERIFY(app->send({{"cmd", "key"}, {"key", "Escape"}}).value("ok").toBool());
        QVERIFY(app->waitUntil([&] { return app->send({{"cmd", "route"}}).value("depth").toInt() == 0; }));
        QVERIFY(app->waitUntil([&] { return centreX(ui::nav(0)) > centreX(ui::nav(3)) && centreX(ui::nav(1)) < centreX(ui::nav(2)); }));
        QVERIFY(press(ui::nav(4)));
        QVERIFY(press(ui::moreSettingsEntry));
        QVERIFY(press(ui::iconOrderRow));
        QVERIFY(app->waitVisible(ui::iconOrderRowAt(2)));
        // Dragging a row's body, not its handle, moves nothing.
        const QJsonObject body = rect(ui::iconOrderRowAt(2));
        const int bx = int(body.value("x").toDouble() + 60);
        const int by = int(body.value("y").toDouble() + body.value("height").toDouble() / 2);
        QVERIFY(xdotool({"mousemove", QString::number(bx), QString::number(by), "mousedown", "1", "mousemove",
                         QString::number(bx), QString::number(by + 120), "mouseup", "1"}));
        QTest::qWait(300);
        QCOMPARE(jsonFile(*app, "desktop_clipboard.json").value("order").toArray(), QJsonArray({1, 2, 3, 0}));

        app->stop();
        QVERIFY(app->start());
        QVERIFY(app->waitVisible(ui::nav(0)));
        QVERIFY(app->waitUntil([&] { return centreX(ui::nav(1)) < centreX(ui::nav(0)) && centreX(ui::nav(3)) < centreX(ui::nav(0)); }));
    }

    // The tiles of their own (the shortcut, the version) read like the rows around them: titles
    // start where the rows' titles start, in the rows' size. The icon order page opened with the
    // pointer shows no focus ring; with the keyboard, one ring on the row that has the focus.
    void ownTilesLineUpAndTheOrderPageRingsOnlyForTheKeyboard()
    {
        QVERIFY(startGuest());
        QVERIFY(openMoreSettings());
        const auto left = [&](const QString &name) { return rect(name).value("x").toDouble(); };
        const auto pixelSize = [&](const QString &name) {
            // QFont's text form: family, point size, pixel size, ...
            return app->get(name, "font").toString().section(QLatin1Char(','), 2, 2).toInt();
        };
        QCOMPARE(left(ui::desktopHotkeyTitle), left(ui::rowTitle(ui::iconOrderRow)));
        QCOMPARE(pixelSize(ui::desktopHotkeyTitle), pixelSize(ui::rowTitle(ui::iconOrderRow)));

        const auto ringsShown = [&] { return app->send({{"cmd", "find"}, {"name", ui::focusRing}}).value("visibleCount").toInt(); };
        QVERIFY(press(ui::iconOrderRow));
        QVERIFY(app->waitVisible(ui::iconOrderRowAt(0)));
        rect(ui::iconOrderRowAt(0));  // the page has settled
        QCOMPARE(ringsShown(), 0);
        QVERIFY(app->waitUntil([&] {
            if (app->get(ui::iconOrderRowAt(0), "activeFocus").toBool() || ringsShown() > 0)
                return true;
            app->send({{"cmd", "key"}, {"key", "Tab"}});
            return false;
        }));
        QCOMPARE(ringsShown(), 1);

        QVERIFY(app->send({{"cmd", "key"}, {"key", "Escape"}}).value("ok").toBool());
        // The last row, below the fold of a short window: brought into view by the keyboard.
        QVERIFY(app->waitVisible(ui::aboutRow));
        QVERIFY(app->send({{"cmd", "focus"}, {"name", ui::aboutRow}}).value("ok").toBool());
        QVERIFY(app->send({{"cmd", "key"}, {"key", "Return"}}).value("ok").toBool());
        QVERIFY(app->waitVisible(ui::appVersionTitle));
        QCOMPARE(left(ui::appVersionTitle), left(ui::rowTitle("terms-row")));
        QCOMPARE(pixelSize(ui::appVersionTitle), pixelSize(ui::rowTitle("terms-row")));
    }

    // The language row opens the sheet; choosing Deutsch stores it and rebuilds the window in it.
    void languageChosenFromItsRow()
    {
        QVERIFY(startGuest());
        QVERIFY(press(ui::nav(4)));
        QVERIFY(app->waitVisible(ui::languageRow));
        QCOMPARE(app->get(ui::languageCurrent, "text").toString(), QStringLiteral("English"));
        QVERIFY(press(ui::languageRow));
        QVERIFY(app->waitVisible(ui::languageOption("de")));
        QVERIFY(press(ui::languageOption("de")));
        QVERIFY(app->waitUntil([&] { return app->readDataFile("language.txt").trimmed() == "de"; }));
        QVERIFY(app->waitUntil([&] {
            return app->get(ui::navLabel(4), "text").toString().remove(QChar(0x00AD)) == "Einstellungen";
        }));
        QVERIFY(press(ui::nav(4)));
        QVERIFY(app->waitUntil([&] { return app->get(ui::languageCurrent, "text").toString() == "Deutsch"; }));
        QVERIFY(app->visible(ui::settingsGroup("Allgemein")));
    }

    // Export, clear everything this device keeps, import the backup: the library is as it was,
    // pictures byte for byte.
    void exportClearImportRestoresTheLibrary()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        app->writeDataFile("phrases.json", kPhrases);
        picture(*app, "a1.jpg", Qt::red);
        picture(*app, "a2.jpg", Qt::green);
        picture(*app, "r1.jpg", Qt::blue);
        const QStringList before = library(*app);
        QCOMPARE(before.size(), 3);
        // The save dialog starts in the home folder: one of this test's own.
        const QString home = app->root() + "/home";
        QVERIFY(QDir().mkpath(home));
        QVERIFY(app->start({"HOME=" + home}));

        QVERIFY(openMoreSettings());
        QVERIFY(press(ui::exportRow));
        QVERIFY(fileDialogShown(*app));
        const QString folder = app->get(ui::fileDialogFolder, "text").toString();
        QCOMPARE(folder, home);
        const QString name = app->get(ui::fileDialogName, "text").toString();
        QVERIFY2(name.startsWith("PhraseBackup_") && name.endsWith(".zip"), qPrintable(name));
        QVERIFY(press(ui::fileDialogAccept));
        QVERIFY(fileDialogClosed(*app));
        const QString archive = folder + "/" + name;
        QVERIFY(app->waitUntil([&] { return toast() == "Exported to " + archive; }, 20000));
        QVERIFY(QFile::exists(archive));

        QVERIFY(press(ui::accountDataEntry));
        QVERIFY(press(ui::clearLocalData));
        QVERIFY(app->waitVisible(ui::clearLocalDataNoBackup));
        QVERIFY(press(ui::clearLocalDataConfirm));
        QVERIFY(app->waitUntil([&] { return toast() == "Data on this device has been cleared"; }, 20000));
        QVERIFY(!QFile::exists(app->appDataDir() + "/images/a1.jpg"));
        QVERIFY(library(*app).isEmpty());

        // Signed out and not a guest any more: the gate comes first.
        QVERIFY(app->waitVisible(ui::continueAsGuest));
        QVERIFY(press(ui::continueAsGuest));
        QVERIFY(agreementAccepted(*app));
        QVERIFY(openMoreSettings());
        QVERIFY(press(ui::importRow));
        QVERIFY(app->waitUntil([&] { return app->send({{"cmd", "window"}, {"window", ui::filePickerWindow}}).value("ok").toBool(); }));
        QVERIFY(app->send({{"cmd", "pickFiles"}, {"paths", QJsonArray({archive})}}).value("ok").toBool());
        QVERIFY(app->waitUntil([&] { return toast().startsWith("Import done: "); }, 20000));
        QCOMPARE(toast(), QStringLiteral("Import done: 3 groups and 3 phrases added, 0 duplicates skipped"));
        // The fresh guest library may hold the sample phrases beside what came back.
        QVERIFY2(app->waitUntil([&] {
            const QStringList now = library(*app);
            return std::all_of(before.begin(), before.end(), [&](const QString &p) { return now.contains(p); });
        }), qPrintable(library(*app).join('\n') + "\n---\n" + before.join('\n')));
    }

};

QTEST_MAIN(TstSettingsE2e)
#include "tst_settings_e2e.moc"
