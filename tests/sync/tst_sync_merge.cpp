// The merging of the phrase library, one table row per kind of conflict.
#include "sync/sync_merge.h"

#include "foundation/app_error.h"
#include "l10n/lang.h"
#include "support/snapshot_text.h"

#include <QtTest>

#include <random>

using Json = nlohmann::ordered_json;

namespace {

// The plain form of a snapshot, the obvious insertion-ordered map, and the diff and merge over it
// written as directly as the rules read: what the fast forms must agree with.
struct Plain {
    // The keys in order of first insertion. It holds each key of values exactly once, so insert
    // and remove have to change the two members together.
    QStringList order;
    QHash<QString, Json> values;

    // Gives a pointer into the hash, or null for a key that is not held, which is how the merge
    // functions are told of an absent entry. The pointer is good only until values is next
    // changed.
    const Json *value(const QString &key) const
    {
        const auto it = values.constFind(key);
        return it == values.constEnd() ? nullptr : &*it;
    }
    // A key already held keeps its place and takes the new value; a key removed and inserted again
    // goes to the end. The snapshot has to follow the same rule, as the random test compares the
    // order too.
    void insert(const QString &key, const Json &v)
    {
        // The check has to come before the insertion into values: after it the key would be found
        // there, and order would miss it.
        if (!values.contains(key))
            order.append(key);
        values.insert(key, v);
    }
    // Removing a key that is not held changes nothing; the random edits and the deletions in
    // plainMerge count on that.
    void remove(const QString &key)
    {
        if (values.remove(key))
            order.removeOne(key);
    }
    // Writes "key=value" parts in insertion order with a space between them. The random test
    // compares this text with show() of a snapshot, so the two forms have to match character for
    // character.
    QString show() const
    {
        QStringList parts;
        for (const QString &key : order)
            parts << key + QLatin1Char('=') + SyncMerge::canonicalText(values.value(key));
        return parts.join(QLatin1Char(' '));
    }
};

// Lists first the added and changed entries in the order of current, then the deletions in the
// order of base. The order is part of the result, as the random test compares whole lists.
QStringList plainDiff(const Plain &current, const Plain &base)
{
    QStringList out;
    for (const QString &key : current.order) {
        // For a key that base lacks, base.value() is null while the current value is not, so an
        // added entry counts as different without a case of its own.
        if (!SyncMerge::same(current.value(key), base.value(key)))
            out << "+" + key + "=" + SyncMerge::canonicalText(current.values.value(key));
    }
    for (const QString &key : base.order) {
        if (!current.values.contains(key))
            out << "-" + key;
    }
    return out;
}

// Works in two passes. The first applies all changes to the base, so that the second sees the
// final remote state of a key and merges it once, against the ancestor as it was before any of
// them. Merging change by change would treat intermediate states as edits of their own.
std::pair<Plain, Plain> plainMerge(const Plain &now, const QList<RemoteChange> &changes, const Plain &ancestor,
                                   const UnconfirmedChanges &unconfirmed)
{
    // Starting from the local state leaves the entries that no change names as they are, even
    // where they differ from the ancestor; those differences are still to be sent.
    Plain merged = now;
    Plain base = ancestor;
    QStringList touched;
    for (const RemoteChange &c : changes) {
        // The base takes what the service reports whatever the merge decides later. A local value
        // that wins then differs from the base, and the next diff finds it.
        if (c.deleted())
            base.remove(c.key());
        else
            base.insert(c.key(), c.data());
        // The first mention of a key decides its turn in the merge. With changes q, r, q deleted,
        // q again, all unknown here before, the merged snapshot ends in q, r but the base in r, q,
        // since the deletion took q out of the base.
        if (!touched.contains(c.key()))
            touched << c.key();
    }
    for (const QString &key : touched) {
        const Json *a = ancestor.value(key);
        const Json *l = now.value(key);
        // Read from the base after all changes, so it is null when the last change to the key was
        // a deletion. The three pointers stay good through this loop because it changes merged
        // only.
        const Json *r = base.value(key);
        // An unconfirmed entry matters only if a change names its key too; without one the key is
        // not in touched and keeps its local state.
        const auto sent = unconfirmed.constFind(key);
        const std::optional<Json> m = sent != unconfirmed.constEnd() ? SyncMerge::mergeUnconfirmed(a, *sent, l, r)
                                                                     : SyncMerge::mergeEntry(a, l, r);
        // A merge result without a value means that the entry is gone, not that nothing changed.
        if (m)
            merged.insert(key, *m);
        else
            merged.remove(key);
    }
    return {merged, base};
}

}  // namespace

// Qt Test runs the private slots as tests. Where a slot with the same name and the ending _data
// exists, it runs first and fills the table, and the test then runs once per row. A QFETCH has to
// repeat the name and the type of its column exactly.
class TstSyncMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests. The rows hold English sample texts and group names, so the
    // language is fixed instead of being taken from the machine.
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    // Each row holds two JSON texts and whether they count as the same value. The test asks both
    // same() and the canonical text, so a row pins the two to one notion of equality.
    void canonicalComparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // An ordered_json object compares its members in sequence with its own ==, and would call
        // these two different. The comparison under test has to look past the order of the keys.
        QTest::newRow("key order does not matter") << R"({"x":1,"y":[1,2]})"
                                                   << R"({"y":[1,2],"x":1})" << true;
        QTest::newRow("list order matters") << R"({"y":[1,2]})"
                                            << R"({"y":[2,1]})" << false;
        // The parser makes an integer of 1 and a floating-point number of 1.0. The library's own
        // == calls them equal, so the number type has to be compared as well.
        QTest::newRow("a whole number is not a fraction") << R"({"pos":1})"
                                                          << R"({"pos":1.0})" << false;
        // A member holding null is still a member, so the first object has one key and the second
        // has none.
        QTest::newRow("null is not absent") << R"({"a":null})"
                                            << R"({})" << false;
        QTest::newRow("a quote inside a text") << "{\"c\":\"say \\\"hi\\\"\"}"
                                               << "{\"c\":\"say \\\"hi\\\"\"}" << true;
        // Unescaped, both would read ["a","b"].
        QTest::newRow("a text that looks like two") << "{\"i\":[\"a\\\",\\\"b\"]}"
                                                    << R"({"i":["a","b"]})" << false;
        QTest::newRow("nested objects") << R"({"o":{"p":1,"q":{"r":"s"}}})"
                                        << R"({"o":{"q":{"r":"s"},"p":1}})" << true;
        QTest::newRow("unicode") << R"({"c":"默认 ✓"})"
                                 << R"({"c":"默认 ✓"})" << true;
    }
    void canonicalComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        const Json x = Json::parse(a.toStdString());
        const Json y = Json::parse(b.toStdString());
        QCOMPARE(SyncMerge::same(x, y), same);
        // The fast comparison agrees with the canonical text.
        QCOMPARE(SyncMerge::canonicalText(x) == SyncMerge::canonicalText(y), same);
    }

    // Pins the text itself: the keys sorted by name and no spaces. The input begins with pos,
    // which has to come out last, after content, groupId and images.
    void canonicalTextForm()
    {
        const Json v = Json::parse(R"({"pos":0,"images":["sample-product.jpg"],"groupId":"sample-g0","content":"Hi"})");
        QCOMPARE(SyncMerge::canonicalText(v),
                 QString(R"({"content":"Hi","groupId":"sample-g0","images":["sample-product.jpg"],"pos":0})"));
    }

    // The place of a group is its index in the whole list, while a phrase is counted within its
    // own group: p1 and p3 get 0 and 1 in g2, and p2 between them gets 0 in g1. A group at the top
    // has no parent field, but a phrase without images still gets an empty list.
    void snapshotOfNumbersPositions()
    {
        const QList<PhraseGroup> groups{PhraseGroup("g1", "Work"), PhraseGroup("g2", "Offers", QString("g1"))};
        const QList<Phrase> phrases{Phrase("p1", "g2", "a", {"x.jpg"}), Phrase("p2", "g1", "b"),
                                    Phrase("p3", "g2", "c")};
        QCOMPARE(show(SyncMerge::snapshotOf(groups, phrases)),
                 show(R"({"group:g1":{"name":"Work","pos":0},"group:g2":{"name":"Offers","pos":1,"parent":"g1"},
                          "phrase:p1":{"groupId":"g2","content":"a","images":["x.jpg"],"pos":0},
                          "phrase:p2":{"groupId":"g1","content":"b","images":[],"pos":0},
                          "phrase:p3":{"groupId":"g2","content":"c","images":[],"pos":1}})"));
        // Entry order does not matter to a snapshot comparison.
        QVERIFY(SyncMerge::sameSnapshot(snap(R"({"a:1":{"v":1},"a:2":{"v":2}})"),
                                        snap(R"({"a:2":{"v":2},"a:1":{"v":1}})")));
        QVERIFY(!SyncMerge::sameSnapshot(snap(R"({"a:1":{"v":1}})"), snap(R"({"a:1":{"v":2}})")));
    }

    // A snapshot made after an earlier one shares the values of phrases that did not change or
    // move, and equals the one made afresh whatever changed in the lists.
    void snapshotAfterAnEarlierOne_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("shared");  // phrase values taken from the earlier snapshot
        // All four phrases are taken over. The groups are not counted in this column.
        QTest::newRow("nothing") << 0 << 4;
        QTest::newRow("one text edited") << 1 << 3;
        QTest::newRow("one moved to the other group") << 2 << 0;  // the places in both groups shift
        // The count is 0 even for p3 and p4, which keep their places 0 and 1 in g2; what changes
        // for them is the index in the whole list, from 2 and 3 to 3 and 4.
        QTest::newRow("one added in front") << 3 << 0;
        QTest::newRow("the last removed") << 4 << 3;
        // p3 and p4 swap places 0 and 1 in g2, so both get new values; p1 and p2 are shared.
        QTest::newRow("list reordered within a group") << 5 << 2;
        // A phrase refers to its group by id, so a new group name leaves the values of all four
        // phrases as they were.
        QTest::newRow("a group renamed") << 6 << 4;
        QTest::newRow("a record made again with the same values") << 7 << 4;
    }
    void snapshotAfterAnEarlierOne()
    {
        QFETCH(int, change);
        QFETCH(int, shared);
        const QList<PhraseGroup> groups{PhraseGroup("g1", "Work"), PhraseGroup("g2", "Offers")};
        const QList<Phrase> before{Phrase("p1", "g1", "a"), Phrase("p2", "g1", "b", {"x.jpg"}), Phrase("p3", "g2", "c"),
                                   Phrase("p4", "g2", "d")};
        QList<Phrase> now = before;
        QList<PhraseGroup> nowGroups = groups;
        // Change 0 has no case, which leaves both lists equal to the earlier ones.
        switch (change) {
        case 1: now[2] = Phrase("p3", "g2", "c2"); break;
        case 2: now[0] = Phrase("p1", "g2", "a"); break;
        case 3: now.prepend(Phrase("p0", "g1", "new")); break;
        case 4: now.removeLast(); break;
        case 5: now.swapItemsAt(2, 3); break;
        case 6: nowGroups[1] = PhraseGroup("g2", "Deals"); break;
        case 7: now[1] = Phrase("p2", "g1", "b", {"x.jpg"}); break;
        }
        const SyncSnapshot earlier = SyncMerge::snapshotOf(groups, before);
        // The list and the snapshot of the earlier state go in as a pair: earlier was made from
        // before, and the values to share are looked for by means of both.
        const SyncSnapshot made = SyncMerge::snapshotOf(nowGroups, now, before, earlier);
        // Sharing must not show in the result: whatever was taken over, the snapshot has to read
        // like one made without an earlier one.
        QCOMPARE(show(made), show(SyncMerge::snapshotOf(nowGroups, now)));
        // The earlier snapshot, which the new one may have been made from, is as it was.
        QCOMPARE(show(earlier), show(SyncMerge::snapshotOf(groups, before)));
        // Compares the pointers to the values, not their contents, so a value that was built again
        // with equal fields does not count as reused. Group entries are left out by the key
        // prefix.
        int reused = 0;
        for (const SyncSnapshot::Entry &e : made)
            reused += e.key.startsWith("phrase:") && e.value == earlier.shared(e.key);
        QCOMPARE(reused, shared);
    }

    void diff()
    {
        const SyncSnapshot base =
            snap(R"({"group:a":{"name":"A","pos":0},"phrase:x":{"content":"x"},"phrase:y":{"content":"y"}})");
        QVERIFY(SyncMerge::diffChanges(base, base, 9).isEmpty());
        // An empty current snapshot against a full base: each of the three entries becomes a
        // deletion, with an empty object for its data and the time that was passed in.
        const QList<RemoteChange> all = SyncMerge::diffChanges(SyncSnapshot(), base, 9);
        QCOMPARE(all.size(), 3);
        for (const RemoteChange &c : all) {
            QVERIFY(c.deleted());
            QCOMPARE(c.data(), Json::object());
            QCOMPARE(c.updatedAt(), 9);
        }
        // z is new, a is unchanged and left out, x has another text and y is missing. Additions
        // and edits come in the order of the current snapshot and deletions after them, which
        // gives z+, x+, y-.
        const QList<RemoteChange> some = SyncMerge::diffChanges(
            snap(R"({"phrase:z":{"content":"z"},"group:a":{"name":"A","pos":0},"phrase:x":{"content":"x2"}})"), base,
            7);
        QStringList keys;
        for (const RemoteChange &c : some)
            keys << c.key() + (c.deleted() ? "-" : "+");
        QCOMPARE(keys, (QStringList{"phrase:z+", "phrase:x+", "phrase:y-"}));
    }

    // Random libraries, edits on both sides and changes (repeated keys, deletions of keys never
    // held, entries sent without an answer), through the diff and the merge and through the plain
    // forms above. Snapshots are edited in place, so they hold holes and keys out of order.
    void diffAndMergeAgreeWithThePlainForms()
    {
        // A fixed seed makes a failing round come again on the next run. The distribution is not
        // laid down by the C++ standard, so another standard library may draw other numbers from
        // the same seed.
        const quint32 seed = 1612;
        std::mt19937 random(seed);
        // Gives 0 to n - 1, so n has to be at least 1.
        auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        QStringList pool;
        // Forty keys: ten groups, ten image items and twenty phrases, for example group:k4,
        // phrase:k5 and image_item:k7. The pool is kept small so that edits, changes and
        // unconfirmed entries often meet on one key.
        for (int i = 0; i < 40; ++i)
            pool << QStringLiteral("%1:k%2").arg(i % 4 == 0 ? "group" : i % 4 == 3 ? "image_item" : "phrase").arg(i);
        // Only 36 different values can come out: three texts, four states of pos (absent, 0, 1, 2)
        // and three of groupId. Equal values made independently are therefore common, and so are
        // fields present on one side alone.
        auto randomValue = [&] {
            Json v = Json::object();
            v["content"] = std::string(1, char('a' + roll(3)));
            if (roll(4))
                v["pos"] = roll(3);
            if (roll(2))
                v["groupId"] = roll(2) ? "g1" : "g2";
            return v;
        };
        // Applies the same edits to the snapshot and to its plain form, so that the two stay equal
        // by construction. Any edit added here has to be made to both.
        auto edit = [&](SyncSnapshot &s, Plain &p, int edits) {
            for (int i = 0; i < edits; ++i) {
                const QString key = pool[roll(int(pool.size()))];
                const int what = roll(10);
                // Three edits in ten remove, also keys that are not held. One in ten inserts a
                // held value again; if the key is not held, that draw falls through to the last
                // branch and inserts a new value.
                if (what < 3) {
                    s.remove(key);
                    p.remove(key);
                } else if (what < 4 && p.values.contains(key)) {
                    // The same value, not shared: equal only by content.
                    const Json copy = p.values.value(key);
                    s.insert(key, copy);
                    p.insert(key, copy);
                } else {
                    const Json v = randomValue();
                    s.insert(key, v);
                    p.insert(key, v);
                }
            }
        };
        // A new pair of snapshots is made in each round, so a round does not depend on the content
        // left by the one before, only on the state of the generator.
        for (int round = 0; round < 1500; ++round) {
            const QByteArray where = "seed " + QByteArray::number(seed) + " round " + QByteArray::number(round);
            SyncSnapshot ancestor;
            Plain plainAncestor;
            edit(ancestor, plainAncestor, roll(60));
            // The local state starts as a copy of the ancestor, so that entries not edited
            // afterwards are the same in both. Editing the copy must not reach the ancestor, which
            // is compared again at the end of the round.
            SyncSnapshot now = ancestor;
            Plain plainNow = plainAncestor;
            edit(now, plainNow, roll(30));

            QStringList diff;
            for (const RemoteChange &c : SyncMerge::diffChanges(now, ancestor, 3))
                diff << (c.deleted() ? "-" + c.key() : "+" + c.key() + "=" + SyncMerge::canonicalText(c.data()));
            QVERIFY2(diff == plainDiff(plainNow, plainAncestor), where);
            // The two have to agree in both directions. A key removed and put back with an equal
            // value only changes its place, which is neither a difference nor an entry in the
            // diff.
            QVERIFY2(SyncMerge::sameSnapshot(now, ancestor) == diff.isEmpty(), where);

            QList<RemoteChange> changes;
            // Up to 24 changes from 40 keys, so several for one key are usual, and a deletion can
            // come before or after a new value.
            for (int i = roll(25); i > 0; --i) {
                const QString key = pool[roll(int(pool.size()))];
                const bool deleted = roll(4) == 0;
                changes << RemoteChange(snapshotKeyKind(key), snapshotKeyId(key),
                                        deleted ? Json::object() : randomValue(), 4, deleted);
            }
            UnconfirmedChanges unconfirmed;
            // Two rounds in three go without unconfirmed entries and take the ordinary merge for
            // all keys; the others get up to five. An entry without a value stands for a deletion
            // that was sent.
            if (roll(3) == 0) {
                for (int i = roll(6); i > 0; --i)
                    unconfirmed.insert(pool[roll(int(pool.size()))],
                                       roll(3) ? std::optional<Json>(randomValue()) : std::nullopt);
            }
            const MergeResult r = SyncMerge::mergeRemote(now, changes, ancestor, &unconfirmed);
            const auto [merged, base] = plainMerge(plainNow, changes, plainAncestor, unconfirmed);
            // These texts list the entries in order, so a merge with the right values in the wrong
            // places fails as well.
            QVERIFY2(show(r.merged) == merged.show(), where);
            QVERIFY2(show(r.base) == base.show(), where);
            QVERIFY2(show(now) == plainNow.show(), where);  // the inputs stay as they were
            QVERIFY2(show(ancestor) == plainAncestor.show(), where);
        }
    }

    // sent: what this device held (and sent) for the keys; now: the store after the exchange.
    void mergeRemote_data()
    {
        // The column sent serves as the ancestor of the three-way merge. The changes are a JSON
        // list of key and value pairs, with null for a deletion. The base column is what the
        // service is known to hold afterwards; where it differs from merged, something is left to
        // send.
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<QString>("base");
        const QString p = R"({"phrase:p":{"groupId":"g","content":"old","pos":0}})";
        QTest::newRow("no changes") << p << p << "[]" << p << p;
        QTest::newRow("remote edit of an untouched entry")
            << p << p << R"([["phrase:p",{"groupId":"g","content":"new","pos":0}]])"
            << R"({"phrase:p":{"groupId":"g","content":"new","pos":0}})"
            << R"({"phrase:p":{"groupId":"g","content":"new","pos":0}})";
        // An entry that neither the ancestor nor the local state holds is taken as it comes and
        // appended in both results.
        QTest::newRow("remote entry unknown here goes to the end")
            << p << p << R"([["phrase:q",{"groupId":"g","content":"q","pos":1}]])"
            << R"({"phrase:p":{"groupId":"g","content":"old","pos":0},"phrase:q":{"groupId":"g","content":"q","pos":1}})"
            << R"({"phrase:p":{"groupId":"g","content":"old","pos":0},"phrase:q":{"groupId":"g","content":"q","pos":1}})";
        QTest::newRow("remote deletion of an untouched entry") << p << p << R"([["phrase:p",null]])"
                                                               << "{}"
                                                               << "{}";
        // The text was changed from old to mine, so the local entry outlives the deletion. The
        // base no longer holds it, and the next diff therefore reports it as an addition.
        QTest::newRow("remote deletion of an entry edited meanwhile: kept, sent again")
            << p << R"({"phrase:p":{"groupId":"g","content":"mine","pos":0}})"
            << R"([["phrase:p",null]])"
            << R"({"phrase:p":{"groupId":"g","content":"mine","pos":0}})"
            << "{}";
        // A change of pos alone, here from 0 to 7, does not count as an edit when the other side
        // deleted the entry.
        QTest::newRow("remote deletion of an entry that only moved meanwhile: deleted")
            << p << R"({"phrase:p":{"groupId":"g","content":"old","pos":7}})"
            << R"([["phrase:p",null]])"
            << "{}"
            << "{}";
        // The base takes the remote edit although the entry stays absent here. The next diff then
        // finds a key that is only in the base and sends the deletion.
        QTest::newRow("remote edit of an entry deleted meanwhile: stays deleted")
            << p << "{}"
            << R"([["phrase:p",{"groupId":"g","content":"new","pos":0}]])"
            << "{}"
            << R"({"phrase:p":{"groupId":"g","content":"new","pos":0}})";
        // The merge goes field by field. The text changed only there, from old to theirs, and pos
        // only here, from 0 to 3, so the result has both. The base keeps pos 0, which leaves the
        // move to be sent.
        QTest::newRow("different fields changed on both sides: both kept")
            << p << R"({"phrase:p":{"groupId":"g","content":"old","pos":3}})"
            << R"([["phrase:p",{"groupId":"g","content":"theirs","pos":0}]])"
            << R"({"phrase:p":{"groupId":"g","content":"theirs","pos":3}})"
            << R"({"phrase:p":{"groupId":"g","content":"theirs","pos":0}})";
        // Only the field in dispute goes to this device: the text stays mine, while groupId,
        // changed from g to h on the other side alone, is taken over.
        QTest::newRow("the same field changed on both sides: this device's, sent next")
            << p << R"({"phrase:p":{"groupId":"g","content":"mine","pos":0}})"
            << R"([["phrase:p",{"groupId":"h","content":"theirs","pos":0}]])"
            << R"({"phrase:p":{"groupId":"h","content":"mine","pos":0}})"
            << R"({"phrase:p":{"groupId":"h","content":"theirs","pos":0}})";
        // An absent field is compared like any other state: parent is missing in the ancestor and
        // here, so its appearance on the other side is a change made there alone.
        QTest::newRow("a field added on the other side") << R"({"group:g":{"name":"G","pos":0}})"
                                                         << R"({"group:g":{"name":"Mine","pos":0}})"
                                                         << R"([["group:g",{"name":"G","pos":0,"parent":"r"}]])"
                                                         << R"({"group:g":{"name":"Mine","pos":0,"parent":"r"}})"
                                                         << R"({"group:g":{"name":"G","pos":0,"parent":"r"}})";
        // Only the final b is merged with the local entry. Had the deletion in the middle been
        // applied here, the entry would have been treated as gone for a moment.
        QTest::newRow("several changes of one key: the last counts")
            << p << p
            << R"([["phrase:p",{"groupId":"g","content":"a","pos":0}],["phrase:p",null],["phrase:p",{"groupId":"g","content":"b","pos":0}]])"
            << R"({"phrase:p":{"groupId":"g","content":"b","pos":0}})"
            << R"({"phrase:p":{"groupId":"g","content":"b","pos":0}})";
        QTest::newRow("the echo of what was sent changes nothing")
            << R"({"phrase:p":{"groupId":"g","content":"sent","pos":0}})"
            << R"({"phrase:p":{"groupId":"g","content":"sent","pos":0}})"
            << R"([["phrase:p",{"groupId":"g","content":"sent","pos":0}]])"
            << R"({"phrase:p":{"groupId":"g","content":"sent","pos":0}})"
            << R"({"phrase:p":{"groupId":"g","content":"sent","pos":0}})";
    }
    void mergeRemote()
    {
        QFETCH(QString, sent);
        QFETCH(QString, now);
        QFETCH(QString, changes);
        QFETCH(QString, merged);
        QFETCH(QString, base);
        // The local state comes first and the ancestor last, unlike the order of the columns. No
        // unconfirmed entries are passed, so this is the ordinary merge alone.
        const MergeResult r = SyncMerge::mergeRemote(snap(now), changesOf(changes), snap(sent));
        QCOMPARE(show(r.merged), show(merged));
        QCOMPARE(show(r.base), show(base));
    }

    // An exchange failed without an answer; the next fetch brings what the service holds now.
    // ancestor: the base before; sent: what went out (null: a deletion); remote: the service's
    // record now (null: deleted).
    void mergeUnconfirmed_data()
    {
        QTest::addColumn<QString>("ancestor");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("merged");
        const QString a = R"({"content":"a","pos":0})";
        const QString mine = R"({"content":"mine","pos":0})";
        QTest::newRow("the service holds what was sent") << a << mine << mine << mine << mine;
        // With a as the ancestor the ordinary merge would see the text changed on both sides and
        // keep mine. The local value is still the one that was sent, so nothing new was done here
        // and the later text is taken.
        QTest::newRow("changed at the service after it: the later change wins")
            << a << mine << mine << R"({"content":"later","pos":0})"
            << R"({"content":"later","pos":0})";
        // Measured against what was sent, the text changed here from mine to newer and stays,
        // while pos was not touched here and takes the 4 from the service.
        QTest::newRow("edited again here after sending: that edit stays")
            << a << mine << R"({"content":"newer","pos":0})"
            << R"({"content":"later","pos":4})"
            << R"({"content":"newer","pos":4})";
        // The ordinary merge would keep the entry deleted, as in the table above. Here the
        // deletion had been sent, and a text differing from the ancestor shows an edit at the
        // service, so the entry comes back.
        QTest::newRow("a sent deletion, revived at the service after it") << a << "null"
                                                                          << "null"
                                                                          << R"({"content":"later","pos":0})"
                                                                          << R"({"content":"later","pos":0})";
        // The service still holds the ancestor's value, which shows no edit there, so the deletion
        // stands and can be sent again.
        QTest::newRow("a sent deletion the service never got") << a << "null"
                                                               << "null" << a << "null";
        // A new pos is not enough to revive an entry, just as it is not enough to save one from a
        // deletion.
        QTest::newRow("a sent deletion, only moved at the service since") << a << "null"
                                                                          << "null"
                                                                          << R"({"content":"a","pos":3})"
                                                                          << "null";
        QTest::newRow("a sent edit, deleted at the service after it") << a << mine << mine << "null"
                                                                      << "null";
        // The local value differs from what was sent only in pos, 5 instead of 0, so the deletion
        // goes through.
        QTest::newRow("a sent edit, deleted at the service, moved here since")
            << a << mine << R"({"content":"mine","pos":5})"
            << "null"
            << "null";
        // The text was changed again after sending, which is an edit the service has not seen, so
        // the entry outlives the deletion.
        QTest::newRow("a sent edit, deleted at the service, edited again here")
            << a << mine << R"({"content":"newer","pos":0})"
            << "null"
            << R"({"content":"newer","pos":0})";
    }
    void mergeUnconfirmed()
    {
        QFETCH(QString, ancestor);
        QFETCH(QString, sent);
        QFETCH(QString, local);
        QFETCH(QString, remote);
        QFETCH(QString, merged);
        // The text null stands for an absent entry and becomes an empty optional, not a JSON null,
        // which would be a value.
        auto value = [](const QString &t) {
            return std::optional<Json>(t == "null" ? std::nullopt : std::optional(Json::parse(t.toStdString())));
        };
        const std::optional<Json> a = value(ancestor), l = value(local), r = value(remote), expected = value(merged);
        const std::optional<Json> m =
            SyncMerge::mergeUnconfirmed(a ? &*a : nullptr, value(sent), l ? &*l : nullptr, r ? &*r : nullptr);
        // Compared first because a failing QCOMPARE leaves the test: below it, a result with a
        // value means that expected has one to read as well.
        QCOMPARE(m.has_value(), expected.has_value());
        if (m)
            QCOMPARE(SyncMerge::canonicalText(*m), SyncMerge::canonicalText(*expected));
    }

    void rescue_data()
    {
        QTest::addColumn<QString>("previousBase");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<QString>("expected");
        // Two groups, mid inside top, written without the outer braces so that a row can put them
        // in front of its own entries.
        const QString tree = R"("group:top":{"name":"Top","pos":0},"group:mid":{"name":"Mid","pos":1,"parent":"top"})";
        QTest::newRow("group survives: nothing moves")
            << "{}" << QString("{%1}").arg(tree)
            << QString(R"({%1,"phrase:p":{"groupId":"mid","content":"x","pos":0}})").arg(tree)
            << QString(R"({%1,"phrase:p":{"groupId":"mid","content":"x","pos":0}})").arg(tree);
        // The merged snapshot no longer holds mid, so the way up to top has to come from the
        // earlier states. Only groupId changes; the edited text stays.
        QTest::newRow("edited phrase of a deleted group: to the surviving parent")
            << QString(R"({%1,"phrase:p":{"groupId":"mid","content":"x","pos":0}})").arg(tree)
            << QString(R"({%1,"phrase:p":{"groupId":"mid","content":"edited","pos":0}})").arg(tree)
            << R"({"group:top":{"name":"Top","pos":0},"phrase:p":{"groupId":"mid","content":"edited","pos":0}})"
            << R"({"group:top":{"name":"Top","pos":0},"phrase:p":{"groupId":"top","content":"edited","pos":0}})";
        // Neither mid nor its parent top is left in the merged snapshot. The rescue group is made
        // behind the entries present, with a pos of 2000000 that places it after ordinary groups.
        QTest::newRow("no surviving ancestor: the rescue group")
            << "{}" << QString(R"({%1,"phrase:p":{"groupId":"mid","content":"new","pos":0}})").arg(tree)
            << R"({"phrase:p":{"groupId":"mid","content":"new","pos":0}})"
            << R"({"phrase:p":{"groupId":"recovered-items","content":"new","pos":0},
                   "group:recovered-items":{"name":"Recovered items","pos":2000000}})";
        // Another device added the phrase to a group this device deleted: without the rescue it
        // would be left out of the store, stay in the base, and go out as a deletion.
        QTest::newRow("incoming phrase of a group deleted here")
            << QString(R"({%1})").arg(tree) << R"({"group:top":{"name":"Top","pos":0}})"
            << R"({"group:top":{"name":"Top","pos":0},"phrase:n":{"groupId":"mid","content":"theirs","pos":0}})"
            << R"({"group:top":{"name":"Top","pos":0},"phrase:n":{"groupId":"top","content":"theirs","pos":0}})";
        // The device that deleted the group did not know the phrase (else its deletion would have
        // come too): an untouched phrase is kept as well.
        QTest::newRow("untouched phrase whose own deletion did not come")
            << R"({"group:g":{"name":"G","pos":0},"phrase:p":{"groupId":"g","content":"x","pos":0}})"
            << R"({"group:g":{"name":"G","pos":0},"phrase:p":{"groupId":"g","content":"x","pos":0}})"
            << R"({"phrase:p":{"groupId":"g","content":"x","pos":0}})"
            << R"({"phrase:p":{"groupId":"recovered-items","content":"x","pos":0},
                   "group:recovered-items":{"name":"Recovered items","pos":2000000}})";
        const QString sample =
            QString(R"({"phrase:sample-p1":{"groupId":"sample-g0","content":"%1","images":[],"pos":0}})")
                .arg(QStringLiteral("Hello, this is our company's product"));
        // The sample's id and text are as supplied, and its group is in none of the snapshots. It
        // is left pointing there and nothing is reported as rescued; listsOf leaves out a phrase
        // whose group is missing.
        QTest::newRow("an untouched sample goes with its group") << "{}" << sample << sample << sample;
        // A rescue group that is already there is used as it is: neither its name nor its pos of 5
        // is replaced by the defaults.
        QTest::newRow("an existing rescue group keeps its name")
            << "{}"
            << "{}"
            << R"({"group:recovered-items":{"name":"Gerettet","pos":5},"phrase:p":{"groupId":"gone","content":"x","pos":0}})"
            << R"({"group:recovered-items":{"name":"Gerettet","pos":5},"phrase:p":{"groupId":"recovered-items","content":"x","pos":0}})";
    }
    void rescue()
    {
        QFETCH(QString, previousBase);
        QFETCH(QString, now);
        QFETCH(QString, merged);
        QFETCH(QString, expected);
        bool rescued = false;
        const SyncSnapshot in = snap(merged);
        const SyncSnapshot out =
            SyncMerge::rescueOrphanPhrases(snap(previousBase), snap(now), in, "Recovered items", &rescued);
        QCOMPARE(show(out), show(expected));
        // The flag has to be set exactly when the result differs from the input, so a caller can
        // go by it without comparing the snapshots.
        QCOMPARE(rescued, !SyncMerge::sameSnapshot(in, out));
    }

    // A library large enough to be read in blocks on several threads: the phrases of a deleted
    // group, spread over the whole, move to its parent in the order of the library, and the others
    // keep their very values.
    void rescueOnALargeLibrary()
    {
        SyncSnapshot merged;
        merged.insert("group:top", Json{{"name", "Top"}, {"pos", 0}});
        // Only the local snapshot gets mid, after the copy, so from the merged one it looks
        // deleted. The previous base is empty in this test, and the parent has to be found through
        // the local snapshot.
        SyncSnapshot now = merged;
        now.insert("group:mid", Json{{"name", "Mid"}, {"pos", 1}, {"parent", "top"}});
        QStringList moved;
        for (int i = 0; i < 60000; ++i) {
            // Picks eight of the 60000 phrases: 3, 7922, 15841 and so on up to 55436, far enough
            // apart to fall into different stretches of the library.
            const bool inMid = i % 7919 == 3;
            const QString key = QStringLiteral("phrase:%1").arg(i);
            const Json value{{"groupId", inMid ? "mid" : "top"}, {"content", "x"}, {"pos", i}};
            merged.insert(key, value);
            now.insert(key, value);
            if (inMid)
                moved.append(key);
        }
        bool rescued = false;
        const SyncSnapshot out =
            SyncMerge::rescueOrphanPhrases(SyncSnapshot(), now, merged, "Recovered items", &rescued);
        QVERIFY(rescued);
        // The parent survives, so no rescue group may appear, and the rewritten phrases have to
        // keep their places among the keys.
        QCOMPARE(out.keys(), merged.keys());
        QStringList inTop;
        for (const SyncSnapshot::Entry &e : out) {
            // Compares pointers again: an untouched phrase has to share its value with the input,
            // while a moved one is looked at only for its new group.
            if (e.key.startsWith("phrase:") && !moved.contains(e.key))
                QVERIFY(e.value == merged.shared(e.key));
            else if (e.key.startsWith("phrase:") && e.value->at("groupId") == "top")
                inTop.append(e.key);
        }
        // Proves two things at once: a moved phrase that did not reach top would be missing from
        // inTop, and results of blocks joined in the wrong order would change the sequence.
        QCOMPARE(inTop, moved);
    }

    // An idle rescue group (nothing in it, as the rescue made it) is not uploaded, and after the
    // exchange it does not stay here alone; a rescue group the user renamed, or that holds
    // something, goes out like any group.
    void idleRescueGroup_data()
    {
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<bool>("idle");
        QTest::newRow("empty, as made") << R"({"group:recovered-items":{"name":"Recovered items","pos":3}})" << true;
        // The default name of another language counts as unchanged too, although the test runs in
        // English and passes the English name. Otherwise a change of language would make the group
        // look renamed.
        QTest::newRow("empty, made in Chinese") << R"({"group:recovered-items":{"name":"找回的内容","pos":3}})" << true;
        QTest::newRow("renamed by the user") << R"({"group:recovered-items":{"name":"Old things","pos":3}})" << false;
        // A parent is enough to make the empty group count as used, since a rescue group is made
        // at the top.
        QTest::newRow("moved under a group")
            << R"({"group:g":{"name":"G","pos":0},"group:recovered-items":{"name":"Recovered items","pos":1,"parent":"g"}})"
            << false;
        QTest::newRow("holds a phrase")
            << R"({"group:recovered-items":{"name":"Recovered items","pos":0},"phrase:p":{"groupId":"recovered-items","content":"x","pos":0}})"
            << false;
        QTest::newRow("holds a group")
            << R"({"group:recovered-items":{"name":"Recovered items","pos":0},"group:c":{"name":"C","pos":1,"parent":"recovered-items"}})"
            << false;
        QTest::newRow("no rescue group") << R"({"group:g":{"name":"G","pos":0}})" << false;
    }
    void idleRescueGroup()
    {
        QFETCH(QString, snapshot);
        QFETCH(bool, idle);
        const SyncSnapshot s = snap(snapshot);
        QCOMPARE(SyncMerge::isIdleRescueGroup(s, "Recovered items"), idle);
        // One change that sets the rescue group and one that deletes it. The name R is not a
        // default one: whether the group is idle is judged from the snapshot, not from the change.
        const QList<RemoteChange> changes =
            changesOf(R"([["group:recovered-items",{"name":"R","pos":2000000}],["group:recovered-items",null]])");
        bool dropped = false;
        const QList<RemoteChange> out = SyncMerge::dropIdleRecoveredGroup(changes, s, "Recovered items", &dropped);
        QCOMPARE(dropped, idle);
        // Only the change that sets the group may be held back, so an idle group leaves the
        // deletion alone and any other leaves both.
        QCOMPARE(out.size(), idle ? 1 : 2);
        QVERIFY(out.back().deleted());  // a deletion always goes

        // After the exchange: not in the base unless the service sent it; not kept here when idle.
        SyncSnapshot merged = s;
        SyncSnapshot base = s;
        // With nothing brought by the service the group leaves the base in all cases. A group in
        // use stays in merged and so shows up as an addition in the next diff; an idle one leaves
        // both.
        SyncMerge::settleIdleRescueGroup(merged, base, {}, "Recovered items");
        QVERIFY(!base.contains(SyncMerge::kRescueGroupKey));
        QCOMPARE(merged.contains(SyncMerge::kRescueGroupKey), s.contains(SyncMerge::kRescueGroupKey) && !idle);
        // The call above changed both snapshots in place, so the second case needs fresh copies.
        merged = s;
        base = s;
        // Now the service sent the group itself, so even an idle one stays here. Removing it would
        // make the next diff report a deletion of something that other devices still have.
        const QList<RemoteChange> brought = changesOf(R"([["group:recovered-items",{"name":"Recovered items","pos":0}]])");
        SyncMerge::settleIdleRescueGroup(merged, base, brought, "Recovered items");
        QCOMPARE(merged.contains(SyncMerge::kRescueGroupKey), s.contains(SyncMerge::kRescueGroupKey));
    }

    // The lists are ordered by pos and not by the order of the entries; phrases go by the order of
    // their groups first. g1 and g2 share pos 1, and g1 comes first although g2 is entered
    // earlier; a and b likewise at pos 0. The orphan is left out, and a pos of 7.9 and missing
    // images are accepted.
    void listsOf()
    {
        const PhraseLists lists = SyncMerge::listsOf(snap(R"({
            "phrase:b":{"groupId":"g2","content":"b","images":["1.jpg"],"pos":0},
            "group:g2":{"name":"Second","pos":1},
            "group:rescue":{"name":"R","pos":2000000},
            "group:g1":{"name":"First","pos":1},
            "phrase:a":{"groupId":"g2","content":"a","pos":0},
            "phrase:orphan":{"groupId":"gone","content":"o","pos":0},
            "phrase:c":{"groupId":"g1","content":"c","pos":7.9}})"));
        QStringList groups, phrases;
        for (const PhraseGroup &g : lists.groups)
            groups << g.id();
        for (const Phrase &p : lists.phrases)
            phrases << p.id() + ":" + p.groupId();
        QCOMPARE(groups, (QStringList{"g1", "g2", "rescue"}));
        QCOMPARE(phrases, (QStringList{"c:g1", "a:g2", "b:g2"}));
        QCOMPARE(lists.phrases[2].images(), QStringList{"1.jpg"});

        // Each text has one field of the wrong type: pos as a string, name or content as a number,
        // images as a string instead of a list. Such data has to be refused as a format error, not
        // replaced by a default.
        for (const char *bad : {R"({"group:g":{"name":"G","pos":"1"}})", R"({"group:g":{"name":3}})",
                                R"({"group:g":{"name":"G"},"phrase:p":{"groupId":"g","content":1}})",
                                R"({"group:g":{"name":"G"},"phrase:p":{"groupId":"g","images":"x.jpg"}})"}) {
            try {
                // Has to throw; the line after it is reached only if the bad text was accepted.
                SyncMerge::listsOf(snap(bad));
                QFAIL(bad);
            } catch (const AppError &e) {
                QCOMPARE(e.kind(), AppError::Kind::format);
            }
        }
    }

    // records: the service's complete list; local: the device's snapshot.
    void reconcile_data()
    {
        // At a first sync there is no common ancestor, so it cannot be told which side changed an
        // entry. The last three columns record what that costs: local copies given up, phrases put
        // into another group, and entries placed differently from the service's record.
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<QStringList>("dropped");  // "key reason"
        QTest::addColumn<QStringList>("relocated");
        QTest::addColumn<QStringList>("touched");
        // A pos that differs, 4 against 0, does not make two copies different, so the cloud's
        // value is taken without reporting a loss.
        QTest::newRow("equal but for positions: nothing dropped, the cloud's order")
            << R"([["group:g",{"name":"G","pos":4}]])"
            << R"({"group:g":{"name":"G","pos":0}})"
            << R"({"group:g":{"name":"G","pos":4}})" << QStringList() << QStringList() << QStringList();
        // Without an ancestor the two texts cannot be merged. The cloud's is taken, and the local
        // one is reported so that it is not lost silently.
        QTest::newRow("a different copy: the cloud wins, the local one is dropped")
            << R"([["group:g",{"name":"G","pos":0}],["phrase:x",{"groupId":"g","content":"cloud","pos":0}]])"
            << R"({"group:g":{"name":"G","pos":0},"phrase:x":{"groupId":"g","content":"local","pos":0}})"
            << R"({"group:g":{"name":"G","pos":0},"phrase:x":{"groupId":"g","content":"cloud","pos":0}})"
            << QStringList{"phrase:x cloud-replaced"} << QStringList() << QStringList();
        QTest::newRow("deleted in the cloud: removed here and dropped")
            << R"([["group:g",{"name":"G","pos":0}],["phrase:x",null]])"
            << R"({"group:g":{"name":"G","pos":0},"phrase:x":{"groupId":"g","content":"local","pos":0}})"
            << R"({"group:g":{"name":"G","pos":0}})" << QStringList{"phrase:x cloud-deleted"} << QStringList()
            << QStringList();
        // Adding 1000000 to pos, so that 0 becomes 1000000 and 2 becomes 1000002, puts these
        // entries behind the cloud's while keeping their order among themselves, and still before
        // the rescue group at 2000000. The entries themselves may stand in front in the snapshot,
        // as pos decides.
        QTest::newRow("device-only entries go behind the cloud's")
            << R"([["group:g",{"name":"G","pos":0}]])"
            << R"({"group:mine":{"name":"Mine","pos":0},"phrase:m":{"groupId":"mine","content":"m","pos":2}})"
            << R"({"group:mine":{"name":"Mine","pos":1000000},"phrase:m":{"groupId":"mine","content":"m","pos":1000002},"group:g":{"name":"G","pos":0}})"
            << QStringList() << QStringList() << QStringList();
        // The phrase is known only here, so the group's deletion does not cover it. It is moved
        // and reported, its pos is shifted like that of other device-only entries, and the deleted
        // group is reported as dropped.
        QTest::newRow("device-only phrases of a group the cloud deleted: the rescue group")
            << R"([["group:g",null]])"
            << R"({"group:g":{"name":"G","pos":0},"phrase:m":{"groupId":"g","content":"m","pos":0}})"
            << R"({"phrase:m":{"groupId":"recovered-items","content":"m","pos":1000000},"group:recovered-items":{"name":"Recovered items","pos":2000000}})"
            << QStringList{"group:g cloud-deleted"} << QStringList{"phrase:m recovered-items"} << QStringList();
        // Only the top sample group has a deletion record. The two below it are known only here
        // and would count as device-only groups, but as untouched samples they go along, and none
        // of the three is reported.
        QTest::newRow("untouched samples under a deleted sample group vanish without a trace")
            << R"([["group:sample-g1",null],["group:other",{"name":"O","pos":0}]])"
            << R"({"group:sample-g1":{"name":"Customer inquiries","pos":0},"group:sample-g2":{"name":"Product info","pos":1,"parent":"sample-g1"},"group:sample-g3":{"name":"Pricing","pos":2,"parent":"sample-g2"}})"
            << R"({"group:other":{"name":"O","pos":0}})" << QStringList() << QStringList() << QStringList();
        QTest::newRow("a cloud phrase whose group only this device holds stays there")
            << R"([["phrase:c",{"groupId":"mine","content":"c","pos":0}]])"
            << R"({"group:mine":{"name":"Mine","pos":0}})"
            << R"({"group:mine":{"name":"Mine","pos":1000000},"phrase:c":{"groupId":"mine","content":"c","pos":0}})"
            << QStringList() << QStringList() << QStringList();
        // The way up is followed through the local copies of the deleted groups: c lies in b and b
        // in a, and a is the first one still there. The group is listed as touched because its
        // parent now differs from the cloud's record.
        QTest::newRow("a cloud group whose parents the cloud deleted: the nearest survivor")
            << R"([["group:a",{"name":"A","pos":0}],["group:b",null],["group:c",null],["group:d",{"name":"D","pos":3,"parent":"c"}]])"
            << R"({"group:b":{"name":"B","pos":1,"parent":"a"},"group:c":{"name":"C","pos":2,"parent":"b"}})"
            << R"({"group:a":{"name":"A","pos":0},"group:d":{"name":"D","pos":3,"parent":"a"}})"
            << QStringList{"group:b cloud-deleted", "group:c cloud-deleted"} << QStringList() << QStringList{"group:d"};
        // No side knows the group lost, so the phrase keeps the local groupId, g. The other fields
        // equal the cloud's, which is why nothing is dropped and the entry is only touched.
        QTest::newRow("a placement the cloud cannot honour is kept here")
            << R"([["group:g",{"name":"G","pos":0}],["phrase:x",{"groupId":"lost","content":"x","pos":0}]])"
            << R"({"group:g":{"name":"G","pos":0},"phrase:x":{"groupId":"g","content":"x","pos":0}})"
            << R"({"group:g":{"name":"G","pos":0},"phrase:x":{"content":"x","pos":0,"groupId":"g"}})" << QStringList()
            << QStringList() << QStringList{"phrase:x"};
        QTest::newRow("two records for one key: the later decides")
            << R"([["group:g",{"name":"old","pos":0}],["group:g",{"name":"G","pos":0}]])"
            << R"({"group:g":{"name":"G","pos":0}})"
            << R"({"group:g":{"name":"G","pos":0}})" << QStringList() << QStringList() << QStringList();
        // The name differs as in the row about a different copy, but the local one is the supplied
        // sample name, so nothing the user wrote is lost and no report is made.
        QTest::newRow("an untouched sample the cloud changed is not reported")
            << R"([["group:sample-g0",{"name":"Work","pos":0}]])"
            << R"({"group:sample-g0":{"name":"Default","pos":0}})"
            << R"({"group:sample-g0":{"name":"Work","pos":0}})" << QStringList() << QStringList() << QStringList();
    }
    void reconcile()
    {
        QFETCH(QString, records);
        QFETCH(QString, local);
        QFETCH(QString, merged);
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, relocated);
        QFETCH(QStringList, touched);
        const FirstSyncPlan plan = SyncMerge::reconcileFirstSync(changesOf(records), snap(local), "Recovered items");
        QCOMPARE(show(plan.merged), show(merged));
        QStringList gotDropped, gotRelocated;
        for (const DroppedItem &d : plan.dropped)
            gotDropped << d.key + " " + d.reason;
        // A target without a value means the top level, written as (top) to give it a text to
        // compare.
        for (const auto &[key, target] : plan.relocated)
            gotRelocated << key + " " + target.value_or("(top)");
        QCOMPARE(gotDropped, dropped);
        QCOMPARE(gotRelocated, relocated);
        QStringList gotTouched(plan.touched.begin(), plan.touched.end());
        // Sorted because the order in which the touched keys come out is no part of the result;
        // dropped and relocated are compared in the order given.
        gotTouched.sort();
        QCOMPARE(gotTouched, touched);
        for (const DroppedItem &d : plan.dropped) {
            // A replaced entry carries the cloud's copy along with the report; for a deleted one
            // there is no copy to carry.
            QCOMPARE(d.cloud.has_value(), d.reason == "cloud-replaced");
            // The rows give no time, so the 5 has to be the one that changesOf puts on its
            // records: the report takes the time of the cloud's record.
            QCOMPARE(d.cloudUpdatedAt, 5);
        }
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included below
// it; without that the meta-object, through which Qt Test finds the slots, would be missing when
// linking.
QTEST_MAIN(TstSyncMerge)
#include "tst_sync_merge.moc"
