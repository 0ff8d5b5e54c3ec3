/*
 * Pins down how phrases, groups and attachments are read from and written to JSON, and how a flat
 * list of groups becomes a tree. Required keys must be present with the right type, while
 * attachment entries are read leniently. Group lists may arrive with missing parents, circles or
 * too many levels; normalizeGroups repairs them, and the repository's queries must still end on a
 * list that was not repaired. Tests with a matching _data slot run once for each row.
 */
#include "data/phrase_attachments.h"
#include "data/phrase_repository.h"
#include "models/phrase.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

// The name is the id with "n-" in front, so a label built from ids instead of names would fail.
// Without a parent the group is top-level.
PhraseGroup g(const char *id, const char *parent = nullptr)
{
    return PhraseGroup(QString::fromLatin1(id), QStringLiteral("n-") + QString::fromLatin1(id),
                       parent ? std::optional<QString>(QString::fromLatin1(parent)) : std::nullopt);
}

// "id:parent" for each group, parent "-" when top-level.
QString shape(const QList<PhraseGroup> &groups)
{
    // Groups are written in list order, so comparing the text checks the order as well as the
    // parents.
    QStringList out;
    for (const PhraseGroup &x : groups)
        out.append(x.id() + ':' + x.parentId().value_or(QStringLiteral("-")));
    return out.join(' ');
}

// Supplies a fixed list through groups(), which the inherited tree queries are tested against. The
// list is public so that the free functions can be given the same one.
class FixedRepository : public PhraseRepository {
public:
    explicit FixedRepository(QList<PhraseGroup> groups) : m_groups(std::move(groups)) {}
    QList<PhraseGroup> groups() const override { return m_groups; }
    QList<PhraseGroup> m_groups;
};

}  // namespace

class TestPhraseRecords : public QObject {
    Q_OBJECT
private slots:
    void phraseJsonKeysAndOrder()
    {
        // Empty images and attachments leave no keys in the JSON, and reading it back gives empty
        // lists. The spaces around the content must survive both ways.
        const Phrase bare(QStringLiteral("1_0"), QStringLiteral("g"), QStringLiteral(" 你好 "));
        QCOMPARE(QString::fromStdString(bare.toJson().dump()),
                 QStringLiteral(R"({"id":"1_0","groupId":"g","content":" 你好 "})"));
        const Phrase back = Phrase::fromJson(bare.toJson());
        QVERIFY(back.images().isEmpty() && back.attachments().isEmpty());
        QCOMPARE(back.content(), QStringLiteral(" 你好 "));

        // The attachment's size is 0, which is left out of the JSON below just as empty lists are.
        const Phrase full(
            QStringLiteral("2_1"), QStringLiteral("g"), QStringLiteral("x"), {QStringLiteral("a.jpg")},
            {PhraseAttachment(QStringLiteral("att_1.pdf"), AttachmentKind::file, QStringLiteral("A.pdf"), 0)});
        QCOMPARE(QString::fromStdString(full.toJson().dump()),
                 QStringLiteral(R"({"id":"2_1","groupId":"g","content":"x","images":["a.jpg"],)"
                                R"("attachments":[{"name":"att_1.pdf","kind":"file","title":"A.pdf"}]})"));
        // Images come first, then attachments, and an attachment goes by its stored name, not its
        // title.
        QCOMPARE(full.sendFileNames(), QStringList({"a.jpg", "att_1.pdf"}));
        QCOMPARE(full.fileCount(), 2);

        const PhraseGroup top(QStringLiteral("t"), QStringLiteral("Top"));
        QCOMPARE(QString::fromStdString(top.toJson().dump()), QStringLiteral(R"({"id":"t","name":"Top"})"));
        const PhraseGroup sub = PhraseGroup::fromJson(ordered_json::parse(R"({"id":"s","name":"S","parentId":"t"})"));
        QCOMPARE(sub.parentId().value_or(QString()), QStringLiteral("t"));
        // An explicit null parent means the same as no parentId key.
        QVERIFY(PhraseGroup::fromJson(ordered_json::parse(R"({"id":"s","name":"S","parentId":null})")).isTopLevel());
    }

    void requiredKeysFail_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("phrase without content") << R"({"id":"a","groupId":"g"})";
        QTest::newRow("phrase id number") << R"({"id":1,"groupId":"g","content":"c"})";
        QTest::newRow("phrase not object") << R"([1])";
        // The key is "group", not "groupId", so the text test in requiredKeysFail sends this row
        // to PhraseGroup.
        QTest::newRow("group name null") << R"({"id":"a","name":null,"group":1})";
    }
    void requiredKeysFail()
    {
        QFETCH(QString, json);
        const ordered_json j = ordered_json::parse(json.toStdString());
        // The row's text picks the reader: "groupId" or a leading bracket means a phrase, anything
        // else a group.
        if (json.contains("groupId") || json.startsWith('['))
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, Phrase::fromJson(j));
        else
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, PhraseGroup::fromJson(j));
    }

    void attachmentsReadLeniently()
    {
        // Six entries go in and three come out: the number, the empty name and the missing name
        // are dropped without failing the phrase. A null image list is accepted too.
        const Phrase p = Phrase::fromJson(ordered_json::parse(
            R"({"id":"a","groupId":"g","content":"c","images":null,"attachments":[42,{"name":""},{"title":"t"},)"
            R"({"name":"att_x.pdf","kind":"VIDEO","size":12.7},{"name":"v.mp4","kind":"video","title":"","size":"9"},)"
            R"({"name":"big","size":1e300}]})"));
        QCOMPARE(p.attachments().size(), 3);
        const PhraseAttachment a = p.attachments()[0];
        // "VIDEO" is not recognised because kinds are matched by exact case, so the entry falls
        // back to a file.
        QCOMPARE(a.kind(), AttachmentKind::file);
        // A missing title is replaced by the name, as is the empty title of the next entry.
        QCOMPARE(a.title(), QStringLiteral("att_x.pdf"));
        QCOMPARE(a.size(), 12);
        QCOMPARE(QString::fromStdString(a.toJson().dump()),
                 QStringLiteral(R"({"name":"att_x.pdf","kind":"file","title":"att_x.pdf","size":12})"));
        QCOMPARE(p.attachments()[1].kind(), AttachmentKind::video);
        QCOMPARE(p.attachments()[1].title(), QStringLiteral("v.mp4"));
        // The size "9" is a string, not a number, so it reads as 0, whereas 12.7 above is cut to
        // 12.
        QCOMPARE(p.attachments()[1].size(), 0);
        QVERIFY(p.attachments()[2].size() > 0);  // clamped, not undefined
        QCOMPARE(attachmentKindText(AttachmentKind::video), QStringLiteral("AttachmentKind.video"));
        QCOMPARE(qHash(a), qHash(PhraseAttachment(a)));
    }

    void copyWithKeepsIdentityFields()
    {
        const Phrase p(QStringLiteral("id"), QStringLiteral("g"), QStringLiteral("c"), {QStringLiteral("a.jpg")});
        // Fields not named in the initializer keep the original's values; the content alone
        // differs, which is enough to make the two unequal.
        const Phrase q = p.copyWith({.content = QStringLiteral("d")});
        QCOMPARE(q.id(), p.id());
        QCOMPARE(q.images(), p.images());
        QCOMPARE(q.content(), QStringLiteral("d"));
        QVERIFY(!(q == p));
        QVERIFY(p == Phrase(p));
        QCOMPARE(PhraseGroup(QStringLiteral("i"), QStringLiteral("a"), QStringLiteral("p"))
                     .copyWith(QStringLiteral("b"))
                     .parentId(),
                 std::optional<QString>(QStringLiteral("p")));
    }

    void attachmentRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("kind");  // -1 none, 0 file, 1 video
        QTest::newRow("trailing dot") << "a."
                                      << "" << -1;
        QTest::newRow("no dot") << "readme"
                                << "" << -1;
        // Only the part after the last dot counts, in lower case. An extension can be found and
        // still have no kind, as with "gz" here.
        QTest::newRow("several dots") << "a.tar.GZ"
                                      << "gz" << -1;
        QTest::newRow("video caps") << "clip.MOV"
                                    << "mov" << 1;
        QTest::newRow("pdf") << "x.pdf"
                             << "pdf" << 0;
        QTest::newRow("text") << "notes.txt"
                              << "txt" << -1;
    }
    void attachmentRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QFETCH(int, kind);
        QCOMPARE(AttachmentRules::extensionOf(name), ext);
        const auto k = AttachmentRules::kindOf(name);
        // The cast ties the expected numbers to the enum's values, so reordering AttachmentKind
        // breaks these rows.
        QCOMPARE(k ? int(*k) : -1, kind);
    }

    void normalize_data()
    {
        QTest::addColumn<QList<PhraseGroup>>("input");
        QTest::addColumn<QString>("expected");
        // Three levels are the limit. D would be the fourth below C, so it moves up to B; E's
        // parent D now sits on the third level, so E lands under B as well.
        QTest::newRow("deep chain") << QList<PhraseGroup>{g("A"), g("B", "A"), g("C", "B"), g("D", "C"), g("E", "D")}
                                    << "A:- B:A C:B D:B E:B";
        QTest::newRow("self parent") << QList<PhraseGroup>{g("A", "A")} << "A:-";
        QTest::newRow("two-cycle") << QList<PhraseGroup>{g("A", "B"), g("B", "A"), g("C", "A")}
                                   << "A:- B:- C:-";  // C hangs below a circle, so it goes to the top too
        // A missing parent sends K to the top, but L stays below it.
        QTest::newRow("orphan keeps children") << QList<PhraseGroup>{g("K", "missing"), g("L", "K")} << "K:- L:K";
        // Parents are put before their children even when the input lists them later: A moves
        // ahead of B1, and B1's child C comes before B2.
        QTest::newRow("pre-order, siblings keep order")
            << QList<PhraseGroup>{g("B1", "A"), g("A"), g("Z"), g("B2", "A"), g("C", "B1")} << "A:- B1:A C:B1 B2:A Z:-";
        // D becomes a sibling of C but keeps its place right behind it, ahead of C2.
        QTest::newRow("re-parented after its branch")
            << QList<PhraseGroup>{g("A"), g("B", "A"), g("C", "B"), g("D", "C"), g("C2", "B")}
            << "A:- B:A C:B D:B C2:B";
        // The first entry with an id wins and later ones are dropped.
        QTest::newRow("repeated id once") << QList<PhraseGroup>{g("A"), g("B", "A"), g("A")} << "A:- B:A";
        // A and D are not in the circle of B and C, but their parents lead into it, so they go to
        // the top. The separate branch E, F is untouched.
        QTest::newRow("chains leading into a circle")
            << QList<PhraseGroup>{g("A", "B"), g("B", "C"), g("C", "B"), g("D", "A"), g("E"), g("F", "E")}
            << "A:- B:- C:- D:- E:- F:E";
    }
    void normalize()
    {
        QFETCH(QList<PhraseGroup>, input);
        QFETCH(QString, expected);
        QCOMPARE(shape(normalizeGroups(input)), expected);
    }

    void treeQueries()
    {
        // The list is left unrepaired on purpose: X has an unknown parent, and P and Q name each
        // other.
        FixedRepository repo({g("A"), g("B", "A"), g("C", "B"), g("X", "nowhere"), g("P", "Q"), g("Q", "P")});
        // Depth counts from 1 at the top, so C is on the third level and can take no child, while
        // B on the second still can.
        QCOMPARE(repo.groupDepth(g("C", "B")), 3);
        QVERIFY(!repo.canAddChild(g("C", "B")));
        QVERIFY(repo.canAddChild(g("B", "A")));
        QCOMPARE(repo.groupDepth(g("X", "nowhere")), 1);
        QCOMPARE(repo.groupDepth(g("P", "Q")), 10);  // a circle stops after ten levels
        QCOMPARE(repo.groupLabel(g("C", "B")), QStringLiteral("n-A / n-B / n-C"));
        QCOMPARE(groupPathLabel(repo.m_groups, g("C", "B")), repo.groupLabel(g("C", "B")));
        QCOMPARE(groupChain(repo.m_groups, g("C", "B")).size(), 3);
        QCOMPARE(repo.groupAndDescendantIds(QStringLiteral("A")), QSet<QString>({"A", "B", "C"}));
        // The given id is part of the result even when no group has it.
        QCOMPARE(repo.groupAndDescendantIds(QStringLiteral("none")), QSet<QString>({"none"}));
    }
};

QTEST_GUILESS_MAIN(TestPhraseRecords)
#include "tst_phrase_records.moc"
