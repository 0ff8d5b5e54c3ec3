// The companion keyboard's requests as one library screen takes them.
#include "companion/library_request_relay.h"
#include "data/library_requests.h"
#include "data/library_store.h"
#include "l10n/lang.h"
#include "screens/library/library_screen.h"

#include "support/await.h"
#include "support/fake_seams.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_file_picker.h"
#include "support/test_env.h"

#include <QtTest>

// Sets requests on a LibraryRequests object and checks what a LibraryScreenState with a relay
// attached does about them: which group it shows, and which dialog or file picker opens. Both
// tests create the store first, because they need different library kinds, and then call
// makeScreen(), which reads the kind from that store. The outcome is read from the scripted
// dialogs and picker, which init() makes anew before each test. Frames are drawn by hand, so a
// test can look at the state both before and after one.
class TestLibraryRequestRelay : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<LibraryStore> library;
    ScriptedDialogs *dialogs = nullptr;
    ScriptedFilePicker *picker = nullptr;
    ManualFrames *frames = nullptr;
    LibraryRequests *requests = nullptr;

    // The library must be created before this call, since its kind is read through the pointer
    // unchecked.
    std::unique_ptr<LibraryScreenState> makeScreen()
    {
        LibraryScreenState::Deps deps;
        deps.kind = library->kind();
        deps.library = library.get();
        deps.dialogs = dialogs;
        deps.filePicker = picker;
        auto screen = std::make_unique<LibraryScreenState>(deps);
        new LibraryRequestRelay(screen.get(), requests, frames);
        return screen;
    }

private Q_SLOTS:
    void initTestCase() { Lang::setCurrent(AppLang::en); }
    void init()
    {
        env = std::make_unique<TestEnv>();
        dialogs = new ScriptedDialogs;
        picker = new ScriptedFilePicker;
        frames = new ManualFrames;
        requests = new LibraryRequests;
    }
    void cleanup()
    {
        // The screen is a local of the test and already gone here. Queued events run first, while
        // the store and the fakes still exist; the environment goes last because the store was
        // created inside it.
        drainPostedEvents();
        library.reset();
        delete requests;
        delete frames;
        delete picker;
        delete dialogs;
        env.reset();
    }

    // An action on an item shows the item's group and runs there; the request is taken first,
    // and one that names an item that is gone does nothing.
    void itemActionsRunInTheItemsGroup_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("rename") << int(KeyboardLibAction::rename) << "rename-item-dialog";
        QTest::newRow("move") << int(KeyboardLibAction::move) << "move-item-sheet";
        QTest::newRow("delete") << int(KeyboardLibAction::delete_) << "delete-item-dialog";
    }
    void itemActionsRunInTheItemsGroup()
    {
        QFETCH(int, action);
        QFETCH(QString, dialog);
        library = awaitTask(createLibraryStore(LibraryKind::image, {}));
        const LibraryGroup first = awaitTask(library->addGroup("First"));
        const LibraryGroup second = awaitTask(library->addGroup("Second"));
        const LibraryItem item = awaitTask(library->addFile(second.id(), "a.png", "png"));
        auto screen = makeScreen();
        // Starting on the first group matters: the item lies in the second, so the later change of
        // selection can only come from the request.
        QTRY_COMPARE(screen->selectedGroupId(), first.id());

        dialogs->answerNone();
        requests->setLibraryActionRequest(
            KeyboardLibRequest{KeyboardLibAction(action), KeyboardLibKind::img, item.id()});
        // No events run between the setter and these two checks, so the request must be cleared
        // and the group switched before the setter returns. The dialog may come later and is
        // waited for.
        QVERIFY(!requests->libraryActionRequest());
        QCOMPARE(screen->selectedGroupId(), second.id());
        QTRY_COMPARE(dialogs->calls().size(), 1);
        QCOMPARE(dialogs->last().spec.value("key").toString(), dialog);

        requests->setLibraryActionRequest(KeyboardLibRequest{KeyboardLibAction(action), KeyboardLibKind::img, "gone"});
        QVERIFY(!requests->libraryActionRequest());
        // Lets a late dialog open before counting; the count stays at the 1 from the first
        // request.
        drainPostedEvents();
        QCOMPARE(dialogs->calls().size(), 1);
    }

    // A document-library add request waits for the next frame, then picks files for its group.
    void cloudAddWaitsForTheNextFrame()
    {
        library = awaitTask(createLibraryStore(LibraryKind::doc, {}));
        awaitTask(library->addGroup("First"));
        const LibraryGroup second = awaitTask(library->addGroup("Second"));
        auto screen = makeScreen();
        frames->drawFrame();  // the relay's first look: nothing asked yet
        picker->cancel();
        requests->setCloudAddRequest(second.id());
        // Running the event queue alone must not open the picker; that takes the frame drawn
        // below.
        drainPostedEvents();
        QVERIFY(picker->calls().isEmpty());
        QCOMPARE(frames->frameRequests, 1);
        frames->drawFrame();
        QVERIFY(!requests->cloudAddRequest());
        QCOMPARE(screen->selectedGroupId(), second.id());
        QTRY_COMPARE(picker->calls().size(), 1);
    }
};

QTEST_MAIN(TestLibraryRequestRelay)
#include "tst_library_request_relay.moc"
