/*
 * Holds the phrase document reader and writer to the behaviour of a plain JSON tree. viaTree and
 * dumpTree do the same work slowly through nlohmann::json, and the tests compare the bytes both
 * ways produce. Table rows cover small documents, valid and broken; one test covers writing, and
 * the last covers documents over a megabyte, including faults deep inside and what the error text
 * reveals.
 */
#include "data/phrase_document.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

// What reading through the JSON tree gives: the reference the one-pass reader must match.
PhraseDocument viaTree(const QByteArray &bytes)
{
    // ordered_json keeps keys in the order they came, so dumps can be compared as bytes. A syntax
    // error throws here, a byte-order mark is skipped, and of two equal keys the later one counts.
    const ordered_json doc = ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
    // The order matters: doc is const, and operator[] on a const object is undefined for a missing
    // key, so contains has to be asked first.
    if (!doc.is_object() || !doc.contains("groups") || !doc["groups"].is_array() || !doc.contains("phrases")
        || !doc["phrases"].is_array())
        throw RecordFormatError("shape");
    PhraseDocument out;
    for (const auto &g : doc["groups"])
        out.groups.append(PhraseGroup::fromJson(g));
    for (const auto &p : doc["phrases"])
        out.phrases.append(Phrase::fromJson(p));
    return out;
}

QByteArray dumpTree(const PhraseDocument &doc)
{
    ordered_json j = ordered_json::object();
    // Both lists are set even when empty, so that they dump as [] and in this order, as the writer
    // under test does.
    j["groups"] = ordered_json::array();
    j["phrases"] = ordered_json::array();
    for (const PhraseGroup &g : doc.groups)
        j["groups"].push_back(g.toJson());
    for (const Phrase &p : doc.phrases)
        j["phrases"].push_back(p.toJson());
    return QByteArray::fromStdString(j.dump());
}

}  // namespace

// The test data holds raw strings that moc cannot read, so the slots are defined below the class.
class TestPhraseDocument : public QObject {
    Q_OBJECT
private slots:
    void readsLikeTheTree_data();
    void readsLikeTheTree();
    void writesLikeTheTree();
    void largeDocumentsReadInParts();
};

void TestPhraseDocument::readsLikeTheTree_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QByteArray(R"({"groups":[{"id":"a","name":"A"},{"id":"b","name":"B","parentId":"a"}],)"
                                         R"("phrases":[{"id":"1","groupId":"a","content":"x"}]})")
                           << true;
    // Unknown keys are skipped with everything in them. The inner "groups" and "content" sit at
    // the wrong level and must not be taken for the real ones.
    QTest::newRow("extra keys and nesting") << QByteArray(
        R"({"v":{"groups":5},"groups":[{"id":"a","x":[1,{"y":2}],"name":"A","parentId":null}],)"
        R"("phrases":[{"meta":{"content":1},"id":"1","groupId":"a","content":"x","images":null,)"
        R"("attachments":[42,[1],{"name":""},{"name":"n","kind":"video","size":12.7,"extra":{"a":[1]}}]}],"z":true})")
                                            << true;
    // The first id is a number and would be refused by itself. As the later key replaces it, types
    // can be judged only once the whole object has been read.
    QTest::newRow("later key wins") << QByteArray(
        R"({"groups":[],"phrases":[{"id":1,"id":"1","groupId":"g","content":"c","images":[5],"images":["a"]}]})")
                                    << true;
    QTest::newRow("escapes") << QByteArray(
        R"({"groups":[],"phrases":[{"id":"1","groupId":"g","content":"a\"b\\c\n\u00e9\ud83d\ude00"}]})")
                             << true;
    QTest::newRow("groups not a list") << QByteArray(R"({"groups":{},"phrases":[]})") << false;
    QTest::newRow("phrases missing") << QByteArray(R"({"groups":[]})") << false;
    QTest::newRow("root array") << QByteArray(R"([])") << false;
    QTest::newRow("group name number") << QByteArray(R"({"groups":[{"id":"a","name":1}],"phrases":[]})") << false;
    QTest::newRow("parent number") << QByteArray(R"({"groups":[{"id":"a","name":"n","parentId":1}],"phrases":[]})")
                                   << false;
    QTest::newRow("images not texts") << QByteArray(
        R"({"groups":[],"phrases":[{"id":"1","groupId":"g","content":"c","images":[{}]}]})")
                                      << false;
    QTest::newRow("attachments a map") << QByteArray(
        R"({"groups":[],"phrases":[{"id":"1","groupId":"g","content":"c","attachments":{}}]})")
                                       << false;
    QTest::newRow("phrase a text") << QByteArray(R"({"groups":[],"phrases":["x"]})") << false;
    // 64 levels are read; deeper nesting is refused before anything is built (a tree copy of
    // 90,000 levels overflows the stack).
    QTest::newRow("nested 64 deep") << QByteArray(R"({"groups":[],"phrases":[],"x":)" + QByteArray(63, '[')
                                                  + QByteArray(63, ']') + "}")
                                    << true;
    QTest::newRow("nested too deep in an attachment")
        << QByteArray(R"({"groups":[],"phrases":[{"id":"1","groupId":"g","content":"c","attachments":[)"
                      + QByteArray(90000, '[') + QByteArray(90000, ']') + "]}]}")
        << false;
    QTest::newRow("truncated") << QByteArray(R"({"groups":[],"phrases":[{"id":"1")") << false;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"groups\":[],\"phrases\":[]}") << true;
    // A whole number too large for 64 bits is still valid JSON; the tree holds it as a double, and
    // the reader has to end up with the same size.
    QTest::newRow("integer beyond 64 bits")
        << QByteArray(R"({"groups":[],"phrases":[{"id":"1","groupId":"g","content":"c",)"
                      R"("attachments":[{"name":"a","size":123456789012345678901234567890}]}]})")
        << true;
    // The root object counts as the first level, so 63 arrays make 64. The next row has one more
    // and is refused.
    QTest::newRow("nesting 64 deep") << QByteArray(R"({"groups":[],"phrases":[],"x":)") + QByteArray(63, '[')
            + QByteArray(63, ']')
            + "}" << true;
    QTest::newRow("nesting 65 deep") << QByteArray(R"({"groups":[],"phrases":[],"x":)") + QByteArray(64, '[')
            + QByteArray(64, ']')
            + "}" << false;
    QTest::newRow("65 deep and broken") << QByteArray(R"({"groups":[],"x":)") + QByteArray(64, '[') << false;
    // A low surrogate with no high one before it is not a character, so it cannot be turned into
    // text.
    QTest::newRow("lone surrogate") << QByteArray(
        R"({"groups":[],"phrases":[{"id":"1","groupId":"g","content":"\udc00"}]})")
                                    << false;
    // \xc3 opens a two-byte sequence, but \x28 is no continuation byte; those run from 0x80 to
    // 0xBF.
    QTest::newRow("bad utf-8") << QByteArray(
        "{\"groups\":[],\"phrases\":[{\"id\":\"\xc3\x28\",\"groupId\":\"g\",\"content\":\"c\"}]}")
                               << false;
}
void TestPhraseDocument::readsLikeTheTree()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    if (!valid) {
        // Refused rows return before viaTree is reached, which matters for the row with 90,000
        // levels that the tree could not survive.
        QVERIFY_THROWS_EXCEPTION(std::exception, parsePhraseDocument(json));
        return;
    }
    const PhraseDocument fast = parsePhraseDocument(json);
    const PhraseDocument tree = viaTree(json);
    // Both results are turned back into bytes for the comparison, so every field that is written
    // takes part, and a difference shows as text.
    QCOMPARE(encodePhraseDocument(fast.groups, fast.phrases), dumpTree(tree));
}

void TestPhraseDocument::writesLikeTheTree()
{
    PhraseDocument doc;
    doc.groups = {PhraseGroup("g\"1", "Name\t\\/", QStringLiteral("p\x01")), PhraseGroup("g2", "")};
    doc.phrases = {Phrase("1", "g", QStringLiteral("line\nbreak \u0007 \u007f 你好 😀 \r\b\f")),
                   Phrase("2", "g", "", {"a.jpg", "b.jpg"},
                          {PhraseAttachment("att_1.mp4", AttachmentKind::video, "Clip", 52428800),
                           PhraseAttachment("att_2", AttachmentKind::file, "x", 0)})};
    const QByteArray fast = encodePhraseDocument(doc.groups, doc.phrases);
    QCOMPARE(fast, dumpTree(doc));
    // Equal bytes show that the writer agrees with the tree; reading back shows that the odd
    // characters survive the round trip.
    const PhraseDocument back = parsePhraseDocument(fast);
    QCOMPARE(back.phrases[0].content(), doc.phrases[0].content());
    QCOMPARE(back.phrases[1].attachments(), doc.phrases[1].attachments());
    QCOMPARE(back.groups[0].parentId(), doc.groups[0].parentId());
}

// Documents over a megabyte are read in parts on several threads: the result and the failures
// must be those of the one-pass reading.
void TestPhraseDocument::largeDocumentsReadInParts()
{
    PhraseDocument doc;
    doc.groups = {PhraseGroup("g", "G")};
    // Each text carries quotes, brackets and braces, so cutting the list by looking for those
    // signs without tracking strings would cut in the wrong place. Phrases whose number divides by
    // 7 also get an image, so the elements differ in shape.
    for (int i = 0; i < 30000; ++i)
        doc.phrases.append(Phrase(QString::number(i), "g", QStringLiteral("第 %1 条 \"quoted\" [x] {y}").arg(i),
                                  i % 7 ? QStringList() : QStringList{QStringLiteral("%1.jpg").arg(i)}));
    const QByteArray bytes = encodePhraseDocument(doc.groups, doc.phrases);
    // Guards the test itself: below 1,048,576 bytes the reading in parts would not be exercised.
    QVERIFY(bytes.size() > (1 << 20));
    const PhraseDocument back = parsePhraseDocument(bytes);
    QCOMPARE(back.phrases.size(), doc.phrases.size());
    QCOMPARE(encodePhraseDocument(back.groups, back.phrases), bytes);

    // Keys and white space around the list, and a list that is not the last key.
    QByteArray spaced = bytes;
    spaced.replace("],\"phrases\":[", "] ,\n \"extra\" : {\"a\":[1,2]}, \"phrases\" : [ ");
    // Takes off the "]}" that closes the list and the root, so that the next line can close them
    // with spaces and one more key.
    spaced.chop(2);
    spaced.append(" ] , \"z\": null }\n");
    QCOMPARE(encodePhraseDocument(parsePhraseDocument(spaced).groups, parsePhraseDocument(spaced).phrases), bytes);

    // One broken element deep inside fails the whole read.
    QByteArray broken = bytes;
    // Phrase 20000 gets a number as content, while its old text moves to an unknown key, so the
    // JSON stays valid and just the type is wrong.
    broken.replace("\"content\":\"第 20000 条", "\"content\":7,\"x\":\"第 20000 条");
    // A replacement that matched nothing would leave a valid document, so this makes sure the
    // fault is really in place.
    QVERIFY(broken != bytes);
    QVERIFY_THROWS_EXCEPTION(RecordFormatError, parsePhraseDocument(broken));
    QByteArray badUtf8 = bytes;
    // \xff cannot occur in UTF-8. It lies far into the list, so a check of the start alone would
    // not find it.
    badUtf8.replace("第 25000 条", "\xff 25000 条");
    QVERIFY_THROWS_EXCEPTION(RecordFormatError, parsePhraseDocument(badUtf8));
    QByteArray badComma = bytes;
    // The doubled comma sits between two complete elements, where a reader that splits there could
    // pass over the empty piece unnoticed.
    badComma.replace("},{\"id\":\"15000\"", "},,{\"id\":\"15000\"");
    QVERIFY_THROWS_EXCEPTION(RecordFormatError, parsePhraseDocument(badComma));

    // The failure says where and what kind of fault, never what was read.
    for (const QByteArray &secret :
         {QByteArray(R"({"groups":[],"phrases":[{"id":SECRET-4242}]})"), QByteArray(R"({"groups":[SECRET-4242]})"),
          QByteArray("{\"groups\":[],\"phrases\":[{\"id\":\"x\",\"content\":\"SECRET-4242")}) {
        // nlohmann's own parse errors quote the last text read, so handing them on would put a
        // user's phrase into the message. The three inputs break in a phrase, in a group and
        // inside an unfinished text.
        try {
            parsePhraseDocument(secret);
            QFAIL("accepted");
        } catch (const RecordFormatError &e) {
            QVERIFY2(!QString::fromUtf8(e.what()).contains("SECRET"), e.what());
        }
    }
}

QTEST_GUILESS_MAIN(TestPhraseDocument)
#include "tst_phrase_document.moc"
