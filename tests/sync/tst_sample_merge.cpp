// Recognition of untouched first-run samples and what an account's first upload keeps back.
#include "sync/sample_merge.h"

#include "l10n/lang.h"

#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

SyncSnapshot snap(const Json &json)
{
    SyncSnapshot s;
    for (auto it = json.begin(); it != json.end(); ++it)
        s.insert(QString::fromStdString(it.key()), it.value());
    return s;
}

Json group(const char *name, const char *parent = nullptr)
{
    Json g = {{"name", name}, {"pos", 3}};
    if (parent)
        g["parent"] = parent;
    return g;
}

Json samplePhrase(const std::string &content = "Hello, this is our company's product",
                  Json images = {"sample-product.jpg"})
{
    return {{"groupId", "sample-g0"}, {"content", content}, {"images", images}, {"pos", 9}};
}

// The five samples as seeding writes them in English.
Json allSamples()
{
    return {{"group:sample-g0", group("Default")},
            {"group:sample-g1", group("Customer inquiries")},
            {"group:sample-g2", group("Product info", "sample-g1")},
            {"group:sample-g3", group("Pricing", "sample-g2")},
            {"phrase:sample-p1", samplePhrase()}};
}

QList<RemoteChange> records(std::initializer_list<std::pair<const char *, bool>> keys)
{
    QList<RemoteChange> out;
    for (const auto &[key, deleted] : keys) {
        const QString k = QString::fromUtf8(key);
        out.append(RemoteChange(snapshotKeyKind(k), snapshotKeyId(k), deleted ? Json::object() : Json{{"name", "x"}}, 1,
                                deleted));
    }
    return out;
}

QStringList sorted(const QSet<QString> &set)
{
    QStringList out(set.begin(), set.end());
    out.sort();
    return out;
}

}  // namespace

class TstSampleMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Lang::setCurrent(AppLang::de); }

    void pristine_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("pristine");
        auto row = [](const char *name, const char *key, const Json &value, bool pristine) {
            QTest::newRow(name) << key << QString::fromStdString(value.dump()) << pristine;
        };
        row("default group", "group:sample-g0", group("Default"), true);
        row("default group in Chinese", "group:sample-g0", group("默认"), true);
        row("default group as seeded in French", "group:sample-g0",
            group(localizedText("fr", "Default", "默认").toUtf8().constData()), true);
        row("default group renamed", "group:sample-g0", group("Work"), false);
        row("child group in place", "group:sample-g2", group("Product info", "sample-g1"), true);
        row("child group moved to the top", "group:sample-g2", group("Product info"), false);
        row("top group given a parent", "group:sample-g1", group("Customer inquiries", "sample-g0"), false);
        row("a member added", "group:sample-g1", Json{{"name", "Customer inquiries"}, {"pos", 1}, {"x", 1}}, false);
        row("phrase as seeded", "phrase:sample-p1", samplePhrase(), true);
        row("phrase without its picture", "phrase:sample-p1",
            samplePhrase("Hello, this is our company's product", Json::array()), true);
        row("phrase with another picture", "phrase:sample-p1",
            samplePhrase("Hello, this is our company's product", {"sample-product.jpg", "mine.jpg"}), false);
        row("phrase with a trailing space", "phrase:sample-p1", samplePhrase("Hello, this is our company's product "),
            false);
        row("phrase in Chinese", "phrase:sample-p1", samplePhrase("你好，这是我们公司的产品"), true);
        row("phrase moved", "phrase:sample-p1",
            Json{{"groupId", "g"}, {"content", "Hello, this is our company's product"}, {"images", Json::array()}},
            false);
        row("not a sample key", "group:g0", group("Default"), false);
    }
    void pristine()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, pristine);
        const Json v = Json::parse(value.toStdString());
        QCOMPARE(SampleMerge::isPristineSample(key, &v), pristine);
        QVERIFY(!SampleMerge::isPristineSample(key, nullptr));
    }

    void withheld()
    {
        Json local = allSamples();
        local["phrase:mine"] = {
            {"groupId", "sample-g3"}, {"content", "my prices"}, {"images", Json::array()}, {"pos", 0}};
        const SyncSnapshot snapshot = snap(local);
        // A cloud that holds other things: the user's phrase takes its group chain up.
        QCOMPARE(sorted(SampleMerge::withheldSampleKeys(snapshot, records({{"group:other", false}}))),
                 (QStringList{"group:sample-g0", "phrase:sample-p1"}));
        // The cloud already holds sample-g1: it is not uploaded because of the phrase below it.
        QCOMPARE(sorted(SampleMerge::withheldSampleKeys(snapshot,
                                                        records({{"group:other", false}, {"group:sample-g1", false}}))),
                 (QStringList{"group:sample-g0", "group:sample-g1", "phrase:sample-p1"}));
        // ... unless its record there is a deletion.
        QCOMPARE(sorted(SampleMerge::withheldSampleKeys(snapshot, records({{"group:sample-g1", true}}))),
                 (QStringList{"group:sample-g0", "phrase:sample-p1"}));
        // An empty cloud takes the samples as its first content.
        QVERIFY(SampleMerge::withheldSampleKeys(snapshot, {}).isEmpty());
        QVERIFY(SampleMerge::hasPristineSamples(snapshot));
        QVERIFY(!SampleMerge::hasPristineSamples(snap(Json{{"group:sample-g0", group("Work")}})));
    }
};

QTEST_MAIN(TstSampleMerge)
#include "tst_sample_merge.moc"
