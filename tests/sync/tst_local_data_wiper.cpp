// The wipe of everything this device keeps: its order with the sync engine, what it deletes, and
// what it reports as left.
#include "sync/local_data_wiper.h"

#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/sample_seed_gate.h"
#include "foundation/file_storage.h"
#include "l10n/lang.h"
#include "support/await.h"
#include "support/test_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// The engine's side, recording the calls.
class RecordingHooks final : public LocalWipeHooks {
public:
    // Each hook appends its name here as it runs. The tests compare the whole list, so a missing,
    // repeated or misplaced call fails them.
    QStringList calls;
    // Handed out by beginLocalWipe(). The "revoke T" entry the tests expect therefore means the
    // wipe carried this token from its first hook to its last.
    std::optional<QString> token = QStringLiteral("T");
    QCoro::Task<std::optional<QString>> beginLocalWipe() override
    {
        calls << "begin";
        co_return std::optional<QString>(token);
    }
    void forgetLocalSession() override { calls << "forget"; }
    void endLocalWipe() override { calls << "end"; }
    // The token is taken by value because a coroutine keeps its own copy of such a parameter, even
    // when the caller's string is gone.
    QCoro::Task<> revokeSession(QString t) override
    {
        calls << "revoke " + t;
        co_return;
    }
    QList<LibraryStore *> wipeLibraryStores() const override { return libraries; }
    // Borrowed pointers. The test that fills the list keeps the stores alive for as long as the
    // wiper runs.
    QList<LibraryStore *> libraries;
};

// The child process of the kill test: one wipe of the folder, killed at the point asked for.
int wipeUntilKilled(const QString &dir, const QByteArray &killAt)
{
    // The child opens its own stores on the files the parent filled, so the wipe works on real
    // content read from disk.
    auto phrases = awaitTask(PhraseStore::open(std::make_shared<FileStorage>("phrases.json", dir),
                                               std::make_shared<FileImageStore>(dir + "/images")));
    auto docs = awaitTask(
        LibraryStore::open(LibraryKind::doc, std::make_shared<FileStorage>("doc_library.json", dir), dir + "/doc_library"));
    RecordingHooks hooks;
    hooks.libraries = {docs.get()};
    LocalDataWiper::Options options;
    // SIGKILL cannot be caught, so no destructor or handler runs and the folder stays exactly as
    // the wipe had left it. The row "targets" expects an untouched folder, so the wipe has to ask
    // for its targets before it records or deletes anything.
    options.targets = [dir, killAt]() -> QCoro::Task<LocalDataTargets> {
        if (killAt == "targets")
            std::raise(SIGKILL);
        co_return LocalDataTargets{dir, {}};
    };
    // By the time this is called the files are expected to be gone while the stores still hold
    // their content. An empty killAt matches neither callback, and "gate" doesn't either: there
    // the parent does the killing.
    options.clearClipboard = [killAt]() -> QCoro::Task<int> {
        if (killAt == "clipboard")
            std::raise(SIGKILL);
        co_return 0;
    };
    // The wiper gets raw pointers to the stores and hooks. It is declared after them, so it is
    // destroyed first.
    LocalDataWiper wiper({docs.get()}, phrases.get(), &hooks, std::move(options));
    try {
        awaitTask(wiper.wipe(), 120000);
    } catch (const std::exception &) {
        // A failed wipe ends as a normal exit, not a crash. The parent tells these apart by exit
        // status and then judges the folder itself.
        return 2;
    }
    return 0;
}

}  // namespace

// Qt Test runs init() and cleanup() around each test and each data row, so every case starts from
// a freshly filled folder. A slot ending in _data supplies the rows for the slot of the same name.
class TstLocalDataWiper : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> m_env;
    QString m_dir;
    std::unique_ptr<PhraseStore> m_phrases;
    std::unique_ptr<LibraryStore> m_images;
    std::unique_ptr<LibraryStore> m_docs;
    // The number the clipboard callback reports as left over. Anything but 0 is meant to make the
    // wipe incomplete.
    int m_clipboardLeft = 0;

    // A support folder holding a bit of everything.
    void fill()
    {
        // One content serves for all of these, since the tests look at whether the files exist or
        // still have the same bytes, not at what they say.
        for (const QString &name :
             {"sync_state.json", "sync_state.json.tmp", "sync_time.json", "library_sync_state.json", "last_group.txt"})
            writeFile(m_dir + "/" + name, R"({"email":"a@example.com"})");
        writeFile(m_dir + "/images/p.jpg", "picture");
        writeFile(m_dir + "/sync_dropped_backup/dropped_c1_x_1.json", "{}");
        // The control file: it sits among the wiped ones and has to survive.
        writeFile(m_dir + "/language.txt", "de");
        m_phrases = awaitTask(PhraseStore::open(std::make_shared<FileStorage>("phrases.json", m_dir),
                                                std::make_shared<FileImageStore>(m_dir + "/images")));
        // The name matters. A file holding only default groups counts as empty for holdsData(), so
        // "Work" makes sure there is something to wipe.
        const PhraseGroup g = awaitTask(m_phrases->addGroup("Work"));
        awaitTask(m_phrases->addPhrase(g.id(), "text", {}, {"p.jpg"}));
        m_images = awaitTask(LibraryStore::open(
            LibraryKind::image, std::make_shared<FileStorage>("image_library.json", m_dir), m_dir + "/image_library"));
        m_docs = awaitTask(LibraryStore::open(
            LibraryKind::doc, std::make_shared<FileStorage>("doc_library.json", m_dir), m_dir + "/doc_library"));
        const LibraryGroup lg = awaitTask(m_docs->addGroup("Contracts"));
        awaitTask(m_docs->addFile(lg.id(), "a.pdf", "pdf bytes"));
    }
    LocalDataWiper::Options options()
    {
        LocalDataWiper::Options o;
        o.targets = [dir = m_dir]() -> QCoro::Task<LocalDataTargets> { co_return LocalDataTargets{dir, {}}; };
        // The member is read when the wipe calls this, not when the options are built, so a test
        // may set it at any time before wipe().
        o.clearClipboard = [this]() -> QCoro::Task<int> {
            const int left = m_clipboardLeft;
            co_return left;
        };
        return o;
    }

private Q_SLOTS:
    void init()
    {
        // The tests compare message texts such as "clipboard history" word for word, so the
        // language has to be fixed.
        Lang::setCurrent(AppLang::en);
        m_env = std::make_unique<TestEnv>();
        m_dir = m_env->root() + "/support";
        m_clipboardLeft = 0;
        fill();
    }
    void cleanup()
    {
        // The stores work on files inside the folder of m_env, so they go before it.
        m_phrases.reset();
        m_images.reset();
        m_docs.reset();
        m_env.reset();
    }

    void clearsEverythingInOrder()
    {
        RecordingHooks hooks;
        hooks.libraries = {m_docs.get()};
        LocalDataWiper wiper({m_images.get(), m_docs.get()}, m_phrases.get(), &hooks, options());
        // Two taps start one wipe.
        awaitTask([](LocalDataWiper *w) -> QCoro::Task<> {
            // The wiper comes in as a parameter, which is copied into the coroutine, so nothing
            // here depends on a lambda capture staying alive.
            QCoro::Task<> first = w->wipe();
            // Called before the first task is awaited. Two separate wipes would leave eight
            // entries in the calls list instead of the four expected below.
            QCoro::Task<> second = w->wipe();
            co_await std::move(first);
            co_await std::move(second);
        }(&wiper));
        // The token is revoked only after the engine has been told that the wipe ended.
        QCOMPARE(hooks.calls, (QStringList{"begin", "forget", "end", "revoke T"}));
        QVERIFY(!wiper.running());
        for (const QString &gone :
             {"sync_state.json", "sync_state.json.tmp", "sync_time.json", "library_sync_state.json", "last_group.txt",
              "images", "sync_dropped_backup", "doc_library"})
            QVERIFY2(!QFileInfo::exists(m_dir + "/" + gone), qPrintable(gone));
        QVERIFY(QFileInfo::exists(m_dir + "/language.txt"));  // not this wipe's
        QVERIFY(m_phrases->groups().isEmpty() && m_phrases->phrases().isEmpty());
        QVERIFY(m_docs->items().isEmpty());
        // The store files themselves may remain, so they are judged by content. Together with the
        // checks above this covers both the stores in memory and what is on disk.
        QVERIFY(!LocalDataWiper::holdsData(m_dir + "/phrases.json"));
        QVERIFY(!LocalDataWiper::holdsData(m_dir + "/doc_library.json"));
        // A new gate object reads the block back from the file, so it has to have been saved and
        // not just set in memory.
        QVERIFY(awaitTask(SampleSeedGate(std::make_shared<FileStorage>("sample_seed_blocked.json", m_dir)).blocked()));
    }

    void withoutEngine()
    {
        // With no hooks there is no session to end, and the sample seed gate must stay unwritten,
        // while the sync files and the phrases are still cleared.
        LocalDataWiper wiper({m_images.get()}, m_phrases.get(), nullptr, options());
        awaitTask(wiper.wipe());
        QVERIFY(!QFileInfo::exists(m_dir + "/sample_seed_blocked.json"));
        QVERIFY(!QFileInfo::exists(m_dir + "/sync_state.json"));
        QVERIFY(m_phrases->groups().isEmpty());
    }

    // A sync state file that cannot go stops the wipe before the user's data is touched.
    void syncStateThatStays_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("the state") << QStringLiteral("sync_state.json");
        QTest::newRow("the time of the last sync") << QStringLiteral("sync_time.json");
    }
    void syncStateThatStays()
    {
        QFETCH(QString, name);
        // The file is replaced by a folder of the same name with another folder inside. Neither a
        // file deletion nor the removal of an empty folder can get rid of that.
        QFile::remove(m_dir + "/" + name);
        QDir().mkpath(m_dir + "/" + name + "/inside");
        const QByteArray phrases = readFile(m_dir + "/phrases.json");
        RecordingHooks hooks;
        LocalDataWiper wiper({}, m_phrases.get(), &hooks, options());
        try {
            awaitTask(wiper.wipe());
            QFAIL("the wipe went on");
        } catch (const LocalWipeFailed &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString("could not clear sync state"));
        }
        // The engine is still released with "end", but the session isn't revoked, as the wipe was
        // given up early.
        QCOMPARE(hooks.calls, (QStringList{"begin", "forget", "end"}));
        QCOMPARE(readFile(m_dir + "/phrases.json"), phrases);
        // The store in memory has to be untouched too, not just its file.
        QCOMPARE(m_phrases->groups().size(), 1);
    }

    // What cannot be cleared is named at the end; the rest is cleared all the same.
    void leftoversAreNamed()
    {
        // The file has to go first, because a folder can't be created under a name that is taken.
        QFile::remove(m_dir + "/last_group.txt");
        writeFile(m_dir + "/last_group.txt/stuck", "x");  // a folder no file deletion removes
        m_clipboardLeft = 1;
        RecordingHooks hooks;
        LocalDataWiper wiper({m_docs.get()}, m_phrases.get(), &hooks, options());
        try {
            awaitTask(wiper.wipe());
            QFAIL("reported complete");
        } catch (const LocalWipeIncomplete &e) {
            // The clipboard is named by a label and the file by its full path, in this order. The
            // two entries give the 2 in the message.
            QCOMPARE(e.failures(), (QStringList{"clipboard history", m_dir + "/last_group.txt"}));
            QCOMPARE(QString::fromUtf8(e.what()), QString("local data wipe incomplete: 2"));
        }
        // Unlike a wipe that stops at the sync state, an incomplete one still revokes the session.
        QCOMPARE(hooks.calls, (QStringList{"begin", "forget", "end", "revoke T"}));
        QVERIFY(m_docs->items().isEmpty());
    }

    // A wipe the process does not live through is finished at the next start, before anything
    // reads the folder: the folder is either as it was (killed before the wipe was recorded) or
    // wiped, never a library without its sync state. The set-aside copies and the clipboard
    // history go with the rest; the settings stay.
    void killedWipeFinishesAtNextStart_data()
    {
        // Where the process dies; empty means it runs to the end. The second column is the state
        // expected after the next start, not at the moment of the kill.
        QTest::addColumn<QByteArray>("killAt");
        QTest::addColumn<bool>("wiped");
        QTest::newRow("before it was recorded") << QByteArray("targets") << false;
        QTest::newRow("sync state gone, data not yet") << QByteArray("gate") << true;
        QTest::newRow("files gone, stores not yet emptied") << QByteArray("clipboard") << true;
        QTest::newRow("not killed") << QByteArray() << true;
    }
    void killedWipeFinishesAtNextStart()
    {
        QFETCH(QByteArray, killAt);
        QFETCH(bool, wiped);
        writeFile(m_dir + "/phrases.json.corrupt-20250101-120000", R"({"groups":[{"id":"o","name":"Old account"}]})");
        writeFile(m_dir + "/desktop_clipboard.json", R"({"records":[{"id":1,"text":"copied"}],"order":[1]})");
        // The child has the folder to itself.
        m_phrases.reset();
        m_images.reset();
        m_docs.reset();
        // Taken before the child starts, as the reference for the row where nothing may change.
        const QByteArray syncState = readFile(m_dir + "/sync_state.json");
        const QByteArray phrases = readFile(m_dir + "/phrases.json");
        // Guards the later comparisons: if both reads were empty, a missing file would pass as
        // unchanged.
        QVERIFY(!syncState.isEmpty() && !phrases.isEmpty());
        // The gate's write waits on a pipe no one reads: the wipe stops right after the sync state.
        const QString gateTmp = m_dir + "/sample_seed_blocked.json.tmp";
        // The pipe has to be in place before the child starts, and under the very name the gate's
        // storage writes to, or the wipe would run through.
        if (killAt == "gate")
            QCOMPARE(::mkfifo(QFile::encodeName(gateTmp).constData(), 0600), 0);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable makes main() run the wipe instead of the tests. It is set only in the
        // child's copy of the environment.
        env.insert("QUIPSTOW_WIPE_CHILD", m_dir);
        env.insert("QUIPSTOW_WIPE_KILL_AT", QString::fromLatin1(killAt));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        if (killAt == "gate") {
            // The vanished file shows that the wipe has passed the sync state. As it then hangs on
            // the pipe, the kill can't come too late.
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_dir + "/sync_state.json"), 20000);
            child.kill();
        }
        QVERIFY(child.waitForFinished(60000));
        // A killed process counts as CrashExit. For "targets" both sides must be true; for the
        // empty value both must be false, so the child has to exit normally.
        QCOMPARE(child.exitStatus() == QProcess::CrashExit, !killAt.isEmpty());
        // A pipe left here would block the next write to the gate as well. In the other rows there
        // may be nothing to remove, so the result is ignored.
        QFile::remove(gateTmp);

        // The next start.
        LocalDataWiper::finishInterruptedWipe(m_dir);
        // Holds for all rows, including the one killed before a record was made.
        QVERIFY(!QFileInfo::exists(m_dir + "/" + LocalDataWiper::kWipeRecord));
        QVERIFY(QFileInfo::exists(m_dir + "/language.txt"));
        // Read ahead of the branch because both outcomes check it: a wiped folder blocks the
        // samples, an untouched one doesn't.
        const bool blocked =
            awaitTask(SampleSeedGate(std::make_shared<FileStorage>("sample_seed_blocked.json", m_dir)).blocked());
        if (!wiped) {
            QCOMPARE(readFile(m_dir + "/sync_state.json"), syncState);
            QCOMPARE(readFile(m_dir + "/phrases.json"), phrases);
            QVERIFY(QFileInfo::exists(m_dir + "/phrases.json.corrupt-20250101-120000"));
            QVERIFY(QFileInfo::exists(m_dir + "/images/p.jpg"));
            QVERIFY(!blocked);
            return;
        }
        for (const QString &gone : {"sync_state.json", "sync_time.json", "library_sync_state.json", "images",
                                    "sync_dropped_backup", "phrases.json.corrupt-20250101-120000"})
            QVERIFY2(!QFileInfo::exists(m_dir + "/" + gone), qPrintable(gone));
        // These may be either deleted or left without content; both count as wiped.
        for (const QString &empty : {"phrases.json", "doc_library.json", "desktop_clipboard.json"}) {
            const QString path = m_dir + "/" + empty;
            QVERIFY2(!QFileInfo::exists(path) || !LocalDataWiper::holdsData(path), qPrintable(empty));
        }
        QVERIFY(blocked);
    }

    void holdsData_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("holds");
        QTest::newRow("empty phrase file") << QByteArray(R"({"groups":[],"phrases":[]})") << false;
        // Names are compared without surrounding spaces, and the Chinese default name counts as
        // well as the English one.
        QTest::newRow("only default groups")
            << QByteArray(R"({"groups":[{"name":"Default"},{"name":" 默认 "}],"phrases":[]})") << false;
        QTest::newRow("a named group") << QByteArray(R"({"groups":[{"name":"Work"}]})") << true;
        // A missing name isn't taken for a default one, so the group counts as data.
        QTest::newRow("a group without a name") << QByteArray(R"({"groups":[{}]})") << true;
        QTest::newRow("items") << QByteArray(R"({"groups":[],"items":[{"id":"1"}]})") << true;
        // From here on the content can't be recognised as an empty store. Whatever is not clearly
        // empty counts as holding data.
        QTest::newRow("no list at all") << QByteArray(R"({"x":1})") << true;
        QTest::newRow("not JSON") << QByteArray("Work") << true;
        QTest::newRow("not an object") << QByteArray("[]") << true;
    }
    void holdsData()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, holds);
        writeFile(m_dir + "/probe.json", text);
        QCOMPARE(LocalDataWiper::holdsData(m_dir + "/probe.json"), holds);
    }
};

int main(int argc, char **argv)
{
    // Created before the branch, so the child has an application object too. The parent needs one
    // for applicationFilePath(), with which it starts itself again.
    QGuiApplication app(argc, argv);
    // Checked before any test runs; otherwise the child would run the whole suite and start
    // children of its own.
    const QString child = qEnvironmentVariable("QUIPSTOW_WIPE_CHILD");
    if (!child.isEmpty())
        return wipeUntilKilled(child, qgetenv("QUIPSTOW_WIPE_KILL_AT"));
    TstLocalDataWiper test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_local_data_wiper.moc"
