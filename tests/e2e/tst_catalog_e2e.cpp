// The free script catalog in the real program under Xvfb, with real pointer and key events: opened
// from the empty Phrases tab, an industry found by search, scripts of two industries ticked and
// imported into groups of their catalog groups' names, and the same scripts imported again being
// skipped as duplicates; opened from the Settings tab too and left with Escape.
#include "object_names.h"
#include "support/app_driver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// The library as "group name | text", sorted.
QStringList library(const AppDriver &app)
{
    const QJsonObject doc = QJsonDocument::fromJson(app.readDataFile("phrases.json")).object();
    QHash<QString, QString> groups;
    for (const QJsonValue &g : doc.value("groups").toArray())
        groups.insert(g.toObject().value("id").toString(), g.toObject().value("name").toString());
    QStringList out;
    for (const QJsonValue &v : doc.value("phrases").toArray())
        out << groups.value(v.toObject().value("groupId").toString()) + " | " + v.toObject().value("content").toString();
    out.sort();
    return out;
}
}  // namespace

class TstCatalogE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> app;

    bool press(const QString &name) { return app->pointerClick(name); }
    QString toastText() { return app->get(ui::toast, "text").toString(); }
    QString route() { return app->send({{"cmd", "route"}}).value("name").toString(); }

    // Opens an industry from the catalog list, ticks scripts each found by a search of its own
    // (a tick stays when the next search hides it) and imports them; gives the message shown.
    QString importFrom(int industry, const QList<std::pair<QString, int>> &ticks)
    {
        if (!press(ui::catalogIndustry(industry)) || !app->waitVisible(ui::industryScripts))
            return QStringLiteral("industry %1 not opened").arg(industry);
        for (const auto &[search, position] : ticks) {
            if (!press(ui::scriptSearch) || !app->pressKeys({"ctrl+a"}) || !app->typeText(search))
                return QStringLiteral("no search");
            if (!app->waitVisible(ui::script(position)) || !press(ui::script(position)))
                return QStringLiteral("script %1 not ticked").arg(position);
            if (!AppDriver::waitUntil([&] { return app->get(ui::scriptCheck(position), "checked").toBool(); }))
                return QStringLiteral("script %1 shows no tick").arg(position);
        }
        if (app->get(ui::selectedCount, "text").toString() != QStringLiteral("%1 selected").arg(ticks.size()))
            return QStringLiteral("count reads ") + app->get(ui::selectedCount, "text").toString();
        if (!AppDriver::waitUntil([&] { return app->get(ui::importScripts, "enabled").toBool(); }))
            return QStringLiteral("import not enabled");
        if (!press(ui::importScripts) || !app->waitVisible(ui::dialogOk) || !press(ui::dialogOk))
            return QStringLiteral("import not confirmed");
        if (!AppDriver::waitUntil([&] { return toastText().startsWith(QLatin1String("Imported")); }))
            return QStringLiteral("no message");
        const QString text = toastText();
        // Back to the industries; the ticks go with the screen.
        if (!press(ui::settingsBack) || !app->waitVisible(ui::catalogIndustry(industry)))
            return QStringLiteral("not back");
        return text;
    }

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        app->writeDataFile("language.txt", "en");
        QVERIFY(app->start());
    }

    void cleanup()
    {
        if (app && QTest::currentTestFailed())
            qWarning("program output:\n%s", app->standardError().constData());
        app.reset();
    }

    void importsFromTwoIndustries()
    {
        QVERIFY(app->waitVisible(ui::freeScripts));
        QVERIFY(press(ui::freeScripts));
        QVERIFY(app->waitVisible(ui::catalogIndustry(0)));
        QCOMPARE(route(), QStringLiteral("/free-scripts"));

        // The search narrows the industries to the two stores, in catalog order.
        QVERIFY(press(ui::industrySearch));
        QVERIFY(app->typeText("  STORE"));
        QTRY_VERIFY(!app->visible(ui::catalogIndustry(2)));
        QVERIFY(app->visible(ui::catalogIndustry(0)));
        QVERIFY(app->visible(ui::catalogIndustry(1)));

        // Online store: a greeting and an offer; Retail store: a payment answer and the same
        // greeting, which the library already holds.
        QCOMPARE(importFrom(0, {{"hi there", 0}, {"WELCOME10", 7}}), QStringLiteral("Imported 2; skipped 0 duplicates."));
        QCOMPARE(importFrom(1, {{"cash", 6}, {"hi there", 0}}), QStringLiteral("Imported 1; skipped 1 duplicates."));
        const QStringList expected = {
            "Greetings | Hi there, thanks for reaching out! How can I help you today?",
            "Orders & payment | We accept cash, all major cards and contactless payments in store.",
            "Prices & offers | Use code WELCOME10 at checkout for 10% off your first order."};
        QTRY_COMPARE(library(*app), expected);

        // Again: nothing new.
        QCOMPARE(importFrom(1, {{"cash", 6}, {"hi there", 0}}), QStringLiteral("Imported 0; skipped 2 duplicates."));
        QCOMPARE(library(*app), expected);

        // The phrases are in the Phrases tab, under their groups.
        QVERIFY(app->pressKeys({"Escape"}));
        QTRY_COMPARE(route(), QStringLiteral("/"));
        QVERIFY(app->waitVisible(ui::phrasesTitle));
        QVERIFY(!app->visible(ui::freeScripts));
    }

    // The Settings tab's row opens the catalog (with its "Free" label); Escape closes it.
    void opensFromSettings()
    {
        QVERIFY(app->waitVisible(ui::nav(4)));
        QVERIFY(press(ui::nav(4)));
        QVERIFY(app->waitVisible(ui::freeScriptsRow));
        QVERIFY(app->visible(ui::freeScriptsPill));
        QVERIFY(press(ui::freeScriptsRow));
        QVERIFY(app->waitVisible(ui::catalogIndustry(0)));
        QVERIFY(app->pressKeys({"Escape"}));
        QTRY_COMPARE(route(), QStringLiteral("/"));
        QVERIFY(app->visible(ui::freeScriptsRow));
    }
};

QTEST_MAIN(TstCatalogE2e)
#include "tst_catalog_e2e.moc"
