// The free script catalog's screens: the industry list read from a catalog file (a damaged one
// offers a retry), its search, ticking scripts across a search, and importing the ticked ones
// into a real phrase store with the confirmation, the duplicate rule, a failed write and the
// screen closed while it asks.
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "foundation/phrase_storage.h"
#include "l10n/lang.h"
#include "screens/catalog/free_scripts_screen.h"
#include "screens/catalog/industry_scripts_screen.h"
#include "support/await.h"
#include "support/fake_seams.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Two industries sharing three groups; "greet" recurs in both, as ids may.
const char *kCatalog = R"({"schemaVersion": 2,
 "groups": [{"id": "hello", "name": "Greetings"}, {"id": "price", "name": "Prices"}, {"id": "ship", "name": "Delivery"}],
 "industries": [
  {"id": "shop", "name": "Tienda", "englishName": "online shop", "description": "E-commerce", "notice": null,
   "scripts": [
    {"id": "greet", "groupId": "hello", "text": "Hi, how can I help?"},
    {"id": "cost", "groupId": "price", "text": "The price is 20 euros."},
    {"id": "sale", "groupId": "price", "text": "This week   everything is 10% off."},
    {"id": "post", "groupId": "ship", "text": "We ship within two days."}]},
  {"id": "hotel", "name": "Hotels", "englishName": "Hospitality", "description": "Rooms and stays",
   "notice": "Check the rates first.",
   "scripts": [{"id": "greet", "groupId": "hello", "text": "Welcome to our hotel!"}]},
  {"id": "empty", "name": "Empty", "englishName": "Nothing yet", "description": "", "scripts": []}]})";

// Phrase text that fails to be written once `failing` is set.
class FailingStorage final : public PhraseStorage {
public:
    bool failing = false;
    std::optional<QString> text;
    QCoro::Task<std::optional<QString>> read() override { co_return text; }
    QCoro::Task<> write(QString t) override
    {
        if (failing)
            throw StorageError(AppError::Reason::ioError, QStringLiteral("disk went away"));
        text = t;
        co_return;
    }
};

}  // namespace

class TstCatalogScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::shared_ptr<FailingStorage> storage;
    std::unique_ptr<PhraseStore> store;
    ScriptedDialogs *dialogs = nullptr;
    RecordingToasts *toasts = nullptr;
    FakeNavigator *navigator = nullptr;
    QString folder;

    void writeCatalog(const QByteArray &json)
    {
        QFile f(folder + "/catalog.en.json");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    }

    std::unique_ptr<FreeScriptsScreenState> catalogScreen()
    {
        FreeScriptsScreenState::Deps deps;
        deps.store = store.get();
        deps.navigator = navigator;
        deps.dialogs = dialogs;
        deps.toasts = toasts;
        const QString from = folder;
        deps.loadCatalog = [from] { return ScriptsCatalog::load(QStringLiteral("en"), from); };
        auto screen = std::make_unique<FreeScriptsScreenState>(std::move(deps));
        [[maybe_unused]] bool read = QTest::qWaitFor(
            [&] { return screen->loadState() != FreeScriptsScreenState::LoadState::Loading; }, 5000);
        return screen;
    }

    ScriptIndustry industry(int position)
    {
        return ScriptsCatalog::fromJson(nlohmann::ordered_json::parse(kCatalog)).industries().at(position);
    }

    std::unique_ptr<IndustryScriptsScreenState> scriptsScreen(int position = 0)
    {
        IndustryScriptsScreenState::Deps deps{.store = store.get(), .dialogs = dialogs, .toasts = toasts};
        return std::make_unique<IndustryScriptsScreenState>(deps, industry(position));
    }

    static QStringList names(const QAbstractItemModel *model, const char *role)
    {
        const int r = model->roleNames().key(role);
        QStringList out;
        for (int i = 0; i < model->rowCount(); ++i)
            out << model->index(i, 0).data(r).toString();
        return out;
    }

    // The library as group name / text.
    QStringList library() const
    {
        QStringList out;
        for (const PhraseGroup &g : store->groups())
            for (const Phrase &p : store->phrases())
                if (p.groupId() == g.id())
                    out << g.name() + " / " + p.content();
        return out;
    }

    QString lastToast() const { return toasts->shown.isEmpty() ? QString() : toasts->shown.last().first; }

private Q_SLOTS:
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    void init()
    {
        env = std::make_unique<TestEnv>();
        storage = std::make_shared<FailingStorage>();
        store = awaitTask(PhraseStore::open(storage, createImageStore()));
        dialogs = new ScriptedDialogs;
        toasts = new RecordingToasts;
        navigator = new FakeNavigator;
        folder = env->root() + "/catalog";
        QDir().mkpath(folder);
    }

    void cleanup()
    {
        QCoreApplication::processEvents();
        store.reset();
        delete navigator;
        delete dialogs;
        delete toasts;
        env.reset();
    }

    // A damaged catalog offers a retry; once the file is sound the retry lists every industry,
    // and the search (trimmed, any case) looks at the name, the English name and the description.
    void listsAndSearchesIndustries()
    {
        writeCatalog(R"({"schemaVersion": 1, "groups": [], "industries": []})");
        auto screen = catalogScreen();
        QCOMPARE(screen->loadState(), FreeScriptsScreenState::LoadState::Failed);
        QVERIFY(!screen->noMatch());

        screen->setQuery(QStringLiteral("  ONLINE "));  // kept through the retry
        writeCatalog(kCatalog);
        screen->retry();
        QTRY_COMPARE(screen->loadState(), FreeScriptsScreenState::LoadState::Ready);
        QCOMPARE(names(screen->industries(), "name"), QStringList({"Tienda"}));

        const QList<std::pair<QString, QStringList>> searches = {
            {"", {"Tienda", "Hotels", "Empty"}},
            {"rooms", {"Hotels"}},
            {"tienda", {"Tienda"}},
            {"nothing yet", {"Empty"}},
        };
        for (const auto &[query, expected] : searches) {
            screen->setQuery(query);
            QCOMPARE(names(screen->industries(), "name"), expected);
        }
        screen->setQuery(QStringLiteral("bakery"));
        QVERIFY(screen->noMatch());

        // An industry opens its scripts on the navigator, by its place in the catalog.
        screen->setQuery({});
        screen->openIndustry(1);
        QCOMPARE(navigator->pushes.size(), 1);
        QCOMPARE(navigator->pushes[0].routeName, QStringLiteral("/free-scripts/industry"));
        auto *opened = qobject_cast<IndustryScriptsScreenState *>(
            navigator->pushes[0].properties.value("screen").value<QObject *>());
        QVERIFY(opened);
        QCOMPARE(opened->title(), QStringLiteral("Hotels"));
        QCOMPARE(opened->notice(), QStringLiteral("Check the rates first."));
    }

    // Ticks survive a search that hides them and count in "n selected"; "Select results" adds the
    // shown scripts only, and once all shown are ticked the button removes just those. Headings
    // come only for groups with a shown script, in catalog order.
    void ticksAcrossASearch()
    {
        auto screen = scriptsScreen();
        QCOMPARE(names(screen->rows(), "text"),
                 QStringList({"Greetings", "Hi, how can I help?", "Prices", "The price is 20 euros.",
                              "This week   everything is 10% off.", "Delivery", "We ship within two days."}));
        screen->toggle(0);
        screen->setQuery(QStringLiteral(" PRICE "));  // trimmed; the text search ignores case
        QCOMPARE(screen->shown(), QList<int>({1}));
        QCOMPARE(names(screen->rows(), "key"), QStringList({"group:price", "script:1"}));
        QCOMPARE(screen->selectedCount(), 1);
        QVERIFY(!screen->allShownSelected());

        screen->toggleShown();
        QCOMPARE(screen->selected(), QSet<QString>({"greet", "cost"}));
        QVERIFY(screen->allShownSelected());
        QCOMPARE(screen->rows()->index(1, 0).data(screen->rows()->roleNames().key("checked")).toBool(), true);
        screen->toggleShown();
        QCOMPARE(screen->selected(), QSet<QString>({"greet"}));

        // Over an empty result the button changes nothing.
        screen->setQuery(QStringLiteral("zzz"));
        QVERIFY(screen->noMatch());
        screen->toggleShown();
        QCOMPARE(screen->selected(), QSet<QString>({"greet"}));

        auto empty = scriptsScreen(2);
        QVERIFY(empty->noMatch());
        QVERIFY(!empty->allShownSelected());
    }

    // The ticked scripts go into groups of their catalog groups' names (an existing one is used),
    // even those a search hides; importing them again adds nothing and says they were duplicates.
    // A second import is refused while one runs, and the ticks stay after it.
    void importsTickedScriptsOnce()
    {
        awaitTask(store->addGroup(QStringLiteral("Prices"), std::nullopt));
        auto screen = scriptsScreen();
        for (int position : {0, 1, 2})
            screen->toggle(position);
        screen->setQuery(QStringLiteral("ship"));  // hides every ticked script

        // Declined: nothing is written.
        dialogs->answer(false);
        awaitTask(screen->importFlow());
        QVERIFY(library().isEmpty());
        QVERIFY(!screen->busy());

        const auto held = dialogs->hold();
        screen->importSelected();
        QVERIFY(screen->busy());
        screen->importSelected();  // refused: one confirmation only
        screen->toggle(3);
        screen->setQuery({});
        screen->toggleShown();
        QCOMPARE(screen->selectedCount(), 3);
        QCOMPARE(screen->query(), QStringLiteral("ship"));
        QCOMPARE(dialogs->calls().size(), 2);
        QCOMPARE(dialogs->last().spec.value("key").toString(), QStringLiteral("import-scripts-dialog"));
        held->resolve(true);
        QTRY_VERIFY(!screen->busy());
        QCOMPARE(library(), QStringList({"Prices / The price is 20 euros.", "Prices / This week   everything is 10% off.",
                                         "Greetings / Hi, how can I help?"}));
        QCOMPARE(store->groups().size(), 2);
        QCOMPARE(toasts->shown.last(), qMakePair(QStringLiteral("Imported 3; skipped 0 duplicates."), 6000));
        QCOMPARE(screen->selectedCount(), 3);

        dialogs->answer(true);
        awaitTask(screen->importFlow());
        QCOMPARE(lastToast(), QStringLiteral("Imported 0; skipped 3 duplicates."));
        QCOMPARE(store->phrases().size(), 3);
    }

    // A write that fails says so and keeps the ticks; a screen closed while it asks imports nothing.
    void failedOrAbandonedImport()
    {
        auto screen = scriptsScreen();
        screen->toggle(3);
        storage->failing = true;
        dialogs->answer(true);
        awaitTask(screen->importFlow());
        QCOMPARE(lastToast(), QStringLiteral("Import failed. Please retry"));
        QCOMPARE(screen->selectedCount(), 1);
        QVERIFY(!screen->busy());

        storage->failing = false;
        const qsizetype before = store->phrases().size();
        const int shown = int(toasts->shown.size());
        const auto held = dialogs->hold();
        screen->importSelected();
        screen.reset();
        held->resolve(true);
        QTest::qWait(50);
        QCOMPARE(store->phrases().size(), before);
        QCOMPARE(toasts->shown.size(), shown);
    }
};

QTEST_MAIN(TstCatalogScreens)
#include "tst_catalog_screens.moc"
