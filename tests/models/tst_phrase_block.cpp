#include "models/phrase_block.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <thread>

namespace {

std::string utf8(const QString &s) { return s.toUtf8().toStdString(); }

// The flags of the mapping that holds `at`, as /proc/self/smaps lists them ("VmFlags: rd wr ...").
QStringList mappingFlags(const void *at)
{
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const auto address = quintptr(at);
    bool inside = false;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash) {
            bool ok1 = false, ok2 = false;
            const quintptr from = line.left(dash).toULongLong(&ok1, 16);
            const quintptr to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            if (ok1 && ok2) {
                inside = address >= from && address < to;
                continue;
            }
        }
        if (inside && line.startsWith("VmFlags:"))
            return QString::fromLatin1(line.mid(8)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return {};
}

}  // namespace

class TestPhraseBlock : public QObject {
    Q_OBJECT
private slots:
    void readsAsPhraseDoes_data();
    void readsAsPhraseDoes();
    void textsOutliveTheBlock();
    void fullBlockFallsBack();
    void lowerCaseMadeOnceOnAnyThread();
    void finishedRoomStaysGivenBack();
};

void TestPhraseBlock::readsAsPhraseDoes_data()
{
    QTest::addColumn<QString>("content");
    QTest::newRow("empty") << QString();
    QTest::newRow("lower case") << QStringLiteral("hello there");
    QTest::newRow("mixed case") << QStringLiteral("Let me KNOW");
    QTest::newRow("lower case grows") << QStringLiteral("İstanbul İ");  // U+0130 lowers to two units
    QTest::newRow("scripts") << QStringLiteral("Здравствуйте 您好 👋 مرحبا\n\"x\"");
    QTest::newRow("leading byte-order mark") << QStringLiteral("\uFEFFText");
    QTest::newRow("larger than a piece") << QString(700'000, QLatin1Char('A'));
}

// Phrases from a block equal in every field those the constructor makes, in pieces of texts
// spread over several blocks of memory.
void TestPhraseBlock::readsAsPhraseDoes()
{
    QFETCH(QString, content);
    const QString group = QStringLiteral("g1");
    const QList<PhraseAttachment> files = {PhraseAttachment("a.pdf", AttachmentKind::file, "A", 5)};
    QList<Phrase> fromBlock;
    {
        const auto block = PhraseBlock::create(3, 0);
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("id_%1").arg(i);
            fromBlock.append(block->phrase(block->fromUtf8(utf8(id)), group, block->fromUtf8(utf8(content)),
                                           {QStringLiteral("p.jpg")}, files));
        }
        block->finish();
    }
    for (int i = 0; i < 3; ++i) {
        const std::string bytes = utf8(content);
        const Phrase plain(QStringLiteral("id_%1").arg(i), group,
                           QString::fromUtf8(bytes.data(), qsizetype(bytes.size())), {QStringLiteral("p.jpg")}, files);
        const Phrase &p = fromBlock[i];
        QCOMPARE(p.id(), plain.id());
        QCOMPARE(p.content(), plain.content());
        QCOMPARE(p.content().isNull(), plain.content().isNull());
        QCOMPARE(p.lowerContent(), plain.lowerContent());
        QCOMPARE(p.groupId(), group);
        QCOMPARE(p.images(), plain.images());
        QCOMPARE(p.attachments(), plain.attachments());
        QCOMPARE(p.content().utf16()[p.content().size()], u'\0');
        QCOMPARE(p.toJson(), plain.toJson());
    }
    const Phrase edited = fromBlock[1].copyWith({.content = QStringLiteral("new")});
    QCOMPARE(edited.id(), fromBlock[1].id());
    QCOMPARE(edited.lowerContent(), QStringLiteral("new"));
}

// Copies of the texts stay valid and independent after every phrase of the block is gone, on
// any thread; changing a copy never changes the phrase's text.
void TestPhraseBlock::textsOutliveTheBlock()
{
    QString content, id;
    QStringList copies;
    {
        const auto block = PhraseBlock::create(2000, 0);
        QList<Phrase> phrases;
        for (int i = 0; i < 2000; ++i)
            phrases.append(block->phrase(block->fromUtf8(std::to_string(i)), QStringLiteral("g"),
                                         block->fromUtf8("Text " + std::to_string(i))));
        block->finish();
        content = phrases[7].content();
        id = phrases[7].id();
        copies.append(phrases[1999].lowerContent());
        QString changed = phrases[3].content();
        changed[0] = QLatin1Char('X');
        changed.append(QStringLiteral("!"));
        QCOMPARE(changed, QStringLiteral("Xext 3!"));
        QCOMPARE(phrases[3].content(), QStringLiteral("Text 3"));
        QString squeezed = phrases[4].content();
        squeezed.squeeze();
        squeezed.reserve(100);
        QCOMPARE(squeezed, QStringLiteral("Text 4"));
    }
    // A block made and freed later looks again at the memory kept for the copies.
    PhraseBlock::create(1, 0).reset();
    std::thread([&] {
        QCOMPARE(content, QStringLiteral("Text 7"));
        QCOMPARE(id, QStringLiteral("7"));
        QCOMPARE(copies.front(), QStringLiteral("text 1999"));
        content.clear();
    }).join();
    copies.clear();
    PhraseBlock::create(1, 0).reset();
    QCOMPARE(id, QStringLiteral("7"));
}

// Phrases beyond the room asked for are made as the constructor makes them.
void TestPhraseBlock::fullBlockFallsBack()
{
    const auto block = PhraseBlock::create(1, 0);
    const Phrase first = block->phrase(block->fromUtf8("1"), "g", block->fromUtf8("A"));
    const Phrase second = block->phrase(block->fromUtf8("2"), "g", block->fromUtf8("B"));
    block->finish();
    QCOMPARE(first.lowerContent(), QStringLiteral("a"));
    QCOMPARE(second.lowerContent(), QStringLiteral("b"));
    QVERIFY(!(first == second));
}

// The lower-case content is made on first use; threads asking at once all get the one made.
void TestPhraseBlock::lowerCaseMadeOnceOnAnyThread()
{
    const auto block = PhraseBlock::create(5000, 0);
    QList<Phrase> phrases;
    for (int i = 0; i < 5000; ++i)
        phrases.append(block->phrase(block->fromUtf8(std::to_string(i)), QStringLiteral("g"),
                                     block->fromUtf8(i % 2 ? "MiXed Ünïcode " + std::to_string(i) : "plain")));
    block->finish();
    std::vector<std::vector<const QChar *>> seen(4);
    std::vector<std::thread> threads;
    for (auto &out : seen)
        threads.emplace_back([&phrases, &out] {
            for (const Phrase &p : phrases)
                out.push_back(p.lowerContent().constData());
        });
    for (std::thread &t : threads)
        t.join();
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        QCOMPARE(phrases[i].lowerContent(), phrases[i].content().toLower());
        for (const auto &out : seen)
            QCOMPARE(out[size_t(i)], phrases[i].lowerContent().constData());
    }
}

QTEST_GUILESS_MAIN(TestPhraseBlock)
// Room left unused once a block is filled is given back for good: the kernel must not fill the huge
// page the texts end in back to its whole size later.
void TestPhraseBlock::finishedRoomStaysGivenBack()
{
    if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
        QSKIP("this kernel has no huge pages for ordinary memory");
    const auto block = PhraseBlock::create(10, size_t(8) << 20);
    const Phrase phrase = block->phrase(block->fromUtf8("1"), "g", block->fromUtf8("A text"));
    block->finish();
    const QStringList flags = mappingFlags(phrase.content().constData());
    QVERIFY2(flags.contains(QStringLiteral("nh")), qPrintable(flags.join(QLatin1Char(' '))));
    QVERIFY(!flags.contains(QStringLiteral("hg")));
    QCOMPARE(phrase.content(), QStringLiteral("A text"));
}

#include "tst_phrase_block.moc"
