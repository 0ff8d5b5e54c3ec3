// The Settings tab's pages: the icon order screen against the real clipboard history, the
// troubleshooting list, which download addresses may be opened, the wipe's question and report,
// and the sync time shown on the account card.
#include "embedder/binary_messenger.h"
#include "l10n/lang.h"
#include "l10n/send_guide_strings.h"
#include "l10n/settings_strings.h"
#include "l10n/translations.h"
#include "platform/desktop_clipboard.h"
#include "platform/local_clipboard.h"
#include "screens/settings/account_data.h"
#include "screens/settings/keyboard_tab_order_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/troubleshooting_screen.h"
#include "services/platform_downloads.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/test_env.h"

#include <QDir>
#include <QTest>
#include <QTimeZone>

class TstSettingsPages : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    BinaryMessenger::Pair pair;
    std::unique_ptr<DesktopClipboard> history;
    std::unique_ptr<LocalClipboard> local;

    // The order screen, loaded.
    std::unique_ptr<KeyboardTabOrderScreenState> orderScreen()
    {
        auto screen = std::make_unique<KeyboardTabOrderScreenState>(local.get());
        [[maybe_unused]] const bool loaded = QTest::qWaitFor([&] { return screen->loaded(); }, 2000);
        return screen;
    }

    static void waitSaved(KeyboardTabOrderScreenState &screen)
    {
        [[maybe_unused]] const bool started = QTest::qWaitFor([&] { return screen.saving(); }, 200);
        QVERIFY(QTest::qWaitFor([&] { return !screen.saving(); }, 2000));
    }

private Q_SLOTS:
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    void init()
    {
        env = std::make_unique<TestEnv>();
        QDir().mkpath(env->appDataDir());
        pair = BinaryMessenger::createPair();
        history = std::make_unique<DesktopClipboard>(pair.app, std::make_shared<FakeClock>(),
                                                     std::make_shared<FakeTimers>(), env->appDataDir());
        local = std::make_unique<LocalClipboard>(history.get());
    }

    void cleanup()
    {
        local.reset();
        history.reset();
        delete pair.app;
        delete pair.host;
        env.reset();
    }

    // A drag delivers the final position: moving the first icon to the end saves [1, 2, 3, 0],
    // and the stored order is what the bar reads next.
    void reorderSavesTheFinalPositions()
    {
        auto screen = orderScreen();
        QCOMPARE(screen->order(), QList<int>({0, 1, 2, 3}));
        screen->reorder(0, 3);
        QCOMPARE(screen->order(), QList<int>({1, 2, 3, 0}));  // shown at once
        waitSaved(*screen);
        QCOMPARE(awaitTask(local->order()), QList<int>({1, 2, 3, 0}));
        QVERIFY(screen->notice().isEmpty());

        // Restoring saves the default even when nothing else would change.
        screen->restoreDefault();
        waitSaved(*screen);
        QCOMPARE(awaitTask(local->order()), KeyboardTabOrderScreenState::kDefaultOrder);
        QCOMPARE(screen->order(), KeyboardTabOrderScreenState::kDefaultOrder);
    }

    // A save that fails puts back exactly the order shown before the drag and says so.
    void failedSaveShowsThePreviousOrder()
    {
        auto screen = orderScreen();
        screen->reorder(1, 2);
        waitSaved(*screen);
        QCOMPARE(screen->order(), QList<int>({0, 2, 1, 3}));
        // The history's file can no longer be replaced.
        QVERIFY(QDir().mkpath(env->appDataDir() + "/desktop_clipboard.json.tmp/blocked"));
        screen->reorder(0, 3);
        waitSaved(*screen);
        QCOMPARE(screen->order(), QList<int>({0, 2, 1, 3}));
        QCOMPARE(screen->notice(), QStringLiteral("Could not save. Please retry."));
        QCOMPARE(screen->rows()->rowCount(), 4);
        QCOMPARE(screen->rows()->index(0, 0).data(screen->rows()->roleNames().key("modeId")).toInt(), 0);
    }

    // While a save runs, another drag and the restore button do nothing.
    void nothingStartsWhileSaving()
    {
        auto screen = orderScreen();
        screen->reorder(0, 1);
        QVERIFY(screen->saving());
        screen->reorder(2, 3);
        screen->restoreDefault();
        waitSaved(*screen);
        QCOMPARE(awaitTask(local->order()), QList<int>({1, 0, 2, 3}));
    }

    // This computer's platform comes first; the rest keep their order; iOS has no Android.
    void troubleshootingListsThisComputerFirst()
    {
        QStringList keys;
        for (const TroublePlatform &p : troubleshootingPlatforms(currentTroublePlatform()))
            keys << p.key + (p.current ? "*" : "");
        QCOMPARE(keys, QStringList({"linux*", "android", "ios", "windows", "macos"}));
        keys.clear();
        for (const TroublePlatform &p : troubleshootingPlatforms("ios", true))
            keys << p.key + (p.current ? "*" : "");
        QCOMPARE(keys, QStringList({"ios*", "linux", "windows", "macos"}));
        QVERIFY(troubleshootingEntries("android", true).isEmpty());
        QVERIFY(troubleshootingEntries("amiga").isEmpty());
        QCOMPARE(troubleshootingEntries("macos").size(), 3);
        QCOMPARE(troubleshootingEntries("macos").first().steps.size(), 4);
        // The Linux section speaks of this program: the hot key, the tray, clipboard managers and
        // the keyring.
        QCOMPARE(troubleshootingEntries("linux").size(), 6);
        QCOMPARE(troubleshootingTitle("linux"), QStringLiteral("Linux computers"));
    }

    void trustedDownloadAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("trusted");
        const QString host = PlatformDownloads::website().host();
        QTest::newRow("website") << PlatformDownloads::website().toString() << true;
        QTest::newRow("explicit 443") << "https://" + host + ":443/download" << true;
        QTest::newRow("http") << "http://" + host + "/download" << false;
        QTest::newRow("user name") << "https://me@" + host + "/download" << false;
        QTest::newRow("port 8443") << "https://" + host + ":8443/download" << false;
        QTest::newRow("subdomain") << "https://evil." + host + "/download" << false;
        QTest::newRow("look-alike") << "https://" + host + ".evil.example/download" << false;
        QTest::newRow("store") << PlatformDownloads::appStore().toString() << true;
    }
    void trustedDownloadAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, trusted);
        QCOMPARE(PlatformDownloads::trusted(QUrl(address)), trusted);
    }

    // The wipe's question lays its buttons into the text on a low window (height over text scale
    // below 520).
    void compactWipeQuestion_data()
    {
        QTest::addColumn<qreal>("height");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("compact");
        QTest::newRow("500 at 1") << 500.0 << 1.0 << true;
        QTest::newRow("900 at 2") << 900.0 << 2.0 << true;
        QTest::newRow("800 at 1") << 800.0 << 1.0 << false;
        QTest::newRow("520 at 1") << 520.0 << 1.0 << false;
        QTest::newRow("no scale") << 500.0 << 0.0 << true;
    }
    void compactWipeQuestion()
    {
        QFETCH(qreal, height);
        QFETCH(qreal, scale);
        QFETCH(bool, compact);
        QCOMPARE(AccountDataState::compactClearDialog(height, scale), compact);
    }

    // What a wipe reports, and for a partial one what stayed, in words (each named once).
    void wipeMessages()
    {
        using O = AccountDataState::WipeOutcome;
        QCOMPARE(AccountDataState::wipeMessage(O::complete), QStringLiteral("Data on this device has been cleared"));
        QCOMPARE(AccountDataState::wipeMessage(O::failed),
                 QStringLiteral("Clearing did not finish. Please try again later"));
        QCOMPARE(AccountDataState::wipeMessage(O::partial),
                 QStringLiteral("Some data could not be cleared. Please try again"));
        QCOMPARE(AccountDataState::wipeMessage(O::partial, {"clipboard history", "phrases.json", "phrases images",
                                                            "/data/Quipstow/language.txt"}),
                 QStringLiteral("Some data could not be cleared. Please try again\n"
                                "Not cleared: clipboard history, phrases, language.txt"));
    }

    // The account card's time: local month-day hour:minute with two digits each.
    void lastSyncClock()
    {
        const QDateTime t(QDate(2026, 1, 3), QTime(9, 5), QTimeZone::systemTimeZone());
        QCOMPARE(SettingsScreenState::clockText(t), QStringLiteral("01-03 09:05"));
        QCOMPARE(SettingsScreenState::clockText(t.toUTC()), QStringLiteral("01-03 09:05"));
    }

    // The titles written out in nine languages come from the translation tables in the others
    // (Arabic showed them in English); the nine keep their own.
    void titlesOutsideTheNineLanguages()
    {
        l10n::setTranslationTableForTesting(QStringLiteral("ar"), l10n::Table{{"Content", "المحتوى"},
                                                                               {"More settings", "مزيد من الإعدادات"},
                                                                               {"Sending options", "طرق الإرسال"},
                                                                               {"Handy Apps", "تطبيقات مفيدة"}});
        Lang::setCurrent(AppLang::ar);
        QCOMPARE(settingsContentTitle(), QStringLiteral("المحتوى"));
        QCOMPARE(moreSettingsTitle(), QStringLiteral("مزيد من الإعدادات"));
        QCOMPARE(sendGuideTitle(), QStringLiteral("طرق الإرسال"));
        QCOMPARE(moreAppsTitle(), QStringLiteral("تطبيقات مفيدة"));
        Lang::setCurrent(AppLang::de);
        QCOMPARE(settingsContentTitle(), QStringLiteral("Inhalte"));
        QCOMPARE(sendGuideTitle(), QStringLiteral("Sendeoptionen"));
        Lang::setCurrent(AppLang::en);
        l10n::setTranslationTableForTesting(QStringLiteral("ar"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TstSettingsPages)
#include "tst_settings_pages.moc"
