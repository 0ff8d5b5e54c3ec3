/*
 * Checks the app version tile twice over, as a bare state object and as the QML row that shows it.
 * The fixture runs the update service on in-memory storage, a fake clock and a scripted answer,
 * and finishes one check before a test builds its tile, so the tile starts from a known result. A
 * tap travels from the tile through the service to a fake opener, which counts the calls and
 * succeeds or fails as the test has set it.
 */
#include "l10n/lang.h"
#include "services/app_update_service.h"
#include "theme.h"
#include "widgets/app_version_tile.h"

#include "support/await.h"
#include "support/fake_timing.h"
#include "support/memory_storage.h"
#include "support/test_env.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>

// The module's type registration has no header here, so it is declared by hand, outside the
// unnamed namespace so that it links to the real function.
void qml_register_types_Quipstow();

using Json = nlohmann::ordered_json;

namespace {
// The service's callbacks hold this fixture's address, so a fixture must stay where it was built.
// The service is declared last and therefore destroyed first, while the answer and the counter its
// callbacks use still exist.
struct Fixture {
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Json answer;
    int opened = 0;
    bool openSucceeds = true;
    std::unique_ptr<AppUpdateService> service;

    explicit Fixture(Json latest) : answer(std::move(latest))
    {
        service = std::make_unique<AppUpdateService>(
            storage, clock, [this]() -> QCoro::Task<Json> { co_return answer; },
            [this](QUrl) -> QCoro::Task<bool> {
                // Counted before the result is known, so a failed opening counts too: one failure
                // and one success make 2.
                ++opened;
                co_return openSucceeds;
            });
        awaitTask(service->check());
    }
};

QQuickItem *findByName(QQuickItem *root, const QString &name) { return root->findChild<QQuickItem *>(name); }
}  // namespace

class TestAppVersionTile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Lang::setCurrent(AppLang::en);
    }

    // Without a newer version the row has no hint, no dot and no tap action.
    void noNewerVersion()
    {
        // The answer names 1.2.5, the very version the tile reports, so an equal version must not
        // count as newer.
        Fixture f(Json{{"linux", {{"version", "1.2.5"}, {"url", "https://example.org/get"}}}});
        AppVersionTileState tile(f.service.get());
        QCOMPARE(tile.version(), QStringLiteral("1.2.5"));
        QVERIFY(!tile.hasUpdate());
        QVERIFY(tile.updateHint().isEmpty());
        QVERIFY(!tile.showDot());
        tile.tap();
        // One turn of the event loop gives a queued opening its chance to run; without it a count
        // of 0 could just mean "not yet".
        QCoreApplication::processEvents();
        QCOMPARE(f.opened, 0);
    }

    // A newer version shows the hint and the dot; after the store opened the dot goes, the hint
    // stays. A failed opening keeps the dot.
    void newerVersionThenOpened()
    {
        Fixture f(Json{{"linux", {{"version", "1.3.0"}, {"url", "https://example.org/get"}}}});
        AppVersionTileState tile(f.service.get());
        QVERIFY(tile.hasUpdate());
        QCOMPARE(tile.updateHint(), QStringLiteral("New version 1.3.0"));
        QVERIFY(tile.showDot());

        f.openSucceeds = false;
        tile.tap();
        QTRY_COMPARE(f.opened, 1);
        QVERIFY(tile.showDot());

        f.openSucceeds = true;
        // The spy starts after the failed attempt has been checked, so signals sent before this
        // point don't count.
        QSignalSpy changed(&tile, &AppVersionTileState::changed);
        tile.tap();
        QTRY_COMPARE(f.opened, 2);
        QTRY_VERIFY(!tile.showDot());
        QVERIFY(tile.hasUpdate());
        QVERIFY(changed.count() > 0);
    }

    // The view follows the state: dot and hint shown only with a newer version.
    void viewShowsHintAndDot()
    {
        Fixture f(Json{{"linux", {{"version", "1.3.0"}, {"url", "https://example.org/get"}}}});
        qml_register_types_Quipstow();
        // qmlTypeId is negative for an unknown type, so each singleton is registered by hand just
        // when the module has not brought it along.
        if (qmlTypeId("Quipstow", 1, 0, "Lang") < 0)
            qmlRegisterSingletonInstance("Quipstow", 1, 0, "Lang", &Lang::instance());
        if (qmlTypeId("Quipstow", 1, 0, "Theme") < 0)
            qmlRegisterSingletonInstance("Quipstow", 1, 0, "Theme", Theme::instance());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The engine owns the state. The row is declared later and so destroyed earlier, which
        // keeps its state alive for as long as the row exists.
        auto *state = new AppVersionTileState(f.service.get(), &engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/widgets/AppVersionTile.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> obj(
            component.createWithInitialProperties({{QStringLiteral("state"), QVariant::fromValue<QObject *>(state)}}));
        QVERIFY2(obj, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(obj.get());
        QQuickWindow window;
        window.resize(500, 200);
        // This sets the visual parent alone; the unique_ptr still owns the row.
        item->setParentItem(window.contentItem());
        item->setWidth(500);
        QVERIFY(findByName(item, "version-update-dot")->isVisible());
        QCOMPARE(findByName(item, "app-version-hint")->property("text").toString(),
                 QStringLiteral("New version 1.3.0"));
        QVERIFY(findByName(item, "app-version-row")->isEnabled());
    }
};

QTEST_MAIN(TestAppVersionTile)
#include "tst_app_version_tile.moc"
