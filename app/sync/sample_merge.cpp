/*
 * Decides which snapshot entries are still the seeded samples, and which of them an account's
 * first upload keeps back. Recognition compares an entry with tables of seeded names, parents and
 * texts, built once on first use. The keys to keep back start as all recognised samples and shrink
 * as entries that go up turn out to need their group. A missing or wrongly typed member counts as
 * no match, not as an error.
 */
#include "sync/sample_merge.h"

#include "foundation/json_reading.h"
#include "l10n/lang.h"

#include <QHash>

using Json = nlohmann::ordered_json;

namespace {

// The accepted names of one seeded group. An empty parent means that the group stands at the top
// and must have no "parent" member at all.
struct GroupSpec {
    QSet<QString> names;
    std::optional<QString> parent;
};

// The Chinese text, the English text and every interface language's form of the pair.
QSet<QString> variantsOf(const QString &zh, const QString &en)
{
    QSet<QString> out{zh, en};
    for (const AppLang lang : allAppLangs())
        out.insert(localizedText(appLangInfo(lang).code, en, zh));
    return out;
}

const QHash<QString, GroupSpec> &groupSpecs()
{
    // Keys carry the "group:" prefix, parents do not, because an entry's "parent" member holds the
    // bare id.
    static const QHash<QString, GroupSpec> specs = [] {
        QHash<QString, GroupSpec> s;
        s.insert(QStringLiteral("group:sample-g0"),
                 {variantsOf(QStringLiteral("默认"), QStringLiteral("Default")), {}});
        s.insert(QStringLiteral("group:sample-g1"),
                 {variantsOf(QStringLiteral("客户咨询"), QStringLiteral("Customer inquiries")), {}});
        s.insert(QStringLiteral("group:sample-g2"),
                 {variantsOf(QStringLiteral("产品介绍"), QStringLiteral("Product info")), QStringLiteral("sample-g1")});
        s.insert(QStringLiteral("group:sample-g3"),
                 {variantsOf(QStringLiteral("价格说明"), QStringLiteral("Pricing")), QStringLiteral("sample-g2")});
        return s;
    }();
    return specs;
}

const QSet<QString> &phraseTexts()
{
    static const QSet<QString> texts =
        variantsOf(QStringLiteral("你好，这是我们公司的产品"), QStringLiteral("Hello, this is our company's product"));
    return texts;
}

bool onlyKeys(const Json &value, std::initializer_list<const char *> allowed)
{
    // A single member outside the list makes the entry count as changed. "pos" is listed by the
    // callers but its value is not compared, so a moved sample still matches.
    for (auto it = value.begin(); it != value.end(); ++it) {
        bool ok = false;
        for (const char *a : allowed)
            ok = ok || it.key() == a;
        if (!ok)
            return false;
    }
    return true;
}

std::optional<QString> textMember(const Json &value, const char *name)
{
    const auto it = value.find(name);
    if (it == value.end() || !it->is_string())
        return std::nullopt;
    return jsonreading::text(*it);
}

}  // namespace

namespace SampleMerge {

bool isPristineSample(const QString &key, const Json *value)
{
    if (!value || !value->is_object())
        return false;
    const auto spec = groupSpecs().constFind(key);
    if (spec != groupSpecs().constEnd()) {
        if (!onlyKeys(*value, {"name", "pos", "parent"}))
            return false;
        const std::optional<QString> name = textMember(*value, "name");
        if (!name || !spec->names.contains(*name))
            return false;
        const auto parent = value->find("parent");
        // For a top group even a "parent" of null counts as a change, since only its absence is
        // accepted.
        if (!spec->parent)
            return parent == value->end();
        return parent != value->end() && parent->is_string() && jsonreading::text(*parent) == *spec->parent;
    }
    if (key != QStringLiteral("phrase:sample-p1"))
        return false;
    if (!onlyKeys(*value, {"groupId", "content", "images", "pos"}))
        return false;
    const auto images = value->find("images");
    if (images == value->end() || !images->is_array())
        return false;
    if (!images->empty()
        && !(images->size() == 1 && (*images)[0].is_string() && jsonreading::text((*images)[0]) == kSamplePictureName))
        return false;
    // A missing "groupId" gives an empty optional, which differs from the text and so fails here
    // as well.
    if (textMember(*value, "groupId") != QStringLiteral("sample-g0"))
        return false;
    const std::optional<QString> content = textMember(*value, "content");
    return content && phraseTexts().contains(*content);
}

std::optional<QString> sampleRefOf(const QString &key, const Json &value)
{
    const char *field = nullptr;
    if (key.startsWith(QStringLiteral("phrase:")))
        field = "groupId";
    else if (key.startsWith(QStringLiteral("group:")))
        field = "parent";
    if (!field || !value.is_object())
        return std::nullopt;
    const std::optional<QString> ref = textMember(value, field);
    if (!ref)
        return std::nullopt;
    // A phrase with "groupId" sample-g0 gives "group:sample-g0", the form the snapshot keys have.
    return QStringLiteral("group:") + *ref;
}

bool hasPristineSamples(const SyncSnapshot &snapshot)
{
    for (const SyncSnapshot::Entry &e : snapshot) {
        if (isPristineSample(e.key, e.value.get()))
            return true;
    }
    return false;
}

// Order decides: a change followed by a deletion leaves the key out, a deletion followed by a
// change leaves it in.
QSet<QString> liveKeys(const QList<RemoteChange> &records)
{
    QSet<QString> live;
    for (const RemoteChange &r : records) {
        if (r.deleted())
            live.remove(r.key());
        else
            live.insert(r.key());
    }
    return live;
}

QSet<QString> withheldSampleKeys(const SyncSnapshot &local, const QList<RemoteChange> &records)
{
    // Without any record nothing is kept back, so the samples go up like other entries.
    if (records.isEmpty())
        return {};
    const QSet<QString> live = liveKeys(records);
    QSet<QString> seen;
    for (const RemoteChange &r : records)
        seen.insert(r.key());
    QSet<QString> withheld;
    for (const SyncSnapshot::Entry &e : local) {
        if (isPristineSample(e.key, e.value.get()))
            withheld.insert(e.key);
    }
    // Freeing a group can make its own parent needed, so the walk repeats until a round frees
    // nothing. A new phrase in sample-g3 frees sample-g3, which then frees sample-g2, and that
    // sample-g1, whatever order the entries have. It ends because each further round needs a
    // removal.
    for (bool again = true; again;) {
        again = false;
        for (const SyncSnapshot::Entry &e : local) {
            if (withheld.contains(e.key))
                continue;
            if (seen.contains(e.key) && !isPristineSample(e.key, e.value.get()))
                continue;
            const std::optional<QString> ref = sampleRefOf(e.key, *e.value);
            if (!ref || !withheld.contains(*ref))
                continue;
            // A group that is alive in the cloud stays withheld: the entry finds its parent there
            // already.
            if (!live.contains(*ref)) {
                withheld.remove(*ref);
                again = true;
            }
        }
    }
    return withheld;
}

}  // namespace SampleMerge
