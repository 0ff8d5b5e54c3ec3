/*
 * Checks that what goes through FileStorage reaches the disk whole, in the order asked for and
 * readable by the owner alone, and that failures come back as StorageError with a usable reason.
 * Tests that touch the disk create a TestEnv first and look at the files in its folders directly,
 * beside what the storage reports; awaitTask waits for each asynchronous step. LastGroupStore is
 * tested on top of the same storage. The program has two roles: main normally runs the tests, but
 * with --rewrite-forever it becomes the writer process that the last test starts and kills.
 */
#include "data/last_group_store.h"
#include "data/storage_factory.h"
#include "foundation/file_storage.h"
#include "foundation/padded_bytes.h"
#include "support/await.h"
#include "support/test_env.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts bytes on disk without going through FileStorage, to plant states that it would not write
// itself. The folder must exist, since QFile creates none. A failed QVERIFY here marks the test as
// failed but returns only from this helper, so the calling test runs on.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A document that tells whether it is whole: its padding must have the length it states.
QString document(int n)
{
    // Gives lengths from 1000 to 300999 that jump from one n to the next: n = 1 gives 8919, n = 2
    // gives 16838. Neighbouring documents so differ in size, and a mixture of two would not match
    // its stated length.
    const int length = 1000 + (n * 7919) % 300000;
    return QStringLiteral(R"({"n":%1,"length":%2,"pad":"%3"})").arg(n).arg(length).arg(QString(length, QChar(u'文')));
}

bool isWholeDocument(const QByteArray &bytes)
{
    try {
        const auto j = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
        // Compares UTF-16 units, not bytes: the padding character is one unit in a QString but
        // three bytes in the file. A file cut short fails earlier, in the parser, and ends in the
        // catch.
        return QString::fromStdString(j["pad"].get<std::string>()).size() == j["length"].get<int>();
    } catch (const std::exception &) {
        return false;
    }
}

// The child: rewrites the document in `folder` forever, until it is killed.
int rewriteForever(const QString &folder)
{
    FileStorage storage(QStringLiteral("phrases.json"), folder);
    for (int n = 1;; ++n) {
        // Waits for each write before asking for the next, so no queue builds up and a kill meets
        // at most one write under way.
        awaitTask(storage.write(document(n)));
        // Tells the parent that the first write is complete. The flush is needed because stdout is
        // a pipe here and would hold the line back in its buffer until the parent gave up waiting.
        if (n == 1) {
            fputs("ready\n", stdout);
            fflush(stdout);
        }
    }
}

}  // namespace

class TestFileStorage : public QObject {
    Q_OBJECT
private slots:
    void missingReadsNothingAndCreatesFolder()
    {
        TestEnv env;
        FileStorage storage(QStringLiteral("never.json"));
        // A missing file gives no value at all, which callers can tell from an empty file; the
        // "empty" row of the round trip below must give a value.
        QVERIFY(!awaitTask(storage.read()).has_value());
        QVERIFY(QDir(env.appDataDir()).exists());
        // The mask 0x0077 covers the group and other bits of QFileDevice::Permissions, so the new
        // folder must be closed to everyone but its owner.
        QCOMPARE(QFileInfo(env.appDataDir()).permissions() & 0x0077, QFileDevice::Permissions());

        // Neither "a" nor "b" exists yet, so the storage has to create the whole path, and reading
        // alone must be enough to do it.
        const QString nested = env.root() + QStringLiteral("/a/b");
        FileStorage elsewhere(QStringLiteral("x.txt"), nested);
        QVERIFY(!awaitTask(elsewhere.read()).has_value());
        QVERIFY(QDir(nested).exists());
    }

    void writeReadRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        // The sample has characters of one, two, three and four UTF-8 bytes, the last being the
        // emoji, which is a surrogate pair in a QString.
        QTest::newRow("scripts") << QStringLiteral("héllo 你好 مرحبا 👋\n");
        QTest::newRow("bom kept") << QStringLiteral("\uFEFFx");
    }
    void writeReadRoundTrip()
    {
        QFETCH(QString, text);
        TestEnv env;
        FileStorage storage(QStringLiteral("doc.txt"));
        awaitTask(storage.write(text));
        const std::optional<QString> back = awaitTask(storage.read());
        QVERIFY(back.has_value());
        QCOMPARE(*back, text);
        // Reads the file directly to show that the storage adds nothing of its own: no BOM, no
        // line end, and for the "bom kept" row exactly the BOM's three bytes and "x".
        QCOMPARE(readFile(env.appDataDir() + QStringLiteral("/doc.txt")), text.toUtf8());
        QVERIFY(!QFile::exists(env.appDataDir() + QStringLiteral("/doc.txt.tmp")));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(env.appDataDir() + QStringLiteral("/doc.txt")).constData(), &st), 0);
        // The mask drops the file type bits that stat also puts in st_mode, leaving the
        // permissions: read and write for the owner only.
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    void staleTmpIsIgnoredAndReplaced()
    {
        TestEnv env;
        FileStorage storage(QStringLiteral("doc.txt"));
        awaitTask(storage.write(QStringLiteral("good")));
        // Stands for a write that was cut off before its temporary file could take the place of
        // doc.txt. Reading must not look at it, and the next write must not fail over it.
        writeRaw(env.appDataDir() + QStringLiteral("/doc.txt.tmp"), "garbage");
        QCOMPARE(awaitTask(storage.read()).value_or(QString()), QStringLiteral("good"));
        awaitTask(storage.write(QStringLiteral("better")));
        QVERIFY(!QFile::exists(env.appDataDir() + QStringLiteral("/doc.txt.tmp")));
        QCOMPARE(awaitTask(storage.read()).value_or(QString()), QStringLiteral("better"));
    }

    // The mapped read gives the bytes followed by zeros, however the file's end falls on a page.
    void paddedReadMapsTheFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("short") << 10;
        // With 4096-byte pages this file fills its page, so all 64 zeros must come from beyond it.
        // At 4090 bytes six zeros fit in the same page and 58 fall past its end.
        QTest::newRow("one page") << 4096;
        QTest::newRow("just under a page") << 4090;
    }
    void paddedReadMapsTheFile()
    {
        QFETCH(int, size);
        TestEnv env;
        FileStorage storage(QStringLiteral("doc.txt"));
        // No file gives a null pointer, while the "empty" row further down must give an object of
        // size 0.
        QVERIFY(!awaitTask(storage.readPadded(64)));
        QByteArray bytes(size, 'x');
        awaitTask(storage.writeBytes(bytes));
        const std::shared_ptr<const PaddedBytes> mapped = awaitTask(storage.readPadded(64));
        QVERIFY(mapped);
        QCOMPARE(QByteArray(mapped->data(), qsizetype(mapped->size())), bytes);
        // Reading past size() is allowed only for the 64 bytes of padding asked for in readPadded.
        QCOMPARE(QByteArray(mapped->data() + size, 64), QByteArray(64, '\0'));
        // A later write replaces the file; the mapping keeps what it read.
        awaitTask(storage.writeBytes("new"));
        QCOMPARE(QByteArray(mapped->data(), qsizetype(mapped->size())), bytes);
    }

    void invalidUtf8FailsTheRead()
    {
        TestEnv env;
        FileStorage storage(QStringLiteral("doc.txt"));
        QDir().mkpath(env.appDataDir());
        // 0xC3 opens a two-byte sequence, but 0x28 is a plain "(" and cannot continue it. The read
        // must fail instead of putting in replacement characters, and must leave the file as it
        // was.
        writeRaw(env.appDataDir() + QStringLiteral("/doc.txt"), QByteArray("ok \xC3\x28 no"));
        QVERIFY_THROWS_EXCEPTION(StorageError, awaitTask(storage.read()));
        QCOMPARE(readFile(env.appDataDir() + QStringLiteral("/doc.txt")), QByteArray("ok \xC3\x28 no"));
    }

    void errnoNamesTheCause_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("reason");
        QTest::newRow("no space") << ENOSPC << int(AppError::Reason::diskFull);
        QTest::newRow("quota") << EDQUOT << int(AppError::Reason::diskFull);
        QTest::newRow("access") << EACCES << int(AppError::Reason::noPermission);
        QTest::newRow("not permitted") << EPERM << int(AppError::Reason::noPermission);
        QTest::newRow("read-only") << EROFS << int(AppError::Reason::readOnly);
        QTest::newRow("missing") << ENOENT << int(AppError::Reason::missing);
        QTest::newRow("device") << EIO << int(AppError::Reason::ioError);
        // EISDIR stands for the codes without a reason of their own, which fall back to ioError.
        QTest::newRow("anything else") << EISDIR << int(AppError::Reason::ioError);
    }
    void errnoNamesTheCause()
    {
        QFETCH(int, error);
        QFETCH(int, reason);
        const StorageError e(error, QStringLiteral("cannot write x"));
        QCOMPARE(e.kind(), AppError::Kind::storage);
        QCOMPARE(int(e.reason().value()), reason);
        // The detail is the given context, a colon and the system's own text for the code, so the
        // original cause stays visible even where several codes share one reason.
        QCOMPARE(e.detail(), QStringLiteral("cannot write x: ") + QString::fromLocal8Bit(std::strerror(error)));
    }

    // A failed system call reaches the caller with its cause, also from the I/O worker.
    void failedWritesKeepTheirCause()
    {
        TestEnv env;
        const QString folder = env.appDataDir();
        QDir().mkpath(folder);
        // Runs a step and gives the reason of the StorageError it throws. A step that succeeds
        // gives nullopt, which equals none of the expected reasons; another kind of exception
        // passes through and fails the test.
        const auto reasonOf = [](auto &&step) -> std::optional<AppError::Reason> {
            try {
                step();
            } catch (const StorageError &e) {
                return e.reason();
            }
            return std::nullopt;
        };
        // Writes directly, without the worker. The folder "gone" is not created on the way, so
        // opening the file fails with ENOENT.
        QCOMPARE(reasonOf([&] {
                     FileStorage::writeFileNow(folder + QStringLiteral("/gone/doc.txt"), "x");
                 }),
                 AppError::Reason::missing);

        // A planted link where the temporary file goes is refused (ELOOP).
        QVERIFY(QFile::link(folder + QStringLiteral("/elsewhere"), folder + QStringLiteral("/doc.txt.tmp")));
        FileStorage storage(QStringLiteral("doc.txt"));
        QCOMPARE(reasonOf([&] { awaitTask(storage.write(QStringLiteral("x"))); }), AppError::Reason::ioError);
        QCOMPARE(reasonOf([&] { awaitTask(storage.writeUtf8([] { return QByteArray("x"); })); }),
                 AppError::Reason::ioError);
        // The link's target did not exist before; had the write followed the link, it would be
        // there now.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/elsewhere")));

        // Root may write whatever the permission bits say, so this part would fail for root and is
        // left out.
        if (::geteuid() != 0) {
            // The planted link has to go first, or its ioError would hide the permission error
            // this step is after.
            QFile::remove(folder + QStringLiteral("/doc.txt.tmp"));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            QCOMPARE(reasonOf([&] { awaitTask(storage.write(QStringLiteral("x"))); }),
                     AppError::Reason::noPermission);
            // Without write permission the folder's entries could not be deleted afterwards.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    void overlappingWritesLandInOrder()
    {
        TestEnv env;
        // Two objects for one file: the order must hold per file, not just within one storage.
        FileStorage a(QStringLiteral("doc.txt"));
        FileStorage b(QStringLiteral("doc.txt"));
        std::vector<QCoro::Task<>> writes;
        for (int i = 0; i < 20; ++i)
            writes.push_back((i % 2 ? a : b).write(document(i)));
        // By now all twenty writes have been asked for and none awaited. The last, i = 19, went
        // through b, so reading it back through a shows that both share one order.
        for (auto &w : writes)
            awaitTask(std::move(w));
        QCOMPARE(awaitTask(a.read()).value_or(QString()), document(19));
    }

    // Deleting takes its turn after the writes asked for before it, takes a left-over temporary
    // file with it, and finds nothing to delete the second time without failing.
    void removeTakesItsTurn()
    {
        TestEnv env;
        FileStorage storage(QStringLiteral("doc.txt"));
        QCoro::Task<> writing = storage.write(QStringLiteral("soon gone"));
        // Asked for while the write has not been awaited. If the deletion overtook it, doc.txt
        // would still exist at the end.
        QCoro::Task<> removing = storage.remove();
        awaitTask(std::move(writing));
        awaitTask(std::move(removing));
        QVERIFY(!QFile::exists(env.appDataDir() + QStringLiteral("/doc.txt")));
        // doc.txt is already gone here, so one call shows both that a missing file is no error and
        // that the temporary file is still cleaned up.
        writeRaw(env.appDataDir() + QStringLiteral("/doc.txt.tmp"), "garbage");
        awaitTask(storage.remove());
        QVERIFY(!QFile::exists(env.appDataDir() + QStringLiteral("/doc.txt.tmp")));
        QVERIFY(!awaitTask(storage.read()).has_value());
    }

    void lastGroupStore()
    {
        TestEnv env;
        LastGroupStore store(createLastGroupStorage());
        QVERIFY(!awaitTask(store.load()).has_value());
        QDir().mkpath(env.appDataDir());
        // White space alone counts as no group; around a value, as in the next write, it is
        // trimmed off.
        writeRaw(env.appDataDir() + QStringLiteral("/last_group.txt"), "  \n\t");
        QVERIFY(!awaitTask(store.load()).has_value());
        writeRaw(env.appDataDir() + QStringLiteral("/last_group.txt"), "  123_4\n");
        QCOMPARE(awaitTask(store.load()).value_or(QString()), QStringLiteral("123_4"));
        awaitTask(store.save(QStringLiteral("9_9")));
        QCOMPARE(readFile(env.appDataDir() + QStringLiteral("/last_group.txt")), QByteArray("9_9"));

        // A place that cannot be written (a folder where the temporary file goes; permissions do
        // not stop root): save completes quietly, load gives nothing.
        const QString blocked = env.root() + QStringLiteral("/blocked");
        // The entry "x" keeps the blocking folder from being empty, so it cannot simply be removed
        // with rmdir or replaced by a rename.
        QDir().mkpath(blocked + QStringLiteral("/last_group.txt.tmp/x"));
        LastGroupStore nowhere(std::make_shared<FileStorage>(QStringLiteral("last_group.txt"), blocked));
        awaitTask(nowhere.save(QStringLiteral("x")));
        QVERIFY(!awaitTask(nowhere.load()).has_value());
        // Unreadable content also reads as no remembered group.
        writeRaw(env.appDataDir() + QStringLiteral("/last_group.txt"), "\xff\xfe");
        // The storage reports such bytes as a StorageError, as invalidUtf8FailsTheRead shows, and
        // load turns that into no value.
        QVERIFY(!awaitTask(store.load()).has_value());
    }

    // Kills a process that keeps rewriting the document, at random moments: every time, the file
    // holds one whole document, never a mixture or nothing.
    void killedWriterLeavesAWholeDocument()
    {
        TestEnv env;
        const QString folder = env.root() + QStringLiteral("/store");
        FileStorage initial(QStringLiteral("phrases.json"), folder);
        // Gives the first round a whole document to start from. Later rounds start from whatever
        // the killed child left, including a possible temporary file.
        awaitTask(initial.write(document(0)));
        const QString path = folder + QStringLiteral("/phrases.json");
        auto *random = QRandomGenerator::global();
        for (int round = 0; round < 25; ++round) {
            QProcess child;
            // Starts this same program again; main sees the option and runs the writer loop.
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--rewrite-forever"), folder});
            QVERIFY(child.waitForStarted());
            // Waits for "ready", so the kill falls among the rewrites and not into the start of
            // the process.
            QVERIFY(child.waitForReadyRead(5000));
            // Waits 1 to 119 ms, as the upper bound is excluded, to hit a different point of the
            // write in each round.
            QTest::qWait(int(random->bounded(1, 120)));
            // On Unix this is SIGKILL, which the child cannot catch, so it gets no chance to
            // finish or tidy up.
            child.kill();
            QVERIFY(child.waitForFinished(5000));
            const QByteArray bytes = readFile(path);
            QVERIFY2(!bytes.isEmpty(), qPrintable(QStringLiteral("round %1: empty").arg(round)));
            QVERIFY2(isWholeDocument(bytes), qPrintable(QStringLiteral("round %1: broken document").arg(round)));
        }
    }
};

int main(int argc, char **argv)
{
    // Has to come before QtTest sees the arguments, since it would reject the option as unknown.
    if (argc == 3 && qstrcmp(argv[1], "--rewrite-forever") == 0) {
        QCoreApplication app(argc, argv);
        return rewriteForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestFileStorage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_file_storage.moc"
