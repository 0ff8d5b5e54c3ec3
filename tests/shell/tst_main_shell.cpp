// The main shell's state: gate, tab memory, bottom bar order, settings dot, deferred reveal.
#include "foundation/file_storage.h"
#include "screens/shell/main_shell.h"
#include "support/await.h"
#include "support/fake_seams.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"
#include "sync/sync_service.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Builds a MainShellState straight from the collaborators each case needs and checks it through
// its getters, its signals and the fakes behind it. Cases with a sync engine get one from
// makeSync, which writes sync_state.json into the TestEnv's data directory and only then awaits
// start(), so the engine comes back already started on that state. The TestEnv therefore has to
// exist first. The engine, memory, dialogs, navigator and frames reach the shell as raw pointers,
// so each test declares them before the shell and they outlive it.
std::unique_ptr<SyncService> makeSync(const TestEnv &env, const QByteArray &state)
{
    // Null and empty differ here: a null array leaves no file at all, while an empty non-null one
    // would still write an empty file.
    if (!state.isNull()) {
        QDir().mkpath(env.appDataDir());
        QFile f(env.appDataDir() + "/sync_state.json");
        f.open(QIODevice::WriteOnly);
        f.write(state);
    }
    auto sync = std::make_unique<SyncService>(nullptr, nullptr, QList<LibraryStore *>{}, nullptr,
                                              []() -> QCoro::Task<> { co_return; });
    awaitTask(sync->start());
    return sync;
}
}  // namespace

class TstMainShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void navItemsFollowStoredOrder_data();
    void navItemsFollowStoredOrder();
    void newShellOpensOnLastTabAndWipeReturnsToPhrases();
    void gateOpensOnGuestAndKeepsTab();
    void settingsDot_data();
    void settingsDot();
    void revealRootPopsAfterNextFrameOnlyWhileAlive();
    void downloadMissingSignedOutReturns();
};

// Settings, id 4, is no part of the stored order; the shell puts it last, so {2, 0, 3, 1} becomes
// {2, 0, 3, 1, 4}.
void TstMainShell::navItemsFollowStoredOrder_data()
{
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<QList<int>>("items");
    QTest::newRow("default") << QList<int>{0, 1, 2, 3} << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("reversed") << QList<int>{3, 2, 1, 0} << QList<int>{3, 2, 1, 0, 4};
    QTest::newRow("mixed") << QList<int>{2, 0, 3, 1} << QList<int>{2, 0, 3, 1, 4};
}

void TstMainShell::navItemsFollowStoredOrder()
{
    QFETCH(QList<int>, order);
    QFETCH(QList<int>, items);
    MainShellState shell({});
    shell.setIconOrder(order);
    QCOMPARE(shell.navItems(), items);
    // The item id is the tab id, whatever its place in the bar.
    shell.selectTab(shell.navItems().first());
    QCOMPARE(shell.tab(), order.first());
}

void TstMainShell::newShellOpensOnLastTabAndWipeReturnsToPhrases()
{
    // Declared outside the inner block so that it outlives the first shell and carries tab 4 to
    // the second.
    ShellMemory memory;
    {
        MainShellState first({.memory = &memory});
        QCOMPARE(first.tab(), 0);
        first.selectTab(4);
        first.selectTab(7);  // not a tab: ignored
        QCOMPARE(first.tab(), 4);
    }
    MainShellState second({.memory = &memory});
    QCOMPARE(second.tab(), 4);
    QSignalSpy spy(&second, &MainShellState::tabChanged);
    // The wipe must reset the live shell and the shared memory: the second shell goes from 4 to 0
    // with one signal, and the third, built afterwards, reads 0.
    second.onWiped();
    QCOMPARE(second.tab(), 0);
    QCOMPARE(spy.count(), 1);
    MainShellState third({.memory = &memory});
    QCOMPARE(third.tab(), 0);
    // Without a memory every shell opens on Phrases.
    MainShellState fresh({});
    fresh.selectTab(2);
    // Tab 2 chosen in one shell without a memory must not leak into the next one through any
    // static state.
    QCOMPARE(MainShellState({}).tab(), 0);
}

void TstMainShell::gateOpensOnGuestAndKeepsTab()
{
    TestEnv env;
    auto sync = makeSync(env, QByteArray());
    // Starts on tab 3 rather than 0, so the later check can tell a kept tab from one reset to the
    // default.
    ShellMemory memory{3};
    ScriptedDialogs dialogs;
    MainShellState shell({.sync = sync.get(), .account = {.dialogs = &dialogs}, .memory = &memory});
    QVERIFY(!shell.gateOpen());
    // A QPointer turns null when its object is destroyed, which lets the end of the test ask about
    // the gate without touching freed memory.
    QPointer<AccountScreenState> gate = shell.accountGate();
    QVERIFY(gate);
    QVERIFY(gate->gate());
    QVERIFY(!gate->laterOffered());
    QVERIFY(gate->guestOffered());
    QSignalSpy spy(&shell, &MainShellState::gateChanged);
    // The guest entry asks for the agreement first; the shell enters guest mode and replaces the
    // gate, which never closes itself.
    dialogs.answer(true);
    gate->enterGuest();
    // Entering guest mode runs as a coroutine, so the event loop may have to turn before the gate
    // opens.
    QTRY_VERIFY(shell.gateOpen());
    QCOMPARE(spy.count(), 1);
    QVERIFY(sync->guest());
    QCOMPARE(shell.tab(), 3);
    // The sign-in screen's state goes with the gate.
    QVERIFY(!shell.accountGate());
    // The shell lets go of the gate at once, but the object itself may be deleted only on a later
    // turn of the event loop, hence the waiting check.
    QTRY_VERIFY(!gate);
    // Without an engine there is nothing to sign in to.
    QVERIFY(MainShellState({}).gateOpen());
}

// Either source lights the dot alone: 2 unread without an update, or an update with 0 unread. A
// state with no info member counts as nothing unread.
void TstMainShell::settingsDot_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("dot");
    QTest::newRow("two unread, no update")
        << QByteArray(R"({"info":{"feedback_unread":2},"guest":true})") << false << true;
    QTest::newRow("none unread, update") << QByteArray(R"({"info":{"feedback_unread":0},"guest":true})") << true
                                         << true;
    QTest::newRow("no record, no update") << QByteArray(R"({"guest":true})") << false << false;
}

void TstMainShell::settingsDot()
{
    QFETCH(QByteArray, state);
    QFETCH(bool, update);
    QFETCH(bool, dot);
    TestEnv env;
    auto sync = makeSync(env, state);
    MainShellState shell({.sync = sync.get()});
    shell.setHasUnreadUpdate(update);
    QCOMPARE(shell.settingsDot(), dot);
}

void TstMainShell::revealRootPopsAfterNextFrameOnlyWhileAlive()
{
    // Both fakes outlive the shell, because the last frame is drawn after the shell is destroyed.
    FakeNavigator navigator;
    ManualFrames frames;
    {
        MainShellState shell({.navigator = &navigator, .frames = &frames});
        shell.revealRootForExternalEntry();
        // Still 0 here: the request only schedules the pop, and the drawn frame carries it out.
        QCOMPARE(navigator.popToFirstCalls, 0);
        frames.drawFrame();
        QCOMPARE(navigator.popToFirstCalls, 1);
        // Leaves a second request pending as the shell goes out of scope; the count staying at 1
        // shows that the frame callback does not outlive the shell.
        shell.revealRootForExternalEntry();
    }
    frames.drawFrame();  // the shell is gone: nothing happens
    QCOMPARE(navigator.popToFirstCalls, 1);
}

// Nothing is compared: the test passes when both awaits finish, once with a signed-out engine and
// once with no engine at all.
void TstMainShell::downloadMissingSignedOutReturns()
{
    TestEnv env;
    auto sync = makeSync(env, QByteArray());
    MainShellState shell({.sync = sync.get()});
    awaitTask(shell.downloadMissing());
    MainShellState noEngine({});
    awaitTask(noEngine.downloadMissing());
}

QTEST_MAIN(TstMainShell)
#include "tst_main_shell.moc"
