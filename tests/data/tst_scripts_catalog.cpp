/*
 * Tests the reading of script catalogs from JSON, the catalogs that ship with the program, and the
 * import of their scripts into a phrase store. Small builder functions put together catalog texts,
 * and failureOf turns the outcome of reading one into a string that the data rows can compare.
 * Other tests load files from a temporary folder, then the shipped catalog of each menu language,
 * whose sizes, ids and texts are checked. The last one imports scripts from the English catalog
 * and compares the groups they land in with the catalog's own.
 */
#include "data/free_scripts.h"
#include "data/image_store.h"
#include "data/phrase_store.h"
#include "data/scripts_catalog.h"
#include "data/storage_factory.h"
#include "foundation/app_error.h"
#include "foundation/json_reading.h"
#include "l10n/lang.h"

#include "support/await.h"
#include "support/fake_timing.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

// A catalog text: the version, the groups and the industries as JSON.
QByteArray catalog(const QByteArray &groups, const QByteArray &industries, const QByteArray &version = "2")
{
    // version and groups are inserted as raw JSON, so "\"2\"" gives a text and "2.0" a number, and
    // an empty argument leaves the member out altogether.
    QByteArray json = "{";
    if (!version.isEmpty())
        json += "\"schemaVersion\":" + version + ",";
    if (!groups.isEmpty())
        json += "\"groups\":" + groups + ",";
    json += "\"industries\":" + industries + "}";
    return json;
}

const QByteArray kGroups = R"([{"id":"g1","name":"Greetings"},{"id":"g2","name":"Prices"}])";

// An industry with the given id, scripts and further members.
QByteArray industry(const QByteArray &id, const QByteArray &scripts, const QByteArray &more = {})
{
    // more goes in unchanged ahead of "scripts", so it must be empty or end with a comma, as
    // "\"notice\":3," does. Without the comma the result is not valid JSON, and a row would fail
    // for the wrong reason.
    return "{\"id\":\"" + id + "\",\"name\":\"Shop\",\"englishName\":\"Shop\",\"description\":\"Selling\"," + more
        + "\"scripts\":" + scripts + "}";
}

const QByteArray kScripts =
    R"([{"id":"s1","groupId":"g1","text":"Hello"},{"id":"s2","groupId":"g2","text":"Ten dollars"}])";

ScriptsCatalog read(const QByteArray &json) { return ScriptsCatalog::fromJson(jsonreading::parse(json)); }

// Empty for an accepted catalog, otherwise the error's detail. An AppError of another kind gets a
// prefix, so it cannot pass for the expected format error even when its detail is the same.
// Exceptions of other types are not caught here and fail the test.
QString failureOf(const QByteArray &json)
{
    try {
        read(json);
    } catch (const AppError &e) {
        return e.kind() == AppError::Kind::format ? e.detail() : QStringLiteral("wrong kind: ") + e.detail();
    }
    return {};
}

// Taken from the language menu itself, so a new menu language is tested without a change here and
// fails until its catalog ships.
QStringList codes()
{
    QStringList out;
    for (AppLang lang : Lang::menuLanguages())
        out << appLangInfo(lang).code;
    return out;
}

ScriptsCatalog shipped(const QString &code) { return awaitTask(ScriptsCatalog::load(code)); }

}  // namespace

class ScriptsCatalogTest : public QObject {
    Q_OBJECT

private slots:
    // Several rows break two rules at once and expect the message of the one checked first. This
    // pins the order: version, groups, industry id, each script and then its group, and last the
    // industry's remaining members.
    void rulesAreCheckedInOrder_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("failure");  // empty: accepted

        const QByteArray one = "[" + industry("i1", kScripts) + "]";
        QTest::newRow("valid") << catalog(kGroups, one) << "";
        // The version is compared as a number: 2.0 passes, while the text "2" further down does
        // not.
        QTest::newRow("version 2.0 is 2") << catalog(kGroups, one, "2.0") << "";
        QTest::newRow("no industries") << catalog(kGroups, "[]") << "";

        QTest::newRow("version 1") << catalog(kGroups, one, "1") << "Unsupported script catalog";
        QTest::newRow("version as text") << catalog(kGroups, one, "\"2\"") << "Unsupported script catalog";
        QTest::newRow("no version") << catalog(kGroups, one, "") << "Unsupported script catalog";
        QTest::newRow("version before groups") << catalog("[]", one, "3") << "Unsupported script catalog";

        QTest::newRow("no groups") << catalog("", one) << "Invalid script groups";
        QTest::newRow("empty groups") << catalog("[]", one) << "Invalid script groups";
        QTest::newRow("groups an object") << catalog(R"({"id":"g1"})", one) << "Invalid script groups";
        QTest::newRow("two equal group ids")
            << catalog(R"([{"id":"g1","name":"A"},{"id":"g1","name":"B"}])", one) << "Invalid script groups";
        // White space alone counts as empty, for group names and group ids alike.
        QTest::newRow("blank group name") << catalog(R"([{"id":"g1","name":" \t"}])", one) << "Invalid script groups";
        QTest::newRow("blank group id") << catalog(R"([{"id":"  ","name":"A"}])", one) << "Invalid script groups";
        QTest::newRow("group id a number") << catalog(R"([{"id":1,"name":"A"}])", one) << "Invalid script groups";
        QTest::newRow("group without name") << catalog(R"([{"id":"g1"}])", one) << "Invalid script groups";

        // An empty id shares the message of a repeated one.
        QTest::newRow("empty industry id")
            << catalog(kGroups, "[" + industry("", kScripts) + "]") << "Duplicate industry";
        QTest::newRow("industry id used twice")
            << catalog(kGroups, "[" + industry("i1", kScripts) + "," + industry("i1", kScripts) + "]")
            << "Duplicate industry";
        // The second i1 also has a script with an empty id, yet the repeated industry id is
        // reported, because it is checked before the scripts are read.
        QTest::newRow("industry id before its scripts")
            << catalog(kGroups, "[" + industry("i1", "[]") + "," + industry("i1", R"([{"id":""}])") + "]")
            << "Duplicate industry";

        QTest::newRow("empty script id") << catalog(
            kGroups, "[" + industry("i1", R"([{"id":"","groupId":"g1","text":"Hi"}])") + "]")
                                         << "Invalid script";
        QTest::newRow("blank script text")
            << catalog(kGroups, "[" + industry("i1", R"([{"id":"s1","groupId":"g1","text":" \n "}])") + "]")
            << "Invalid script";
        QTest::newRow("script id twice in one industry") << catalog(
            kGroups,
            "[" + industry("i1", R"([{"id":"s1","groupId":"g1","text":"A"},{"id":"s1","groupId":"g1","text":"B"}])")
                + "]") << "Invalid script";
        QTest::newRow("script text a number")
            << catalog(kGroups, "[" + industry("i1", R"([{"id":"s1","groupId":"g1","text":5}])") + "]")
            << "Invalid script";
        // The script id is empty and the group is unknown. If the group were looked up first,
        // "Unknown script group" would come out instead.
        QTest::newRow("script check before its group")
            << catalog(kGroups, "[" + industry("i1", R"([{"id":"","groupId":"nope","text":"A"}])") + "]")
            << "Invalid script";

        QTest::newRow("unknown group") << catalog(
            kGroups, "[" + industry("i1", R"([{"id":"s1","groupId":"g9","text":"A"}])") + "]")
                                       << "Unknown script group";
        QTest::newRow("no group id") << catalog(kGroups, "[" + industry("i1", R"([{"id":"s1","text":"A"}])") + "]")
                                     << "Unknown script group";

        // This industry has no name, englishName or description, and its one script has an empty
        // id. The script's error wins, so the names must be read after the scripts.
        QTest::newRow("scripts before the industry's names")
            << catalog(kGroups, R"([{"id":"i1","scripts":[{"id":"","groupId":"g1","text":"A"}]}])") << "Invalid script";
        QTest::newRow("industry without name")
            << catalog(kGroups, R"([{"id":"i1","englishName":"E","description":"D","scripts":[]}])")
            << "Invalid script catalog";
        QTest::newRow("notice a number") << catalog(kGroups, "[" + industry("i1", "[]", "\"notice\":3,") + "]")
                                         << "Invalid script catalog";
        QTest::newRow("scripts an object")
            << catalog(kGroups, "[" + industry("i1", "{}") + "]") << "Invalid script catalog";
        // Built by hand, because the catalog helper writes an industries member in every case.
        QTest::newRow("no industries list")
            << QByteArray(R"({"schemaVersion":2,"groups":)" + kGroups + "}") << "Invalid script catalog";
        QTest::newRow("not an object") << QByteArray("[]") << "Invalid script catalog";
    }
    void rulesAreCheckedInOrder()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, failure);
        QCOMPARE(failureOf(json), failure);
    }

    void recordsKeepFileOrderAndTexts()
    {
        // The first industry lists s2 before s1 and carries one extra member in a script and one
        // in the industry itself. Both extras must be ignored rather than refused.
        const QByteArray json =
            catalog(kGroups,
                    "["
                        + industry("i1",
                                   R"([{"id":"s2","groupId":"g2","text":"  Ten dollars\n","extra":1},)"
                                   R"({"id":"s1","groupId":"g1","text":"Hello"}])",
                                   "\"notice\":\"Check prices first\",\"unknown\":{},")
                        + "," + industry("i2", R"([{"id":"s1","groupId":"g2","text":"Again"}])", "\"notice\":null,")
                        + "," + industry("i3", "[]") + "]");
        const ScriptsCatalog c = read(json);
        QCOMPARE(c.industries().size(), 3);
        const ScriptIndustry &first = c.industries()[0];
        QCOMPARE(first.name(), QString("Shop"));
        QCOMPARE(first.englishName(), QString("Shop"));
        QCOMPARE(first.description(), QString("Selling"));
        QCOMPARE(first.notice(), QString("Check prices first"));
        // The text keeps its leading spaces and line break: a blank text is refused, but other
        // texts are not trimmed on reading.
        QCOMPARE(first.scripts(), (QList<SalesScript>{{"s2", "g2", "  Ten dollars\n"}, {"s1", "g1", "Hello"}}));
        // Every industry carries the whole group list; the same script id may recur elsewhere.
        const QList<ScriptGroup> groups{{"g1", "Greetings"}, {"g2", "Prices"}};
        for (const ScriptIndustry &i : c.industries())
            QCOMPARE(i.groups(), groups);
        QCOMPARE(c.industries()[1].scripts().first().id(), QString("s1"));
        // A null notice and an absent one both read as an empty string, whereas a number is
        // refused.
        QCOMPARE(c.industries()[1].notice(), QString());
        QCOMPARE(c.industries()[2].notice(), QString());
        QVERIFY(c.industries()[2].scripts().isEmpty());
    }

    void loadReadsOneLanguageFileWithoutFallback()
    {
        QTemporaryDir dir;
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        // The language code is part of the file name. The English file is sound, and the other
        // three are each unusable in their own way: JSON that is cut off, an array in place of the
        // object, and version 1.
        write("catalog.en.json", catalog(kGroups, "[" + industry("i1", kScripts) + "]"));
        write("catalog.de.json", "{\"schemaVersion\":2,");
        write("catalog.fr.json", "[1]");
        write("catalog.it.json", catalog(kGroups, "[]", "1"));

        QCOMPARE(awaitTask(ScriptsCatalog::load("en", dir.path())).industries().size(), 1);
        // The return type is spelled out because a Kind and nullopt would not deduce to one type.
        // nullopt means that the load succeeded, so it equals none of the expected kinds.
        const auto failure = [&](const QString &code) -> std::optional<AppError::Kind> {
            try {
                awaitTask(ScriptsCatalog::load(code, dir.path()));
            } catch (const AppError &e) {
                return e.kind();
            }
            return std::nullopt;
        };
        QCOMPARE(failure("ja"), AppError::Kind::storage);  // no file, and no other language instead
        QCOMPARE(failure("de"), AppError::Kind::format);
        QCOMPARE(failure("fr"), AppError::Kind::format);
        QCOMPARE(failure("it"), AppError::Kind::format);
        // A code with path parts, or an empty one, gives rejected and not storage, which keeps it
        // apart from a plain code such as "ja" that has no file.
        QCOMPARE(failure("../catalog.en"), AppError::Kind::rejected);
        QCOMPARE(failure(""), AppError::Kind::rejected);
    }

    // ---- the catalogs that ship with the program ----

    void everyLanguageShipsASoundCatalog_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : codes())
            QTest::newRow(qPrintable(code)) << code;
    }
    void everyLanguageShipsASoundCatalog()
    {
        QFETCH(QString, code);
        const ScriptsCatalog c = shipped(code);
        // Lower-case letters and digits in parts joined by single hyphens: "ec-stock" passes,
        // while "EC-stock", "ec--stock" and "-stock" do not.
        const QRegularExpression slug("^[a-z0-9]+(-[a-z0-9]+)*$");

        QVERIFY2(c.industries().size() >= 6 && c.industries().size() <= 9,
                 qPrintable(QString::number(c.industries().size())));
        // The first industry's groups stand for all, since each industry carries the whole group
        // list.
        const QList<ScriptGroup> groups = c.industries().first().groups();
        QVERIFY(groups.size() >= 6 && groups.size() <= 8);
        QSet<QString> groupNames;
        for (const ScriptGroup &g : groups) {
            QVERIFY2(slug.match(g.id()).hasMatch(), qPrintable(g.id()));
            groupNames.insert(g.name());
        }
        // A set drops repeats, so equal sizes mean distinct names. The import finds groups by
        // name, so two groups of one name could not be kept apart.
        QCOMPARE(groupNames.size(), groups.size());

        QSet<QString> industryNames;
        QSet<QString> groupsUsed;
        QHash<QString, SalesScript> byId;  // a script shared by industries is the same script
        for (const ScriptIndustry &i : c.industries()) {
            const QByteArray where = (code + " / " + i.name()).toUtf8();
            QVERIFY2(!industryNames.contains(i.name()), where);
            industryNames.insert(i.name());
            QVERIFY2(!i.englishName().trimmed().isEmpty() && !i.description().trimmed().isEmpty(), where);
            QVERIFY2(i.scripts().size() >= 12 && i.scripts().size() <= 25, where);
            QSet<QString> used;
            QSet<QString> keys;
            for (const SalesScript &s : i.scripts()) {
                const QByteArray at = where + " / " + s.id().toUtf8();
                QVERIFY2(slug.match(s.id()).hasMatch(), at);
                // size counts UTF-16 units, so a character outside the basic plane, such as many
                // emoji, takes up two of the 400.
                QVERIFY2(s.text() == s.text().trimmed() && s.text().size() <= 400, at);
                // Importing a whole industry adds every one of its scripts.
                QVERIFY2(!keys.contains(scriptContentKey(s.text())), at);
                keys.insert(scriptContentKey(s.text()));
                used.insert(s.groupId());
                // An id may recur in another industry only if the whole script compares equal, so
                // the insert below can only replace a value with its equal.
                const auto seen = byId.constFind(s.id());
                QVERIFY2(seen == byId.constEnd() || *seen == s, at);
                byId.insert(s.id(), s);
            }
            QVERIFY2(used.size() >= 4, where);
            groupsUsed += used;
        }
        // Loading refuses a script with an unknown group id, so equal counts mean that each listed
        // group is used by at least one script in some industry.
        QCOMPARE(groupsUsed.size(), groups.size());

        // Written for its readers: no script is copied from the English catalog (nor, for
        // traditional Chinese, from the simplified one).
        const QString source = code == "zh-Hant" ? QStringLiteral("zh") : QStringLiteral("en");
        // en is left out because it would be compared with itself, and zh is left out too. zh-Hant
        // is held against zh and the other codes against en, where a single shared text fails the
        // test.
        if (code != "en" && code != "zh") {
            QSet<QString> theirs;
            const ScriptsCatalog original = shipped(source);
            for (const ScriptIndustry &i : original.industries())
                for (const SalesScript &s : i.scripts())
                    theirs.insert(s.text());
            for (const SalesScript &s : byId)
                QVERIFY2(!theirs.contains(s.text()), qPrintable(code + " / " + s.id()));
        }
    }

    // Ticked scripts of two industries land under groups named as the catalog's; the same choice
    // again adds nothing, and a script two industries share is added once.
    void importedScriptsBecomePhrasesUnderTheCatalogGroups()
    {
        // Locals are destroyed in reverse order, so declaring env first keeps the environment in
        // place until the store is gone.
        TestEnv env;
        auto clock = std::make_shared<FakeClock>();
        auto store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore(clock), clock));
        const ScriptsCatalog c = shipped("en");
        const ScriptIndustry &shop = c.industries()[0];
        const ScriptIndustry &support = c.industries().last();
        const QSet<QString> fromShop{"greet-hello", "ec-stock", "ec-shipped"};
        const QSet<QString> fromSupport{"greet-hello", "cs-restart"};

        ImportResult a = awaitTask(importScripts(store.get(), shop, fromShop));
        // greet-hello is in both selections. The first import has stored it, so this one skips it
        // and adds only cs-restart: 3 + 1 = 4 phrases, the total checked at the end.
        ImportResult b = awaitTask(importScripts(store.get(), support, fromSupport));
        QCOMPARE(a.phrasesAdded, 3);
        QCOMPARE(b.phrasesAdded, 1);
        QCOMPARE(b.duplicatesSkipped, 1);

        QHash<QString, QString> groupOf;  // text -> name of its group
        for (const Phrase &p : store->phrases())
            groupOf.insert(p.content(), store->groupById(p.groupId())->name());
        // Finds the script by id, then its group by the script's group id, and returns the text
        // with the group's name. An id that is not found gives two empty strings, but the counts
        // above have already shown that the chosen ids exist.
        const auto catalogGroupOf = [](const ScriptIndustry &i, const QString &id) {
            for (const SalesScript &s : i.scripts())
                if (s.id() == id)
                    for (const ScriptGroup &g : i.groups())
                        if (g.id() == s.groupId())
                            return std::make_pair(s.text(), g.name());
            return std::make_pair(QString(), QString());
        };
        for (const QString &id : fromShop) {
            const auto [text, group] = catalogGroupOf(shop, id);
            QCOMPARE(groupOf.value(text), group);
        }
        QCOMPARE(groupOf.value(catalogGroupOf(support, "cs-restart").first),
                 catalogGroupOf(support, "cs-restart").second);
        // The store began empty, so its groups all come from the imports, which must make them at
        // the top level.
        for (const PhraseGroup &g : store->groups())
            QVERIFY(g.isTopLevel());

        a = awaitTask(importScripts(store.get(), shop, fromShop));
        QCOMPARE(a.phrasesAdded, 0);
        QCOMPARE(a.groupsAdded, 0);
        QCOMPARE(a.duplicatesSkipped, 3);
        QCOMPARE(store->phrases().size(), 4);
    }
};

QTEST_GUILESS_MAIN(ScriptsCatalogTest)
#include "tst_scripts_catalog.moc"
