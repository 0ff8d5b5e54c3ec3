/*
 * Checks how a file is copied into a private folder under its display name and then handed to the
 * clipboard, file manager, drag or share sheet, and what the user is told. World joins both ends
 * of a message channel: FileActions calls from one side and FakeHost answers from the other with
 * replies the test has set. RunnerWorld adds the layer that turns results into messages. Files,
 * links and permissions are real, inside TestEnv's folders, while the clock and timers are moved
 * by hand. The later tests cover drag gestures, numbered share stages, the share chooser and
 * loading the QML views.
 */
#include "embedder/method_channel.h"
#include "embedder/service_registry.h"
#include "l10n/lang.h"
#include "platform/file_actions.h"
#include "platform/file_staging.h"
#include "platform/share_chooser.h"
#include "platform/share_staging.h"
#include "share_chooser_view.h"
#include "widgets/error_text.h"
#include "widgets/file_send_actions.h"

#include "support/await.h"
#include "support/fake_timing.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The host's side of "quipnest/clipboard", answering from a script and recording every call.
class FakeHost {
public:
    explicit FakeHost(const QString &sendDir)
        : pair(BinaryMessenger::createPair()), channel(QStringLiteral("quipnest/clipboard"), pair.host),
          sendDirReply(sendDir)
    {
        // The handler captures this and reads the reply fields when a call arrives, so a test can
        // change an answer between two calls.
        channel.setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
            // Logged before the method is looked at, so calls the host does not implement are
            // recorded too.
            calls << call;
            if (call.method == QLatin1String("sendDir"))
                result.success(sendDirReply);
            else if (call.method == QLatin1String("copyFile"))
                result.success(copyReply);
            else if (call.method == QLatin1String("reveal"))
                result.success(revealReply);
            else if (call.method == QLatin1String("startDrag"))
                result.success(dragReply);
            else
                result.notImplemented();
        });
    }
    ~FakeHost()
    {
        delete pair.app;
        delete pair.host;
    }

    // The host's call back at the end of a drag.
    void dragEnded(const Value &argument)
    {
        // Only the arrival of a reply matters, not its content. A failed wait marks the test as
        // failed but returns from this helper alone, so the caller runs on.
        bool answered = false;
        channel.invokeMethod(QStringLiteral("dragEnded"), argument,
                             [&answered](const MethodReply &) { answered = true; });
        QTRY_VERIFY(answered);
    }

    QStringList methods() const
    {
        QStringList out;
        for (const MethodCall &c : calls)
            out << c.method;
        return out;
    }

    // Declared before channel because members are built in declaration order and the channel needs
    // pair.host. The destructor deletes both ends.
    BinaryMessenger::Pair pair;
    MethodChannel channel;
    // A Value rather than a string, so that tests can also answer with null or with the wrong
    // type.
    Value sendDirReply;
    Value copyReply = true;
    Value revealReply = true;
    Value dragReply = 1;
    QList<MethodCall> calls;
};

class FakeShareSheet : public ShareSheet {
public:
    QCoro::Task<ShareResultStatus> share(ShareRequest request) override
    {
        // Recorded before the failure check, so a share that throws still shows up in requests.
        requests << request;
        if (fail)
            throw std::runtime_error("share sheet broke");
        co_return status;
    }
    ShareResultStatus status = ShareResultStatus::success;
    bool fail = false;
    QList<ShareRequest> requests;
};

// One test's world: private folders, a fake host and a fresh FileActions.
struct World {
    // Each initialiser uses earlier members: the timers need the clock, the folder path needs env,
    // and the host needs the path. Reordering the fields would break this.
    World()
        : clock(std::make_shared<FakeClock>(QDateTime::currentDateTime())), timers(std::make_shared<FakeTimers>(clock)),
          sendDir(env.cacheDir() + QStringLiteral("/VelmoraSend")), host(sendDir)
    {
        // As the host makes it: private to the user.
        QDir().mkpath(this->sendDir);
        // mkpath leaves the mode to the process's umask, which often lets others read. Staging
        // refuses such a folder, so nearly every test here would fail without this line.
        QFile::setPermissions(this->sendDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        sheet = std::make_shared<FakeShareSheet>();
        // Sharing reaches the fake sheet through this registry, so a test can script its result
        // and inspect its requests.
        services.registerService<ShareSheet>(QStringLiteral("share_plus"), sheet);
        actions = std::make_unique<FileActions>(FileActions::Dependencies{host.pair.app, &services, clock, timers});
    }

    // Writes a file to be staged and returns its path. Using a name again overwrites the earlier
    // file.
    QString source(const QString &name, const QByteArray &bytes = "contents")
    {
        const QString dir = env.appDataDir() + QStringLiteral("/images");
        QDir().mkpath(dir);
        QFile f(dir + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        // Closing flushes the data, so size and modification time are settled before staging looks
        // at them.
        f.close();
        return f.fileName();
    }

    // First, so that the folders exist before anything uses them and go away last.
    TestEnv env;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeTimers> timers;
    QString sendDir;
    FakeHost host;
    ServiceRegistry services;
    std::shared_ptr<FakeShareSheet> sheet;
    // Last, so that it is destroyed before the messenger and registry it holds pointers to.
    std::unique_ptr<FileActions> actions;
};

// Tells a reused copy from a new one: the same path with another inode means the file was
// replaced. Gives 0 when the path cannot be read, so callers check for that before comparing.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Sets access and modification time, in whole seconds. A link gets the new time itself instead of
// its target, which the clean-up tests need in order to age a link.
void setMtime(const QString &path, const QDateTime &time)
{
    const timespec times[2] = {{time.toSecsSinceEpoch(), 0}, {time.toSecsSinceEpoch(), 0}};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Lists hidden entries and broken links too, so a leftover ".part" file or a planted link cannot
// escape a comparison. Sorted by name, which keeps the expected lists stable.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
}  // namespace

class FileActionsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, as the expected messages and labels are in English.
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    // A slot ending in _data is not a test of its own: QtTest calls it to fill the rows for the
    // test of the same name.
    void dirKey_data();
    void dirKey();
    void stagingReusesAFreshCopy();
    void concurrentStagingSharesOneCopy();
    void twoNamesKeepBothCopies();
    void awkwardDisplayNames_data();
    void awkwardDisplayNames();
    void missingSourceFails();
    void cleanupRemovesOldEntriesOnly();
    void cleanupNeverFollowsSymlinks();
    void unsafeSendFoldersAreRefused_data();
    void unsafeSendFoldersAreRefused();
    void plantedEntriesAreNeverFollowedOrReused();
    void sendFolderIsKeptAcrossCalls();
    void reuseKeepsACopyAlive();
    void fallbackFolderIsPrivate();
    void forgetCopiesRemovesTheSubFolder();
    void hostCallsCarryTheirArguments();
    void shareIsFalseOnlyWhenDismissed_data();
    void shareIsFalseOnlyWhenDismissed();
    void dragReplies_data();
    void dragReplies();
    void dragTimesOut();

    void runnerCopyMessages_data();
    void runnerCopyMessages();
    void runnerDownloads();
    void runnerLargeFileMessage_data();
    void runnerLargeFileMessage();
    void runnerStagesOnceAndRestagesAfterFailure();
    void runnerDragMessages();
    void runnerDragWhenNotReady();

    void dragSourceThreshold_data();
    void dragSourceThreshold();
    void dragSourceTapAfterDragShowsNoHint();

    void shareStageNames();
    void shareStagePassThrough();
    void shareStagesLiveADay();
    void shareStageSafeName_data();
    void shareStageSafeName();

    void chooserDismissAndChoose();
    void chooserEmailArguments();
    void specsInOrder();
    void actionMenu();
    void viewsLoad();
};

// The keys are those of 64-bit FNV-1a over UTF-16 code units, as 16 lower-case hex digits. The
// empty path gives the hash's start value, and the CJK character goes in as one step with 0x6587,
// not as its three UTF-8 bytes.
void FileActionsTest::dirKey_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::newRow("abc") << "abc"
                         << "e71fa2190541574b";
    QTest::newRow("one CJK unit") << QString(QChar(0x6587)) << "af873a4c863e0546";
    QTest::newRow("empty") << ""
                           << "cbf29ce484222325";
}

void FileActionsTest::dirKey()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QCOMPARE(FileActions::dirKey(path), key);
}

void FileActionsTest::stagingReusesAFreshCopy()
{
    World w;
    const QString src = w.source(QStringLiteral("att_1.pdf"), "report");
    const QString first = awaitTask(w.actions->prepare(src, QStringLiteral("报告.pdf")));
    // The layout the other tests rely on: send folder, then the key of the source path, then the
    // display name.
    QCOMPARE(first, w.sendDir + QLatin1Char('/') + FileActions::dirKey(src) + QStringLiteral("/报告.pdf"));
    const ino_t inode = inodeOf(first);
    QVERIFY(inode != 0);

    const QString second = awaitTask(w.actions->prepare(src, QStringLiteral("报告.pdf")));
    QCOMPARE(second, first);
    // The same inode proves that the file was left in place, which equal paths alone would not.
    QCOMPARE(inodeOf(second), inode);

    // A newer source is copied again, through a ".part" file that does not stay behind.
    QFile f(src);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("report v2");
    f.close();
    // The rewrite may fall within the same second as the first copy, so the source is dated a
    // minute ahead to be clearly newer.
    setMtime(src, QDateTime::currentDateTime().addSecs(60));
    const QString third = awaitTask(w.actions->prepare(src, QStringLiteral("报告.pdf")));
    QCOMPARE(third, first);
    // The new copy takes over the name instead of being written into the old file, so the inode
    // changes.
    QVERIFY(inodeOf(third) != inode);
    QFile copy(third);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("report v2"));
    // The reuse left its ".touch" mark; no ".part" file stays behind.
    QCOMPARE(entries(QFileInfo(third).path()), (QStringList{QStringLiteral(".touch"), QStringLiteral("报告.pdf")}));
}

void FileActionsTest::concurrentStagingSharesOneCopy()
{
    World w;
    const QString src = w.source(QStringLiteral("pic.jpg"));
    // Takes its inputs as parameters: a coroutine keeps those in its own frame, while captures
    // stay in the lambda object and would depend on its lifetime.
    auto both = [](FileActions *a, QString src) -> QCoro::Task<QStringList> {
        // A task starts running when it is created, so both calls are under way before the first
        // is awaited.
        auto one = a->prepare(src, QStringLiteral("Photo.jpg"));
        auto two = a->prepare(src, QStringLiteral("Photo.jpg"));
        const QString p1 = co_await std::move(one);
        const QString p2 = co_await std::move(two);
        co_return QStringList{p1, p2};
    };
    const QStringList paths = awaitTask(both(w.actions.get(), src));
    QCOMPARE(paths.at(0), paths.at(1));
    // The second call joined the work in progress, down to the question for the folder.
    QCOMPARE(w.host.methods().count(QStringLiteral("sendDir")), 1);
    QVERIFY(QFileInfo::exists(paths.at(0)));
}

void FileActionsTest::twoNamesKeepBothCopies()
{
    World w;
    const QString src = w.source(QStringLiteral("doc.txt"), "hello");
    const QString a = awaitTask(w.actions->prepare(src, QStringLiteral("A.txt")));
    const QString b = awaitTask(w.actions->prepare(src, QStringLiteral("B.txt")));
    // The sub-folder depends on the source path alone, so both names end up side by side in it.
    QCOMPARE(QFileInfo(a).path(), QFileInfo(b).path());
    // The first copy may still be on the clipboard or in a drag: it stays usable.
    for (const QString &path : {a, b}) {
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        QCOMPARE(f.readAll(), QByteArray("hello"));
    }
}

void FileActionsTest::awkwardDisplayNames_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("staged");
    // Each separator becomes one underscore, so the name cannot add folder levels.
    QTest::newRow("slashes") << "a/b\\c.pdf"
                             << "a_b_c.pdf";
    // Names that cannot serve as a file name fall back to the source's own, here src.bin.
    QTest::newRow("dot dot") << ".."
                             << "src.bin";
    QTest::newRow("empty") << ""
                           << "src.bin";
    // The leading space survives, unlike in ShareStage::safeName, which trims.
    QTest::newRow("spaces kept") << " my file.pdf"
                                 << " my file.pdf";
}

void FileActionsTest::awkwardDisplayNames()
{
    QFETCH(QString, display);
    QFETCH(QString, staged);
    World w;
    const QString src = w.source(QStringLiteral("src.bin"));
    const QString path = awaitTask(w.actions->prepare(src, display));
    QCOMPARE(QFileInfo(path).fileName(), staged);
    // Checks the folder as well as the name: an unchanged ".." would point out of the sub-folder.
    QCOMPARE(QFileInfo(path).path(), w.sendDir + QLatin1Char('/') + FileActions::dirKey(src));
    QVERIFY(QFileInfo(path).isFile());
}

void FileActionsTest::missingSourceFails()
{
    World w;
    const QString missing = w.env.root() + QStringLiteral("/nope.pdf");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(w.actions->prepare(missing, QStringLiteral("x.pdf"))));
    // The failure is not kept: a later call tries again.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(w.actions->prepare(missing, QStringLiteral("x.pdf"))));
}

// Entries older than a day go, folders with all their contents and loose files alike, while one an
// hour old stays.
void FileActionsTest::cleanupRemovesOldEntriesOnly()
{
    World w;
    const QDateTime now = w.clock->now();
    QDir root(w.sendDir);
    root.mkpath(QStringLiteral("old/inner"));
    // Opening the temporary QFile creates an empty file, which is closed at the end of the
    // statement.
    QFile(w.sendDir + QStringLiteral("/old/inner/f")).open(QIODevice::WriteOnly);
    root.mkpath(QStringLiteral("young"));
    QFile(w.sendDir + QStringLiteral("/stale-file")).open(QIODevice::WriteOnly);
    // Aged after the contents are made, because adding an entry to a folder renews its
    // modification time.
    setMtime(w.sendDir + QStringLiteral("/old"), now.addSecs(-25 * 3600));
    setMtime(w.sendDir + QStringLiteral("/stale-file"), now.addSecs(-25 * 3600));
    setMtime(w.sendDir + QStringLiteral("/young"), now.addSecs(-3600));

    const QString src = w.source(QStringLiteral("a.txt"));
    const QString staged = awaitTask(w.actions->prepare(src, QStringLiteral("a.txt")));
    // The new copy's sub-folder and the young one are all that is left. The hex key sorts before
    // "young".
    QCOMPARE(entries(w.sendDir), (QStringList{FileActions::dirKey(src), QStringLiteral("young")}));

    // Only the first staging of a process cleans.
    setMtime(w.sendDir + QStringLiteral("/young"), now.addSecs(-48 * 3600));
    awaitTask(w.actions->prepare(w.source(QStringLiteral("b.txt")), QStringLiteral("b.txt")));
    QVERIFY(QFileInfo::exists(w.sendDir + QStringLiteral("/young")));
    QVERIFY(QFileInfo::exists(staged));
}

void FileActionsTest::cleanupNeverFollowsSymlinks()
{
    World w;
    const QDateTime old = w.clock->now().addSecs(-30 * 3600);
    // The user's own files, older than a day, reachable through planted links.
    const QString precious = w.env.root() + QStringLiteral("/Documents");
    QDir().mkpath(precious + QStringLiteral("/sub"));
    QFile(precious + QStringLiteral("/thesis.odt")).open(QIODevice::WriteOnly);
    // Dated past the limit on purpose: if the clean-up went through a link, these files would
    // qualify for removal.
    setMtime(precious + QStringLiteral("/thesis.odt"), old);
    setMtime(precious, old);
    QVERIFY(QFile::link(precious, w.sendDir + QStringLiteral("/link-to-dir")));
    QDir().mkpath(w.sendDir + QStringLiteral("/oldsub"));
    QVERIFY(QFile::link(precious, w.sendDir + QStringLiteral("/oldsub/inner-link")));
    // Changes the link's own time. If it looked young, the clean-up would skip it and the test
    // would prove nothing.
    setMtime(w.sendDir + QStringLiteral("/link-to-dir"), old);
    // Set after the inner link is made, since creating that link renewed the folder's time.
    setMtime(w.sendDir + QStringLiteral("/oldsub"), old);

    awaitTask(w.actions->prepare(w.source(QStringLiteral("a.txt")), QStringLiteral("a.txt")));
    // isSymLink looks at the entry itself, whereas exists() would answer for the link's target.
    QVERIFY(!QFileInfo(w.sendDir + QStringLiteral("/link-to-dir")).isSymLink());
    QVERIFY(!QFileInfo::exists(w.sendDir + QStringLiteral("/oldsub")));
    QVERIFY(QFileInfo::exists(precious + QStringLiteral("/thesis.odt")));
    QVERIFY(QFileInfo::exists(precious + QStringLiteral("/sub")));

    // A send folder that is itself a link is neither cleaned nor used.
    World linked;
    const QString real = linked.env.root() + QStringLiteral("/real");
    QDir().mkpath(real + QStringLiteral("/olddir"));
    setMtime(real + QStringLiteral("/olddir"), old);
    // The name has to be free before the link can take it.
    QDir(linked.sendDir).removeRecursively();
    QVERIFY(QFile::link(real, linked.sendDir));
    QVERIFY_THROWS_EXCEPTION(
        filestaging::UnsafeFolderError,
        awaitTask(linked.actions->prepare(linked.source(QStringLiteral("a.txt")), QStringLiteral("a.txt"))));
    // The folder behind the link is as it was: its old entry was not cleaned away and no copy was
    // added.
    QCOMPARE(entries(real), QStringList{QStringLiteral("olddir")});
}

// In each mode the owner has full access, so staging would work technically. The refusal comes
// from what the mode grants to the group or to others.
void FileActionsTest::unsafeSendFoldersAreRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("readable by others") << 0755;
    QTest::newRow("writable by the group") << 0770;
    QTest::newRow("shared like /tmp") << 01777;
}

void FileActionsTest::unsafeSendFoldersAreRefused()
{
    QFETCH(int, mode);
    World w;
    // chmod sets the exact mode, while a mode given at creation would be narrowed by the umask.
    QCOMPARE(::chmod(QFile::encodeName(w.sendDir).constData(), mode_t(mode)), 0);
    const QString src = w.source(QStringLiteral("a.txt"));
    // Caught by hand rather than with QVERIFY_THROWS_EXCEPTION, because the folder and kind it
    // carries are checked as well.
    try {
        awaitTask(w.actions->prepare(src, QStringLiteral("a.txt")));
        QFAIL("staged into a folder others can use");
    } catch (const filestaging::UnsafeFolderError &e) {
        QCOMPARE(e.folder(), w.sendDir);
        QCOMPARE(e.kind(), AppError::Kind::rejected);
    }
    // The refusal comes before anything is written, so not even a sub-folder is left behind.
    QVERIFY(entries(w.sendDir).isEmpty());

    // The runner says why nothing was copied.
    QStringList shown;
    FileActionRunner runner(
        src, QStringLiteral("a.txt"), false, [&shown](const QString &t) { shown << t; }, {}, w.actions.get());
    awaitTask(runner.copyAsync());
    QCOMPARE(shown, QStringList{unsafeFolderMessage(w.sendDir)});
    // Staging failed, so the host must not be asked to copy anything.
    QVERIFY(w.host.methods().indexOf(QStringLiteral("copyFile")) < 0);
}

void FileActionsTest::plantedEntriesAreNeverFollowedOrReused()
{
    World w;
    const QString src = w.source(QStringLiteral("a.txt"), "ours");
    // The key depends only on the source path, so the sub-folder's name is known before anything
    // has been staged.
    const QString sub = w.sendDir + QLatin1Char('/') + FileActions::dirKey(src);
    // A link planted as the staging sub-folder would send the copy into the user's documents.
    const QString documents = w.env.root() + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    QVERIFY(QFile::link(documents, sub));
    const QString staged = awaitTask(w.actions->prepare(src, QStringLiteral("report.txt")));
    QCOMPARE(staged, sub + QStringLiteral("/report.txt"));
    // The link was replaced with a real folder, at the same path the caller expects.
    QVERIFY(!QFileInfo(sub).isSymLink());
    QVERIFY(entries(documents).isEmpty());

    // A copy of the right size and age that is a link, or has a second name, is not handed out.
    const QString foreign = w.env.root() + QStringLiteral("/foreign.txt");
    QFile f(foreign);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // As long as "ours", four bytes, so comparing sizes cannot tell the two files apart.
    f.write("evil");
    f.close();
    // The first round plants a symbolic link, the second a hard link. The hard link looks like an
    // ordinary file, and only its link count of two gives it away.
    for (const bool asLink : {true, false}) {
        // Frees the name for the link, also removing the good copy left by the round before.
        QFile::remove(staged);
        if (asLink)
            QVERIFY(QFile::link(foreign, staged));
        else
            QCOMPARE(::link(QFile::encodeName(foreign).constData(), QFile::encodeName(staged).constData()), 0);
        // Newer than the source, so the age check passes too and the kind of entry is the only
        // reason left to reject it.
        setMtime(staged, QDateTime::currentDateTime().addSecs(3600));
        QCOMPARE(awaitTask(w.actions->prepare(src, QStringLiteral("report.txt"))), staged);
        QVERIFY(!QFileInfo(staged).isSymLink());
        QFile copy(staged);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("ours"));
        // Unchanged contents show that the planted name was replaced. Writing into the existing
        // entry would have reached this file through either link.
        QFile original(foreign);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), QByteArray("evil"));
    }
}

void FileActionsTest::sendFolderIsKeptAcrossCalls()
{
    World w;
    // Asked of the host once; every later call gives the same folder (no member moved out).
    QCOMPARE(awaitTask(w.actions->sendFolder()), w.sendDir);
    QCOMPARE(awaitTask(w.actions->sendFolder()), w.sendDir);
    QCOMPARE(awaitTask(w.actions->sendFolder()), w.sendDir);
    QCOMPARE(w.host.methods().count(QStringLiteral("sendDir")), 1);
}

void FileActionsTest::reuseKeepsACopyAlive()
{
    World w;
    const QString src = w.source(QStringLiteral("a.txt"));
    // Makes the source clearly older than its copy, so the second prepare reuses the copy instead
    // of renewing it.
    setMtime(src, w.clock->now().addSecs(-40 * 3600));
    const QString staged = awaitTask(w.actions->prepare(src, QStringLiteral("a.txt")));
    const QString subDir = QFileInfo(staged).path();
    // Past the one-day limit: unless reuse renews the folder's time, the next clean-up would
    // delete it.
    setMtime(subDir, w.clock->now().addSecs(-30 * 3600));
    // Reused today: the next process's clean-up keeps it.
    QCOMPARE(awaitTask(w.actions->prepare(src, QStringLiteral("a.txt"))), staged);
    // Stands in for the next start of the program: a new object has not cleaned yet, so its first
    // staging does so in the same send folder.
    FileActions nextRun(FileActions::Dependencies{w.host.pair.app, &w.services, w.clock, w.timers});
    awaitTask(nextRun.prepare(w.source(QStringLiteral("b.txt")), QStringLiteral("b.txt")));
    QVERIFY(QFileInfo::exists(staged));
}

void FileActionsTest::fallbackFolderIsPrivate()
{
    // A null reply and a number are treated alike: without a usable path from the host, a folder
    // in the program's own cache is used.
    for (const Value &reply : {Value(), Value(42)}) {
        World w;
        w.host.sendDirReply = reply;
        const QString staged =
            awaitTask(w.actions->prepare(w.source(QStringLiteral("a.txt")), QStringLiteral("a.txt")));
        const QString fallback = w.env.cacheDir() + QStringLiteral("/Quipstow/tmp/quipstow_send");
        QVERIFY2(staged.startsWith(fallback + QLatin1Char('/')), qPrintable(staged));
        // The mask is hexadecimal because Qt's permission flags use one hex digit per class:
        // 0x0070 is the group and 0x0007 is others.
        QCOMPARE(QFileInfo(w.env.cacheDir() + QStringLiteral("/Quipstow/tmp")).permissions() & 0x0077, 0);
    }
    // No host at all.
    TestEnv env;
    // No messenger, registry, clock or timers are given, yet the folder question still gets an
    // answer.
    FileActions lonely(FileActions::Dependencies{});
    const QString root = awaitTask(lonely.sendFolder());
    QCOMPARE(root, env.cacheDir() + QStringLiteral("/Quipstow/tmp/quipstow_send"));
}

void FileActionsTest::forgetCopiesRemovesTheSubFolder()
{
    World w;
    const QString src = w.source(QStringLiteral("a.txt"));
    const QString a = awaitTask(w.actions->prepare(src, QStringLiteral("one.txt")));
    awaitTask(w.actions->prepare(src, QStringLiteral("two.txt")));
    const QString other = awaitTask(w.actions->prepare(w.source(QStringLiteral("b.txt")), QStringLiteral("b.txt")));
    // Removes the copies under both names at once, as they share the sub-folder. The copy of the
    // other source is not touched.
    awaitTask(w.actions->forgetCopies(src));
    QVERIFY(!QFileInfo::exists(QFileInfo(a).path()));
    QVERIFY(QFileInfo::exists(other));
    awaitTask(w.actions->forgetCopies(src));  // nothing left: still fine
}

void FileActionsTest::hostCallsCarryTheirArguments()
{
    World w;
    // The path does not exist, so this also shows that a prepared path is passed on without being
    // checked.
    QVERIFY(awaitTask(w.actions->copyPrepared(QStringLiteral("/x/a.png"), true)));
    QCOMPARE(w.host.calls.last().method, QStringLiteral("copyFile"));
    QCOMPARE(w.host.calls.last().arguments["path"], Value("/x/a.png"));
    QCOMPARE(w.host.calls.last().arguments["isImage"], Value(true));
    // A null answer counts as a refusal and gives false, not an error.
    w.host.copyReply = Value();
    QVERIFY(!awaitTask(w.actions->copyPrepared(QStringLiteral("/x/a.png"), false)));
    QCOMPARE(w.host.calls.last().arguments["isImage"], Value(false));

    QVERIFY(awaitTask(w.actions->revealPrepared(QStringLiteral("/x/a.png"))));
    QCOMPARE(w.host.calls.last().arguments["path"], Value("/x/a.png"));
    w.host.revealReply = Value();
    QVERIFY(!awaitTask(w.actions->revealPrepared(QStringLiteral("/x/a.png"))));

    // A host without the method: the failure reaches the caller.
    FileActions noHost(FileActions::Dependencies{});
    // No one answers at all, which is kept apart from a refusal: an exception instead of false.
    QVERIFY_THROWS_EXCEPTION(MissingPluginException, awaitTask(noHost.copyPrepared(QStringLiteral("/x"), false)));
}

void FileActionsTest::shareIsFalseOnlyWhenDismissed_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("expected");
    QTest::newRow("success") << int(ShareResultStatus::success) << true;
    QTest::newRow("dismissed") << int(ShareResultStatus::dismissed) << false;
    // Reported as true as well: false is kept for a user who closed the sheet, so callers can stay
    // quiet in that case alone.
    QTest::newRow("unavailable") << int(ShareResultStatus::unavailable) << true;
}

void FileActionsTest::shareIsFalseOnlyWhenDismissed()
{
    QFETCH(int, status);
    QFETCH(bool, expected);
    World w;
    // The rows carry the status as an int, so it is turned back into the enum here.
    w.sheet->status = ShareResultStatus(status);
    QCOMPARE(awaitTask(w.actions->sharePrepared(QStringLiteral("/s/a.pdf"), QStringLiteral("a.pdf"))), expected);
    QCOMPARE(w.sheet->requests.last().files, QStringList{QStringLiteral("/s/a.pdf")});
}

void FileActionsTest::dragReplies_data()
{
    QTest::addColumn<Value>("reply");
    QTest::addColumn<Value>("ended");
    QTest::addColumn<int>("outcome");
    // The host may say that a drag has started with the number 1 or with true; the outcome then
    // comes from the later dragEnded call.
    QTest::newRow("1, dropped") << Value(1) << Value(Value::Map{{Value("dropped"), Value(true)}})
                                << int(DragOutcome::dropped);
    QTest::newRow("true, not dropped") << Value(true) << Value(Value::Map{{Value("dropped"), Value(false)}})
                                       << int(DragOutcome::cancelled);
    // Only a real boolean counts: the number 1 is not read as true here, although it is in the
    // start reply.
    QTest::newRow("dropped not a flag") << Value(1) << Value(Value::Map{{Value("dropped"), Value(1)}})
                                        << int(DragOutcome::cancelled);
    QTest::newRow("no map") << Value(1) << Value() << int(DragOutcome::cancelled);
    // This row and the next two are refusals to start. They settle at once, so their ended value
    // is unused.
    QTest::newRow("0") << Value(0) << Value() << int(DragOutcome::failed);
    QTest::newRow("false") << Value(false) << Value() << int(DragOutcome::failed);
    QTest::newRow("null") << Value() << Value() << int(DragOutcome::failed);
}

void FileActionsTest::dragReplies()
{
    QFETCH(Value, reply);
    QFETCH(Value, ended);
    QFETCH(int, outcome);
    World w;
    w.host.dragReply = reply;
    std::optional<DragOutcome> result;
    // Stores the result through a pointer, so the test can look at it while the drag is still in
    // progress.
    auto drag = [](FileActions *a, std::optional<DragOutcome> *out) -> QCoro::Task<> {
        *out = co_await a->startDragPrepared(QStringLiteral("/s/a.pdf"));
    };
    // Not awaited, because the drag ends only when the test itself plays the host's second call.
    auto task = drag(w.actions.get(), &result);
    QTRY_COMPARE(w.host.methods().count(QStringLiteral("startDrag")), 1);
    QCOMPARE(w.host.calls.last().arguments["path"], Value("/s/a.pdf"));
    // A refused drag waits for no end, so dragEnded is sent only for those that started.
    if (DragOutcome(outcome) != DragOutcome::failed) {
        drainPostedEvents();  // the reply arrived: the drag waits for its end
        QVERIFY(!result);
        w.host.dragEnded(ended);
    }
    QTRY_VERIFY(result.has_value());
    QCOMPARE(int(*result), outcome);
}

void FileActionsTest::dragTimesOut()
{
    World w;
    std::optional<DragOutcome> result;
    auto drag = [](FileActions *a, std::optional<DragOutcome> *out) -> QCoro::Task<> {
        *out = co_await a->startDragPrepared(QStringLiteral("/s/a.pdf"));
    };
    auto task = drag(w.actions.get(), &result);
    // The one active timer is the drag's time limit; advancing before it exists would not count
    // towards it.
    QTRY_COMPARE(w.timers->activeCount(), 1);
    // One millisecond short of the limit, so the next step shows exactly where it lies.
    w.timers->advance(FileActions::kDragTimeoutMs - 1);
    QCoreApplication::processEvents();
    QVERIFY(!result);
    w.timers->advance(1);
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, DragOutcome::cancelled);
    // A late end of that drag changes nothing and is answered.
    w.host.dragEnded(Value(Value::Map{{Value("dropped"), Value(true)}}));
}

// ---------------------------------------------------------------------------------------------
// The runner

namespace {
// The runners are children of owner, which belongs to the derived part and so is destroyed before
// the base. They are gone before the FileActions they point to.
struct RunnerWorld : World {
    // The display name is the same for every runner, whatever the source is called, so a staged
    // path ends in "/Report.pdf".
    FileActionRunner *runner(const QString &file, bool isImage = false, FileActionRunner::Download download = {})
    {
        auto *r = new FileActionRunner(
            file, QStringLiteral("Report.pdf"), isImage, [this](const QString &t) { messages << t; },
            std::move(download), actions.get(), &owner);
        return r;
    }
    QObject owner;
    QStringList messages;
};
}  // namespace

void FileActionsTest::runnerCopyMessages_data()
{
    QTest::addColumn<Value>("hostReply");
    QTest::addColumn<QString>("message");
    QTest::newRow("copied") << Value(true) << "Copied. Paste it into WeChat or another chat window to send";
    // A refusal and a null answer read the same to the user.
    QTest::newRow("refused") << Value(false) << "Could not copy. Please try again";
    QTest::newRow("null") << Value() << "Could not copy. Please try again";
}

void FileActionsTest::runnerCopyMessages()
{
    QFETCH(Value, hostReply);
    QFETCH(QString, message);
    RunnerWorld w;
    w.host.copyReply = hostReply;
    auto *r = w.runner(w.source(QStringLiteral("att_1.pdf")), true);
    awaitTask(r->copyAsync());
    QCOMPARE(w.messages, QStringList{message});
    const MethodCall call = w.host.calls.last();
    QCOMPARE(call.method, QStringLiteral("copyFile"));
    // The host receives the staged copy under its display name, not the stored att_1.pdf.
    QVERIFY(call.arguments["path"].toString().endsWith(QStringLiteral("/Report.pdf")));
    // The flag is the runner's own, not guessed from the name: it stays true for a ".pdf".
    QCOMPARE(call.arguments["isImage"], Value(true));
}

void FileActionsTest::runnerDownloads()
{
    // Not on the device, no way to fetch it.
    {
        RunnerWorld w;
        // The path is never created and no download is given, so the runner can only say so and
        // stop.
        auto *r = w.runner(w.env.root() + QStringLiteral("/cloud.pdf"));
        awaitTask(r->copyAsync());
        QCOMPARE(w.messages, QStringList{"File is not on this device. Download it in Cloud Space and try again."});
        QVERIFY(!w.host.methods().contains(QStringLiteral("copyFile")));
    }
    // The download fails with its own message, or with anything else.
    for (bool own : {true, false}) {
        RunnerWorld w;
        auto *r = w.runner(w.env.root() + QStringLiteral("/cloud.pdf"), false, [own]() -> QCoro::Task<> {
            // The text of this exception is shown as it stands, while other exceptions give a
            // general message.
            if (own)
                throw FileDownloadException(QStringLiteral("The server said no"));
            throw std::runtime_error("socket closed");
            // Not reached, but it makes the lambda a coroutine, so that the exceptions above
            // travel in the task instead of leaving the call itself.
            co_return;
        });
        awaitTask(r->revealAsync());
        QCOMPARE(w.messages,
                 (QStringList{"Downloading the file…",
                              own ? QStringLiteral("The server said no")
                                  : QStringLiteral("Could not download the file. Please try again")}));
    }
    // The download brings the file: the action goes on.
    {
        RunnerWorld w;
        const QString target = w.env.root() + QStringLiteral("/cloud.pdf");
        auto *r = w.runner(target, false, [target]() -> QCoro::Task<> {
            // Closed when the coroutine's locals are destroyed, which is before the waiting runner
            // goes on, so the runner finds a complete file.
            QFile f(target);
            f.open(QIODevice::WriteOnly);
            f.write("pdf");
            co_return;
        });
        awaitTask(r->revealAsync());
        // A successful reveal adds no message of its own.
        QCOMPARE(w.messages, QStringList{"Downloading the file…"});
        QCOMPARE(w.host.calls.last().method, QStringLiteral("reveal"));
        // The file is present by now, so the second call goes to the host without another
        // download, and its refusal is what gets shown.
        w.host.revealReply = false;
        awaitTask(r->revealAsync());
        QCOMPARE(w.messages.last(), QStringLiteral("Could not open the location"));
    }
}

void FileActionsTest::runnerLargeFileMessage_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("warned");
    // 200 * 1024 * 1024 = 209,715,200. The limit itself is still accepted without a warning; one
    // byte more is not.
    QTest::newRow("200 MiB") << qint64(209'715'200) << false;
    QTest::newRow("one byte more") << qint64(209'715'201) << true;
}

void FileActionsTest::runnerLargeFileMessage()
{
    QFETCH(qint64, size);
    QFETCH(bool, warned);
    // The send folder cannot be made, so nothing is copied: staging fails silently after the warning.
    RunnerWorld w;
    // /dev/null is not a folder, so nothing can be created below it.
    w.host.sendDirReply = QStringLiteral("/dev/null/VelmoraSend");
    const QString src = w.source(QStringLiteral("big.bin"));
    // Extends the file without writing its contents, so the row stays quick and usually takes
    // little disk space.
    QVERIFY(QFile::resize(src, size));
    auto *r = w.runner(src);
    awaitTask(r->copyAsync());
    QCOMPARE(w.messages, warned ? QStringList{"This is a large file. Preparing it may take a moment"} : QStringList{});
    QVERIFY(!w.host.methods().contains(QStringLiteral("copyFile")));
}

void FileActionsTest::runnerStagesOnceAndRestagesAfterFailure()
{
    RunnerWorld w;
    const QString src = w.source(QStringLiteral("a.png"));
    auto *r = w.runner(src, true);
    // Starts staging ahead of use and is not awaited, so the copy that follows has to join it.
    r->warmUp();
    awaitTask(r->copyAsync());
    awaitTask(r->shareAsync());
    QCOMPARE(w.sheet->requests.size(), 1);
    const QString staged = w.sheet->requests.last().files.first();
    // The second call overall: the folder was asked for once, and both copying and sharing got the
    // same staged file.
    QCOMPARE(w.host.calls.at(1).arguments["path"].toString(), staged);  // copyFile after sendDir

    // A share sheet that fails shows its message.
    w.sheet->fail = true;
    // The exception stops in the runner and becomes a message, so awaiting this does not throw.
    awaitTask(r->shareAsync());
    QCOMPARE(w.messages.last(), QStringLiteral("Could not share. Please try again."));
}

void FileActionsTest::runnerDragMessages()
{
    RunnerWorld w;
    auto *r = w.runner(w.source(QStringLiteral("a.png")));
    // The host can drag but declined this time, so the message suggests trying again.
    w.host.dragReply = 0;
    awaitTask(r->dragAsync());
    QCOMPARE(w.messages, QStringList{"Could not drag it out. Press and drag again, or use Copy or Send"});

    // A host that has no drag at all.
    w.messages.clear();
    // Replaces the fake host's handler, so its scripted replies and call log are out of use from
    // here on. The file is staged already, so the folder is not needed again.
    w.host.channel.setMethodCallHandler([](const MethodCall &call, MethodResult result) {
        if (call.method == QLatin1String("startDrag"))
            result.error(QStringLiteral("boom"));
        else
            result.notImplemented();
    });
    awaitTask(r->dragAsync());
    QCOMPARE(w.messages, QStringList{"Could not drag it out. Use Copy or Send instead"});
}

void FileActionsTest::runnerDragWhenNotReady()
{
    RunnerWorld w;
    const QString target = w.env.root() + QStringLiteral("/cloud.pdf");
    auto *r = w.runner(target, false, [target]() -> QCoro::Task<> {
        QFile f(target);
        f.open(QIODevice::WriteOnly);
        f.write("pdf");
        co_return;
    });
    // Downloads and stages the file but starts no drag; the user is asked to make the gesture
    // again.
    awaitTask(r->dragAsync());
    QCOMPARE(w.messages, (QStringList{"Downloading the file…", "The file is ready. Please drag it again"}));
    QVERIFY(!w.host.methods().contains(QStringLiteral("startDrag")));

    // Now staged: the next drag goes straight to the host, without messages.
    w.messages.clear();
    w.host.dragReply = 1;
    std::optional<bool> done;
    // Awaiting dragAsync directly would block the test, since the drag finishes only after
    // dragEnded is sent below.
    auto drag = [](FileActionRunner *r, std::optional<bool> *done) -> QCoro::Task<> {
        co_await r->dragAsync();
        *done = true;
    };
    auto task = drag(r, &done);
    QTRY_VERIFY(w.host.methods().contains(QStringLiteral("startDrag")));
    w.host.dragEnded(Value(Value::Map{{Value("dropped"), Value(false)}}));
    QTRY_VERIFY(done.has_value());
    // A drag that ends without a drop is not reported as an error.
    QCOMPARE(w.messages, QStringList{});
}

// ---------------------------------------------------------------------------------------------
// The drag source

void FileActionsTest::dragSourceThreshold_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<qreal>("dx");
    QTest::addColumn<qreal>("dy");
    QTest::addColumn<bool>("drags");
    // The distance has to exceed 6, so exactly 6 does not start a drag.
    QTest::newRow("exactly 6") << int(Qt::LeftButton) << 6.0 << 0.0 << false;
    // Measured in a straight line: the root of 3.6² + 4.8² is 6. Adding the two offsets would give
    // 8.4 and start a drag.
    QTest::newRow("diagonal 6") << int(Qt::LeftButton) << 3.6 << 4.8 << false;
    QTest::newRow("just over 6") << int(Qt::LeftButton) << 6.01 << 0.0 << true;
    QTest::newRow("secondary") << int(Qt::RightButton) << 40.0 << 0.0 << false;
    // The buttons form a mask that must be the left button alone; containing it is not enough.
    QTest::newRow("two buttons") << int(Qt::LeftButton | Qt::RightButton) << 40.0 << 0.0 << false;
}

void FileActionsTest::dragSourceThreshold()
{
    QFETCH(int, buttons);
    QFETCH(qreal, dx);
    QFETCH(qreal, dy);
    QFETCH(bool, drags);
    RunnerWorld w;
    auto *r = w.runner(w.source(QStringLiteral("a.png")));
    FileDragSourceState source;
    source.setRunner(r);
    // Pressed away from the origin, so a distance measured from 0,0 instead of from the press
    // would show up.
    source.press(10, 10, buttons);
    source.move(10 + dx, 10 + dy);
    // Checked without running the event loop: move() decides this at once, and the host hears of
    // it later.
    QCOMPARE(source.dragging(), drags);
    if (drags) {
        QTRY_VERIFY(w.host.methods().contains(QStringLiteral("startDrag")));
        w.host.dragEnded(Value(Value::Map{{Value("dropped"), Value(true)}}));
        // The gesture is let go when the host reports the end, not when the drag begins.
        QTRY_VERIFY(!source.armed());
    } else {
        // Gives a drag started by mistake the time to reach the host before its absence is
        // checked.
        drainPostedEvents();
        QVERIFY(!w.host.methods().contains(QStringLiteral("startDrag")));
    }
}

void FileActionsTest::dragSourceTapAfterDragShowsNoHint()
{
    RunnerWorld w;
    auto *r = w.runner(w.source(QStringLiteral("a.png")));
    FileDragSourceState source;
    source.setRunner(r);
    int hints = 0;
    source.setOnHint([&hints] { ++hints; });
    source.press(0, 0, Qt::LeftButton);
    // A plain click: release and then tap, with no movement between, shows the hint.
    source.release();
    source.tap();
    QCOMPARE(hints, 1);

    // A refused drag ends by itself, so no dragEnded is needed here.
    w.host.dragReply = 0;
    source.press(0, 0, Qt::LeftButton);
    source.move(20, 0);
    source.move(40, 0);  // one drag per gesture
    source.release();
    // This tap belongs to the gesture that dragged, so the hint count stays at 1.
    source.tap();
    QCOMPARE(hints, 1);
    QTRY_COMPARE(w.messages, QStringList{"Could not drag it out. Press and drag again, or use Copy or Send"});
    QCOMPARE(w.host.methods().count(QStringLiteral("startDrag")), 1);
    // The next press clears the flag again.
    source.press(0, 0, Qt::LeftButton);
    source.release();
    source.tap();
    QCOMPARE(hints, 2);
}

// ---------------------------------------------------------------------------------------------
// Share staging and the chooser

void FileActionsTest::shareStageNames()
{
    TestEnv env;
    QStringList paths;
    QHash<QString, QString> names;
    // Two equal names, one that differs only in case, and one that cannot be a file name.
    const QStringList display{"a.pdf", "A.PDF", "a.pdf", ".."};
    for (int i = 0; i < display.size(); ++i) {
        const QString p = env.root() + QStringLiteral("/att_%1.bin").arg(i);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        // Each file holds its own index, which later shows that the right source ended up under
        // each name.
        f.write(QByteArray::number(i));
        paths << p;
        names.insert(p, display.at(i));
    }
    const QString unnamed = env.root() + QStringLiteral("/plain.txt");
    // Has no display name and is put second, so the files after it move up one place.
    paths.insert(1, unnamed);
    const ShareStage stage = awaitTask(ShareStage::prepare(paths, names));
    QVERIFY(stage.directory.startsWith(env.cacheDir() + QStringLiteral("/Quipstow/tmp/quipstow_share/")));
    // Each copy gets a sub-folder numbered by its place in the list, and the unnamed file keeps
    // its own path. Names are compared without regard to case, so A.PDF becomes "A (2).PDF" and
    // the next a.pdf "a (3).pdf". The ".." falls back to att_3.bin.
    QCOMPARE(stage.paths,
             (QStringList{stage.directory + "/0/a.pdf", unnamed, stage.directory + "/2/A (2).PDF",
                          stage.directory + "/3/a (3).pdf", stage.directory + "/4/att_3.bin"}));
    QFile third(stage.paths.at(3));
    QVERIFY(third.open(QIODevice::ReadOnly));
    // Place 3 holds att_2.bin, because the unnamed file took place 1.
    QCOMPARE(third.readAll(), QByteArray("2"));
    stage.cleanup();
    QVERIFY(!QFileInfo::exists(stage.directory));

    // A copy that fails removes the whole stage and reports it.
    names.insert(env.root() + QStringLiteral("/gone.pdf"), QStringLiteral("gone.pdf"));
    paths << env.root() + QStringLiteral("/gone.pdf");
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(ShareStage::prepare(paths, names)));
    // Empty: the first stage was cleaned up above, and the failed one left none of the copies it
    // had already made.
    QCOMPARE(entries(env.cacheDir() + QStringLiteral("/Quipstow/tmp/quipstow_share")), QStringList{});
}

void FileActionsTest::shareStagesLiveADay()
{
    TestEnv env;
    const QString src = env.root() + QStringLiteral("/att_1.bin");
    QFile f(src);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // Starts at the real time, because folder ages come from the file system and are compared with
    // this clock.
    auto clock = std::make_shared<FakeClock>(QDateTime::currentDateTime());
    const ShareStage first = awaitTask(ShareStage::prepare({src}, {{src, QStringLiteral("a.pdf")}}, clock));
    // A later share leaves a younger stage alone: its copy may still be pasted or attached.
    clock->advanceMs(3600 * 1000);
    const ShareStage second = awaitTask(ShareStage::prepare({src}, {{src, QStringLiteral("b.pdf")}}, clock));
    QVERIFY(QFileInfo::exists(first.paths.first()));
    // A stage older than a day goes with the next share.
    setMtime(first.directory, QDateTime::currentDateTime().addSecs(-25 * 3600));
    const ShareStage third = awaitTask(ShareStage::prepare({src}, {{src, QStringLiteral("c.pdf")}}, clock));
    QVERIFY(!QFileInfo::exists(first.directory));
    QVERIFY(QFileInfo::exists(second.paths.first()));
    QVERIFY(QFileInfo::exists(third.paths.first()));
}

void FileActionsTest::shareStagePassThrough()
{
    TestEnv env;
    // Neither path exists. With no display name for them nothing is copied, so they are not
    // opened.
    const QStringList paths{"/a/x.pdf", "/a/y.pdf"};
    const ShareStage stage = awaitTask(ShareStage::prepare(paths, {{QStringLiteral("/other"), QStringLiteral("o")}}));
    QCOMPARE(stage.paths, paths);
    QVERIFY(stage.directory.isEmpty());
    // A stage without a folder has nothing to remove, and callers need not tell the two kinds
    // apart.
    stage.cleanup();
}

void FileActionsTest::shareStageSafeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("slashes") << "a/b\\c"
                             << "a_b_c";
    QTest::newRow("trimmed") << "  x.pdf "
                             << "x.pdf";
    // Trimming comes first, so a name made of spaces counts as empty.
    QTest::newRow("empty") << "   "
                           << "fallback";
    QTest::newRow("dot") << "."
                         << "fallback";
    QTest::newRow("dot dot") << ".."
                             << "fallback";
    QTest::newRow("cjk") << "报告.pdf"
                         << "报告.pdf";
}

void FileActionsTest::shareStageSafeName()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(ShareStage::safeName(name, QStringLiteral("fallback")), safe);
}

void FileActionsTest::chooserDismissAndChoose()
{
    World w;
    FileActions *actions = w.actions.get();
    ShareChooser chooser(&w.services, actions);
    ShareRequest request;
    request.files = QStringList{w.source(QStringLiteral("p.png"))};

    std::optional<ShareResultStatus> status;
    auto run = [](ShareChooser *c, ShareRequest r, std::optional<ShareResultStatus> *out) -> QCoro::Task<> {
        *out = co_await c->share(r);
    };
    auto first = run(&chooser, request, &status);
    // Open as soon as share() has been called, without a turn of the event loop.
    QVERIFY(chooser.isOpen());
    QStringList ids;
    for (const QVariant &a : chooser.actions())
        ids << a.toMap().value(QStringLiteral("id")).toString();
    // A single file also offers "open"; the two-file request in chooserEmailArguments does not.
    QCOMPARE(ids, (QStringList{"copy", "open", "reveal", "email"}));
    QCOMPARE(chooser.fileNames(), QStringList{"p.png"});
    chooser.choose(QStringLiteral("nonsense"));  // not offered: ignored
    QVERIFY(chooser.isOpen());
    chooser.dismiss();
    QTRY_VERIFY(status.has_value());
    QCOMPARE(*status, ShareResultStatus::dismissed);
    QVERIFY(!chooser.isOpen());

    status.reset();
    auto second = run(&chooser, request, &status);
    chooser.choose(QStringLiteral("copy"));
    QTRY_VERIFY(status.has_value());
    QCOMPARE(*status, ShareResultStatus::success);
    QCOMPARE(w.host.calls.last().method, QStringLiteral("copyFile"));
    // The chooser passes on the path from the request as it is and makes no second copy.
    QCOMPARE(w.host.calls.last().arguments["path"].toString(), request.files.first());
    // The request was given no such flag, so the chooser has to work it out for this ".png".
    QCOMPARE(w.host.calls.last().arguments["isImage"], Value(true));

    // A newer request replaces one still shown; the older one counts as dismissed.
    status.reset();
    std::optional<ShareResultStatus> newer;
    // Both tasks are pending at once, each with its own result, so it is visible which of them was
    // dismissed.
    auto third = run(&chooser, request, &status);
    auto fourth = run(&chooser, request, &newer);
    QTRY_VERIFY(status.has_value());
    QCOMPARE(*status, ShareResultStatus::dismissed);
    QVERIFY(chooser.isOpen());
    chooser.choose(QStringLiteral("reveal"));
    QTRY_VERIFY(newer.has_value());
    QCOMPARE(w.host.calls.last().method, QStringLiteral("reveal"));
}

void FileActionsTest::chooserEmailArguments()
{
    ShareRequest request;
    request.files = QStringList{"/s/a b.pdf", "/s/-x.png"};
    request.subject = QStringLiteral("Hi");
    request.text = QStringLiteral("--body; rm -rf ~");
    // Each value is a list entry of its own, so blanks and semicolons are not split or
    // interpreted, and a text that starts with dashes remains the value of --body.
    QCOMPARE(ShareChooser::emailArguments(request),
             (QStringList{"--subject", "Hi", "--body", "--body; rm -rf ~", "--attach", "/s/a b.pdf", "--attach",
                          "/s/-x.png"}));
    QCOMPARE(ShareChooser::actionIds(request), (QStringList{"copy", "reveal", "email"}));
}

void FileActionsTest::specsInOrder()
{
    // Both lists are joined as one row: sending first, managing after. The same ids form the
    // button names checked in viewsLoad.
    QStringList ids;
    for (const FileActionSpec &s : fileSendSpecs() + fileManageSpecs())
        ids << s.id;
    QCOMPARE(ids, (QStringList{"copy", "drag", "share", "reveal", "rename", "move", "delete"}));
    // The id and the label differ here: "share" is shown as "Send".
    QCOMPARE(fileSendSpecs().at(2).label, QStringLiteral("Send"));
}

void FileActionsTest::actionMenu()
{
    RunnerWorld w;
    auto *r = w.runner(w.source(QStringLiteral("a.png")), true);
    ScriptedDialogs dialogs;
    // Queued before the menu is shown, because the menu takes its answer while it is being
    // awaited.
    dialogs.answer(QStringLiteral("drag"));
    awaitTask(showFileActionMenu(&dialogs, QPointF(10, 20), r));
    QCOMPARE(dialogs.last().kind, QStringLiteral("menu"));
    // Choosing "drag" in a menu cannot begin a drag, as no button is held down, so it only
    // explains the gesture.
    QCOMPARE(w.messages, QStringList{"Press and drag this to WeChat, the desktop or a folder"});

    dialogs.answer(QStringLiteral("copy"));
    awaitTask(showFileActionMenu(&dialogs, QPointF(10, 20), r));
    // The copy runs on after the menu's own task has finished, hence the wait for its message.
    QTRY_COMPARE(w.messages.size(), 2);
    QCOMPARE(w.messages.last(), QStringLiteral("Copied. Paste it into WeChat or another chat window to send"));

    // Closed without a choice: nothing runs.
    dialogs.answerNone();
    awaitTask(showFileActionMenu(&dialogs, QPointF(10, 20), r));
    // Lets an action started by mistake run before the counts are compared.
    drainPostedEvents();
    QCOMPARE(w.messages.size(), 2);
    QCOMPARE(w.host.methods().count(QStringLiteral("copyFile")), 1);
}

void FileActionsTest::viewsLoad()
{
    World w;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    // The window owns this item and is declared after the engine, so the items below it are
    // destroyed while the engine still exists.
    QQuickItem &root = *window.contentItem();

    // Has a parent but no file, which is enough to build the bar and read its labels.
    auto *runner = new FileActionRunner(&root);
    QQmlComponent barComponent(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/widgets/FileActionBar.qml")));
    std::unique_ptr<QObject> bar(
        barComponent.createWithInitialProperties({{QStringLiteral("runner"), QVariant::fromValue<QObject *>(runner)}}));
    QVERIFY2(bar, qPrintable(barComponent.errorString()));
    QStringList names;
    for (const char *id : {"copy", "drag", "share", "reveal", "rename", "move", "delete"}) {
        auto *button = bar->findChild<QQuickItem *>(QStringLiteral("file-action-") + QLatin1String(id));
        // Looked up by object name, so a button that is missing or renamed is reported by its id.
        QVERIFY2(button, id);
        names << button->property("text").toString();
    }
    QCOMPARE(names, (QStringList{"Copy", "Drag out", "Send", "Show in folder", "Rename", "Move", "Delete"}));

    // The chooser goes in once, as the share sheet; its popup is made when it first opens.
    ServiceRegistry registry;
    QVERIFY(installShareChooser(registry, w.actions.get(), &engine, &root));
    QVERIFY(registry.get<ShareSheet>());
    // A share sheet is registered already, so the second call changes nothing and says so.
    QVERIFY(!installShareChooser(registry, w.actions.get(), &engine, &root));
    QVERIFY(!root.findChild<QObject *>(QStringLiteral("share-chooser")));
    ShareRequest request;
    request.files = QStringList{w.source(QStringLiteral("x.pdf"))};
    std::optional<ShareResultStatus> status;
    auto run = [](ShareSheet *s, ShareRequest r, std::optional<ShareResultStatus> *out) -> QCoro::Task<> {
        *out = co_await s->share(r);
    };
    // Goes through the registry, as the callers of a share sheet do, and opens the popup.
    auto task = run(registry.get<ShareSheet>(), request, &status);
    QObject *popup = nullptr;
    // The assignment is repeated on each poll until the popup exists. The inner parentheses mark
    // it as intended, not as a comparison.
    QTRY_VERIFY((popup = root.findChild<QObject *>(QStringLiteral("share-chooser-popup"))));
    QTRY_VERIFY(popup->property("visible").toBool());
    // Closes the popup itself instead of calling dismiss(), so the view has to report the closing
    // back for the share to finish.
    QMetaObject::invokeMethod(popup, "close");
    QTRY_VERIFY(status.has_value());
    QCOMPARE(*status, ShareResultStatus::dismissed);
}

// The application object it creates must exist before a QQuickWindow can be made. The generated
// file below completes the test class defined in this source.
QTEST_MAIN(FileActionsTest)
#include "tst_file_actions.moc"
