/*
 * Runs the library screen's state object, its item model and its image viewer against a library
 * store opened in a fresh environment, with scripted fakes for the dialogs, toasts, file picker
 * and navigator. A test opens the store for one kind of library, builds the state on it, queues
 * the answer a dialog or picker will give, then awaits the action and compares the store, the
 * model and the recorded toasts. Answers have to be queued before the action starts, because the
 * action runs at once up to its first wait. Where a test must act in the middle of a flow, it
 * holds the dialog or the download open and releases it later. Two table tests of the size and
 * icon helpers need no store at all.
 */
#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "l10n/lang.h"
#include "platform/file_actions.h"
#include "screens/library/image_viewer.h"
#include "screens/library/library_format.h"
#include "screens/library/library_screen.h"
#include "support/await.h"
#include "support/fake_seams.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_file_picker.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorofuture.h>

namespace {
// Gives the file its length by resizing, so a file of just over 50 MB needs no buffer of that
// size. The path comes back on success, an empty string if the file cannot be created or resized.
QString sparseFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        return {};
    return path;
}

// A download that waits for the test to let it finish, then writes the file or fails.
QCoro::Task<> heldDownload(QFuture<void> gate, QString file, QString failure)
{
    // Suspends until the test finishes the promise behind the gate. The parameters are taken by
    // value, so they live in the coroutine's frame and stay valid across this wait even when the
    // caller's variables have changed.
    co_await gate;
    // An empty text means success. Otherwise the exception is stored in the task and surfaces
    // where the task is awaited, so the failure arrives after the wait and not when the download
    // is started.
    if (!failure.isEmpty())
        throw FileDownloadException(failure);
    // Opening for writing creates the file again after the test removed it, which is what the
    // successful case looks for at the end.
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write("downloaded");
}
}  // namespace

// One object serves all the tests, so what a test leaves in the members would reach the next one;
// init() and cleanup() build and drop the environment, phrase store and fakes around each test.
// The library is not opened there, because the kind differs from test to test.
class TestLibraryScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<PhraseStore> phrases;
    // Null until openLibrary() has run; makeState() and addItem() dereference it without asking.
    std::unique_ptr<LibraryStore> library;
    // The four fakes are owned here through plain pointers: init() creates them, cleanup() deletes
    // them, and a screen state is handed the bare pointers. A state must therefore be gone before
    // cleanup() runs, which holds as long as it is a local of the test.
    ScriptedDialogs *dialogs = nullptr;
    RecordingToasts *toasts = nullptr;
    ScriptedFilePicker *picker = nullptr;
    FakeNavigator *navigator = nullptr;

    // Blocks until the store has been created. Anything the store should find on disk has to be
    // written before this call.
    void openLibrary(LibraryKind kind) { library = awaitTask(createLibraryStore(kind, {})); }

    // Needs an open library, and returns once a group is selected, so a test can use
    // selectedGroupId() straight away. The flag becomes the fixed answer of itemsSynced, whatever
    // items it is asked about.
    std::unique_ptr<LibraryScreenState> makeState(bool synced = false)
    {
        LibraryScreenState::Deps deps;
        deps.kind = library->kind();
        deps.library = library.get();
        deps.phraseStore = phrases.get();
        deps.dialogs = dialogs;
        deps.toasts = toasts;
        deps.filePicker = picker;
        deps.navigator = navigator;
        deps.itemsSynced = [synced](const QList<LibraryItem> &) { return synced; };
        // The state lives on the heap so that a test can destroy it in the middle of a flow, as
        // screenGoneMidDialog() does. The wait that follows runs the event loop, which lets work
        // started by the constructor finish.
        auto state = std::make_unique<LibraryScreenState>(deps);
        // A library without groups gets its first one written before it is selected.
        [[maybe_unused]] const bool ready = QTest::qWaitFor([&] { return !state->selectedGroupId().isEmpty(); });
        return state;
    }

    // Handling one event may queue another, so a single pass might not be enough. The number of
    // passes is fixed and no condition is watched; for a result that may take longer, use a QTRY_
    // macro instead.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Writes straight to the store, past the file picker and the screen's size check. The default
    // content is 4 bytes long, and the search test relies on that when it expects "4 B" in a
    // subtitle.
    LibraryItem addItem(const QString &groupId, const QString &name, const QByteArray &bytes = "data")
    {
        return awaitTask(library->addFile(groupId, name, bytes));
    }

private Q_SLOTS:
    // The expected texts in these tests are English, so the language is fixed here once and does
    // not depend on the machine's settings.
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    // The environment comes first: the storage factories take no path, so it has to be in place
    // before they are called.
    void init()
    {
        env = std::make_unique<TestEnv>();
        phrases = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        dialogs = new ScriptedDialogs;
        toasts = new RecordingToasts;
        picker = new ScriptedFilePicker;
        navigator = new FakeNavigator;
    }

    // Queued events are delivered while the stores and fakes they may touch still exist. Then the
    // stores go, then the fakes, and last the environment that the stores were opened in.
    void cleanup()
    {
        settle();
        library.reset();
        phrases.reset();
        delete dialogs;
        delete toasts;
        delete picker;
        delete navigator;
        env.reset();
    }

    // The rows sit on both sides of the limits between units, which are powers of 1024: 1023 is
    // the last value shown in bytes, and 1024 the first in kilobytes.
    void formatFileSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("below a kilobyte") << qint64(1023) << "1023 B";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.0 KB";
        QTest::newRow("half") << qint64(1536) << "1.5 KB";
        // The unit is chosen before rounding. 1,048,575 is below the megabyte limit, so it is
        // divided by 1024, giving 1023.999, and one decimal turns that into 1024.0 KB.
        QTest::newRow("just below a megabyte") << qint64(1'048'575) << "1024.0 KB";
        QTest::newRow("one megabyte") << qint64(1'048'576) << "1.0 MB";
        // Gigabytes carry two decimals where the smaller units carry one.
        QTest::newRow("one gigabyte") << qint64(1'073'741'824) << "1.00 GB";
    }
    void formatFileSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The slot has the same name as the free function and hides it inside the class; without
        // the leading colons the call would not reach the function under test.
        QCOMPARE(::formatFileSize(bytes), text);
    }

    // Extensions are passed without their dot. One that the lookup does not know, or an empty one,
    // gets the generic "file" glyph.
    void fileIconByExtension_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("glyph");
        QTest::newRow("pdf") << "pdf"
                             << "file-pdf";
        QTest::newRow("keynote") << "key"
                                 << "file-slides";
        QTest::newRow("jpeg") << "jpeg"
                              << "image";
        QTest::newRow("heif is generic") << "heif"
                                         << "file";
        QTest::newRow("bmp is generic") << "bmp"
                                        << "file";
        // The lookup compares case exactly, so a caller has to lower the extension before asking
        // for an icon.
        QTest::newRow("upper case is generic") << "PDF"
                                               << "file";
        QTest::newRow("none") << ""
                              << "file";
    }
    void fileIconByExtension()
    {
        QFETCH(QString, ext);
        QFETCH(QString, glyph);
        QCOMPARE(fileIcon(ext).glyph, glyph);
    }

    // A library without groups gets "Default" at once; deleting the selected group selects the
    // first that remains.
    void keepsOneGroupSelected()
    {
        openLibrary(LibraryKind::image);
        auto state = makeState();
        QCOMPARE(library->groups().size(), 1);
        QCOMPARE(library->groups().first().name(), QStringLiteral("Default"));
        QCOMPARE(state->selectedGroupId(), library->groups().first().id());

        const LibraryGroup second = awaitTask(library->addGroup(QStringLiteral("Second")));
        state->tapGroup(second.id());
        QCOMPARE(state->selectedGroupId(), second.id());
        awaitTask(library->deleteGroup(second.id()));
        // The selection may follow a moment after the deletion's own task has ended, hence the
        // comparison that retries while events run.
        QTRY_COMPARE(state->selectedGroupId(), library->groups().first().id());
    }

    // An index that could not be read is not written over at start.
    void unreadableIndexGetsNoDefaultGroup()
    {
        // The broken index has to be on disk before openLibrary() reads it, and the folder may not
        // exist at this point.
        QDir().mkpath(env->appDataDir());
        QFile index(env->appDataDir() + QStringLiteral("/image_library.json"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // A lone opening brace is not complete JSON, so parsing fails. That differs from a missing
        // index, which would be an ordinary empty library and would get its "Default" group.
        index.write("{");
        index.close();
        openLibrary(LibraryKind::image);
        // makeState() would be wrong here, since it waits for a selected group and this test
        // expects that none appears.
        LibraryScreenState::Deps deps;
        deps.kind = LibraryKind::image;
        deps.library = library.get();
        LibraryScreenState state(deps);
        // Gives an unwanted default group the time to be written; without this pass the checks
        // below could succeed just because they ran too early.
        settle();
        QVERIFY(library->groups().isEmpty());
        QVERIFY(state.selectedGroupId().isEmpty());
        QCOMPARE(state.listState(), LibraryScreenState::ListState::Empty);
    }

    // Searching covers every group, names the group in each row and highlights no group;
    // clearing it returns to the selected group's reorderable list. The count is the library's.
    void searchListsEveryGroup()
    {
        openLibrary(LibraryKind::doc);
        const LibraryGroup a = awaitTask(library->addGroup(QStringLiteral("Alpha")));
        const LibraryGroup b = awaitTask(library->addGroup(QStringLiteral("Beta")));
        addItem(a.id(), QStringLiteral("report.pdf"));
        addItem(b.id(), QStringLiteral("Report draft.docx"));
        addItem(b.id(), QStringLiteral("notes.txt"));
        // The groups exist before the state is built, so the state selects the first of them,
        // Alpha, and lists its single item.
        auto state = makeState();
        // Watches the model's signals from here on and turns an inconsistent row change into a
        // test failure, so it has to exist before the query changes the rows.
        QAbstractItemModelTester tester(state->items(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(state->countText(), QStringLiteral("3 files"));
        QCOMPARE(state->items()->rowCount(), 1);
        QCOMPARE(state->listState(), LibraryScreenState::ListState::Reorder);

        // Matches "report.pdf" in Alpha and "Report draft.docx" in Beta, so case is ignored;
        // "notes.txt" does not match, which leaves two rows.
        state->setQuery(QStringLiteral("report"));
        QCOMPARE(state->items()->rowCount(), 2);
        QCOMPARE(state->listState(), LibraryScreenState::ListState::Plain);
        // Row 1 is Beta's match. The subtitle starts with the group's name and the size of the 4
        // bytes written by addItem(); what follows the second dot is not compared.
        const QString subtitle =
            state->items()->data(state->items()->index(1), LibraryItemListModel::SubtitleRole).toString();
        QVERIFY2(subtitle.startsWith(QStringLiteral("Beta · 4 B · ")), qPrintable(subtitle));
        for (const auto &row : state->groups()->rows())
            QVERIFY(!row.selected);

        // A query without hits gives NoMatch, which is kept apart from Empty, the state of a group
        // that holds nothing.
        state->setQuery(QStringLiteral("zzz"));
        QCOMPARE(state->listState(), LibraryScreenState::ListState::NoMatch);
        QCOMPARE(state->emptyText(), QStringLiteral("No matches"));
        state->setQuery(QString());
        QCOMPARE(state->items()->rowCount(), 1);
        QCOMPARE(state->listState(), LibraryScreenState::ListState::Reorder);

        // Moving an item keeps the count; the row leaves the group's list.
        awaitTask(library->moveItem(library->itemsIn(a.id()).first().id(), b.id()));
        settle();
        QCOMPARE(state->countText(), QStringLiteral("3 files"));
        // Alpha held one item and that one has left. The query is empty again, so the state is
        // Empty and not NoMatch.
        QCOMPARE(state->items()->rowCount(), 0);
        QCOMPARE(state->listState(), LibraryScreenState::ListState::Empty);
    }

    // Documents at the cap are added, one byte more is skipped; the summary says both.
    void addFilesCountsSkipped_data()
    {
        // The cap is 50 × 1024 × 1024 = 52,428,800 bytes and is itself allowed; 52,428,801 is the
        // smallest size that is skipped.
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("toast");
        QTest::newRow("one at the cap") << QList<qint64>{52'428'800} << 1 << "Added 1";
        QTest::newRow("one over") << QList<qint64>{52'428'801} << 0 << "1 file(s) over 50 MB were skipped";
        // The oversized file stands between two small ones to show that skipping it does not stop
        // the files after it: 10 and 20 bytes are added, which makes "Added 2".
        QTest::newRow("two and one over")
            << QList<qint64>{10, 52'428'801, 20} << 2 << "Added 2. 1 file(s) over 50 MB were skipped";
    }
    void addFilesCountsSkipped()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(int, added);
        QFETCH(QString, toast);
        openLibrary(LibraryKind::doc);
        auto state = makeState();
        const QString group = state->selectedGroupId();
        QStringList paths;
        for (int i = 0; i < sizes.size(); ++i)
            paths << sparseFile(env->root() + QStringLiteral("/picked-%1.bin").arg(i), sizes[i]);
        // The answer is queued first, because addFilesAsync() asks the picker as soon as it is
        // called.
        picker->answerMany(paths);
        awaitTask(state->addFilesAsync());
        QCOMPARE(picker->calls().first().groups.size(), 0);  // every file type
        QCOMPARE(library->itemsIn(group).size(), added);
        QCOMPARE(toasts->lastText(), toast);
        // The flag drops again in all three cases, including the one where nothing was added.
        QVERIFY(!state->adding());
    }

    // Pictures go to the group selected when the dialog opened; a cancelled dialog says nothing.
    void addPicturesToCapturedGroup()
    {
        openLibrary(LibraryKind::image);
        auto state = makeState();
        const QString first = state->selectedGroupId();
        const LibraryGroup other = awaitTask(library->addGroup(QStringLiteral("Other")));
        // A real image is encoded to disk, so the picture path of adding gets data it can decode.
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = env->root() + QStringLiteral("/red.png");
        QVERIFY(image.save(path));
        // Keeps the file dialog open until resolve() is called, which makes room for switching the
        // group while the flow is waiting.
        auto held = picker->hold();
        // The coroutine runs up to the open dialog before this call returns, so adding() is
        // already true on the next line.
        auto task = state->addFilesAsync();
        QVERIFY(state->adding());
        state->tapGroup(other.id());
        held->resolve(QStringList{path});
        // A task can be moved but not copied, so it is handed over to be awaited. The group tapped
        // meanwhile must stay empty and the first one must get the file.
        awaitTask(std::move(task));
        QCOMPARE(library->itemsIn(first).size(), 1);
        QCOMPARE(library->itemsIn(other.id()).size(), 0);
        // A picture library limits the dialog to eight extensions, while the document library
        // above passes no type groups at all.
        QCOMPARE(picker->calls().first().groups.first().extensions.size(), 8);
        QCOMPARE(toasts->lastText(), QStringLiteral("Added 1"));

        // The toast of the first run has to go, since the next check is that nothing is shown.
        toasts->shown.clear();
        picker->cancel();
        awaitTask(state->addFilesAsync());
        QVERIFY(toasts->shown.isEmpty());
    }

    // Deleting a picture that two phrases use warns with the count and drops it from both.
    void deletePictureUsedByPhrases()
    {
        openLibrary(LibraryKind::image);
        auto state = makeState();
        const LibraryItem item = addItem(state->selectedGroupId(), QStringLiteral("cat.jpg"));
        const PhraseGroup g = awaitTask(phrases->addGroup(QStringLiteral("G"), std::nullopt));
        // Phrases refer to a picture by its file name and not by the library item's id, so the
        // deletion has to search for item.file().
        const Phrase p1 = awaitTask(phrases->addPhrase(g.id(), QStringLiteral("one"), {}, {item.file()}));
        const Phrase p2 =
            awaitTask(phrases->addPhrase(g.id(), QStringLiteral("two"), {}, {QStringLiteral("x.jpg"), item.file()}));
        // Uses no picture, so the warning must count 2 phrases and not 3.
        awaitTask(phrases->addPhrase(g.id(), QStringLiteral("three")));

        dialogs->answer(true);
        awaitTask(state->deleteItemAsync(item));
        const auto &call = dialogs->last();
        QCOMPARE(call.spec.value(QStringLiteral("title")).toString(), QStringLiteral("Delete \"cat.jpg\"?"));
        QVERIFY2(call.spec.value(QStringLiteral("text")).toString().contains(QStringLiteral("2")),
                 qPrintable(call.spec.value(QStringLiteral("text")).toString()));
        QVERIFY(!library->item(item.id()));
        QCOMPARE(phrases->phraseById(p1.id())->images(), QStringList());
        // The unrelated name in the second phrase survives: the deletion takes out the one
        // matching entry and does not clear the list.
        QCOMPARE(phrases->phraseById(p2.id())->images(), QStringList{QStringLiteral("x.jpg")});
    }

    // Batch deletion: only the items listed when it started, confirmed once; a declined dialog
    // keeps batch mode and the items.
    void batchDeletion()
    {
        openLibrary(LibraryKind::doc);
        auto state = makeState();
        const QString group = state->selectedGroupId();
        const LibraryItem a = addItem(group, QStringLiteral("a.txt"));
        const LibraryItem b = addItem(group, QStringLiteral("b.txt"));
        addItem(group, QStringLiteral("c.txt"));
        settle();
        // The three items are in the list by now; a batch covers the items listed at this moment.
        state->startBatch();
        QVERIFY(state->batchMode());
        // In batch mode a tap selects the item where it would otherwise open it, so the tap and
        // the explicit toggle add up to two selected items.
        state->tapItem(a.id());
        state->toggleSelected(b.id());
        QCOMPARE(state->selection()->selectedCount(), 2);

        // Declining must leave the selection usable, because the second attempt below deletes the
        // same two items without selecting them again.
        dialogs->answer(false);
        awaitTask(state->deleteSelectedAsync());
        QVERIFY(state->batchMode());
        QCOMPARE(library->items().size(), 3);

        // After a confirmed deletion batch mode ends by itself, and the item that was never
        // selected remains.
        dialogs->answer(true);
        awaitTask(state->deleteSelectedAsync());
        settle();
        QVERIFY(!state->batchMode());
        QCOMPARE(library->items().size(), 1);
        QCOMPARE(library->items().first().name(), QStringLiteral("c.txt"));
    }

    // Renaming keeps the extension; moving to its own group does nothing, to another says so.
    void renameAndMove()
    {
        openLibrary(LibraryKind::doc);
        auto state = makeState();
        const LibraryItem item = addItem(state->selectedGroupId(), QStringLiteral("Report.PDF"));
        // The dialog is answered with the bare name. The state passes the extension separately as
        // a lower-case suffix and appends it afterwards, so "Report.PDF" renamed to "Summary"
        // becomes "Summary.pdf".
        dialogs->answer(QStringLiteral("Summary"));
        awaitTask(state->renameItemAsync(item));
        QCOMPARE(dialogs->last().spec.value(QStringLiteral("initial")).toString(), QStringLiteral("Report"));
        QCOMPARE(dialogs->last().spec.value(QStringLiteral("suffix")).toString(), QStringLiteral(".pdf"));
        QCOMPARE(library->item(item.id())->name(), QStringLiteral("Summary.pdf"));

        // The move dialog answers with a group id. The item is still the copy taken before the
        // rename, but its id and group are unchanged, which is enough for the move.
        dialogs->answer(item.groupId());
        awaitTask(state->moveItemAsync(item));
        QVERIFY(toasts->shown.isEmpty());
        const LibraryGroup other = awaitTask(library->addGroup(QStringLiteral("Other")));
        dialogs->answer(other.id());
        awaitTask(state->moveItemAsync(item));
        QCOMPARE(library->item(item.id())->groupId(), other.id());
        QCOMPARE(toasts->lastText(), QStringLiteral("Moved"));
    }

    // Covers the group actions in one run: the last group cannot be deleted, a new group becomes
    // the selected one, and deleting a group takes its files along and selects the group that is
    // left.
    void groupManagement()
    {
        openLibrary(LibraryKind::doc);
        auto state = makeState();
        const LibraryGroup only = library->groups().first();
        awaitTask(state->deleteGroupAsync(only));
        QCOMPARE(toasts->lastText(), QStringLiteral("Keep at least one group"));
        // The refusal comes before any question is asked, so no dialog may have been opened.
        QCOMPARE(dialogs->calls().size(), 0);

        dialogs->answer(QStringLiteral("Work"));  // the dialog trims
        awaitTask(state->addGroupAsync());
        QCOMPARE(library->groups().size(), 2);
        const LibraryGroup work = library->groups().last();
        QCOMPARE(state->selectedGroupId(), work.id());
        // Three files, so that the confirmation has a number to name.
        for (int i = 0; i < 3; ++i)
            addItem(work.id(), QStringLiteral("f%1.txt").arg(i));

        dialogs->answer(true);
        awaitTask(state->deleteGroupAsync(work));
        QCOMPARE(dialogs->last().spec.value(QStringLiteral("text")).toString(),
                 QStringLiteral("The 3 file(s) in it will be deleted too. This cannot be undone."));
        settle();
        QCOMPARE(library->items().size(), 0);
        QCOMPARE(state->selectedGroupId(), only.id());
    }

    // A document that cannot be found says so; a picture opens the viewer, which zooms between 1
    // and 5, drags out only near 1, and closes once its item is deleted from it.
    void openAndView()
    {
        openLibrary(LibraryKind::image);
        auto state = makeState();
        const LibraryItem item = addItem(state->selectedGroupId(), QStringLiteral("cat.jpg"));
        // Removes the file behind the store's back: the item is still listed, but opening it finds
        // nothing to show.
        QFile::remove(library->fileOf(item));
        awaitTask(state->openItemAsync(item));
        QCOMPARE(toasts->lastText(), QStringLiteral("The file is missing"));
        QCOMPARE(navigator->pushes.size(), 0);

        const LibraryItem shown = addItem(state->selectedGroupId(), QStringLiteral("dog.jpg"));
        // tapItem() returns no task to await, so the opening it starts is given time by settle().
        state->tapItem(shown.id());
        settle();
        QCOMPARE(navigator->pushes.size(), 1);
        ImageViewerState *viewer = state->viewer();
        QVERIFY(viewer);
        // The view is 400 by 300 and the picture fitted in it 400 by 200; the offset limits below
        // follow from these numbers.
        viewer->setGeometry(400, 300, 400, 200);
        QVERIFY(viewer->dragOut());
        // Halving from scale 1 would give 0.5, which is held at the lower limit of 1.
        viewer->zoomBy(0.5);
        QCOMPARE(viewer->scale(), 1.0);
        // Seven steps of 1.25 give about 4.77 and the eighth would give 5.96, so the remaining
        // steps push against the upper limit of 5.
        for (int i = 0; i < 20; ++i)
            viewer->zoomAt(1.25, 0, 0);
        QCOMPARE(viewer->scale(), 5.0);
        QVERIFY(!viewer->dragOut());
        // Zoomed about the top-left corner: the picture stays within its edges.
        QCOMPARE(viewer->offsetX(), 800.0);
        // An offset may reach half of what sticks out of the view. At scale 5 the picture measures
        // 2000 by 1000, so the limits are (2000 − 400) / 2 = 800 across and (1000 − 300) / 2 = 350
        // down.
        QCOMPARE(viewer->offsetY(), 350.0);
        // The key counts as handled although the picture is already at its edge and cannot move
        // further.
        QVERIFY(viewer->handleKey(Qt::Key_Left, 0));
        QCOMPARE(viewer->offsetX(), 800.0);
        // The 0 key puts the picture back in the middle.
        QVERIFY(viewer->handleKey(Qt::Key_0, 0));
        QCOMPARE(viewer->offsetX(), 0.0);

        dialogs->answer(QStringLiteral("bird"));
        // afterManage() hands the viewer's item to the given action and looks at the result when
        // it ends: after a rename the viewer stays open under the new title, after a deletion it
        // closes and leaves the navigator empty.
        awaitTask(viewer->afterManage([&](LibraryItem i) { return state->renameItemAsync(i); }));
        QCOMPARE(viewer->title(), QStringLiteral("bird.jpg"));
        QCOMPARE(navigator->depth(), 1);
        dialogs->answer(true);
        awaitTask(viewer->afterManage([&](LibraryItem i) { return state->deleteItemAsync(i); }));
        QVERIFY(!viewer->present());
        QCOMPARE(navigator->depth(), 0);
    }

    // Cards mark the items the engine knows in the cloud, and those whose file is not here yet.
    // The engine is asked when it says its state changed, not when a row is read.
    void cloudMarks()
    {
        openLibrary(LibraryKind::image);
        // The callback below reads this set and the counter by reference, so the test can change
        // the answers later. Both are declared before the state and therefore outlive it.
        QSet<QString> inCloud;
        int asked = 0;
        LibraryScreenState::Deps deps;
        deps.kind = library->kind();
        deps.library = library.get();
        deps.toasts = toasts;
        deps.hasCloudCopy = [&](const LibraryItem &i) {
            ++asked;
            return inCloud.contains(i.id());
        };
        // Added before the state exists, so this group is the selected one and no "Default" is
        // created beside it.
        const LibraryGroup group = awaitTask(library->addGroup(QStringLiteral("Photos")));
        const LibraryItem here = addItem(group.id(), QStringLiteral("here.jpg"));
        const LibraryItem away = addItem(group.id(), QStringLiteral("away.jpg"));
        const LibraryItem local = addItem(group.id(), QStringLiteral("local.jpg"));
        QFile::remove(library->fileOf(away));
        // Has to be filled before the state is built, since the model asks for its first answers
        // without a refresh from the test.
        inCloud = {here.id(), away.id()};
        LibraryScreenState state(deps);
        QAbstractItemModelTester tester(state.items(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        LibraryItemListModel *model = state.items();
        // Looks the row up by id at each call, so the checks do not depend on the order of the
        // cards.
        const auto role = [&](const LibraryItem &i, int r) {
            return model->data(model->index(model->rowOf(i.id())), r);
        };
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(role(here, LibraryItemListModel::InCloudRole).toBool(), true);
        QCOMPARE(role(here, LibraryItemListModel::OnDeviceRole).toBool(), true);
        QCOMPARE(role(away, LibraryItemListModel::InCloudRole).toBool(), true);
        QCOMPARE(role(away, LibraryItemListModel::OnDeviceRole).toBool(), false);
        QCOMPARE(role(local, LibraryItemListModel::InCloudRole).toBool(), false);

        // Reading rows asks nothing; a change of the engine asks once per item and reports only
        // the rows whose answer changed.
        asked = 0;
        for (int i = 0; i < 10; ++i)
            role(here, LibraryItemListModel::InCloudRole);
        QCOMPARE(asked, 0);
        inCloud = {here.id(), away.id(), local.id()};
        // Created right before the refresh, so the count below holds this refresh's signals and no
        // earlier ones.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        state.refreshCloudStatus();
        QCOMPARE(asked, 3);
        QCOMPARE(changed.size(), 1);
        // Two of the three answers were true before and stay true; the one for "local" turns from
        // false to true, so its row is the one reported.
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), model->rowOf(local.id()));
        QCOMPARE(role(local, LibraryItemListModel::InCloudRole).toBool(), true);

        // The file arrives through the sync: the row says it is here now.
        awaitTask(library->saveSyncedFile(away, "bytes"));
        // No refresh is called here: the change reaches the row through the store itself.
        QCOMPARE(role(away, LibraryItemListModel::OnDeviceRole).toBool(), true);
        // A file moved away behind the store's back shows at the next refresh.
        role(here, LibraryItemListModel::OnDeviceRole);
        QFile::remove(library->fileOf(here));
        // The row was read just before the file was removed, so an answer kept from that read has
        // to be dropped by this refresh.
        state.refreshCloudStatus();
        QCOMPARE(role(here, LibraryItemListModel::OnDeviceRole).toBool(), false);
    }

    // An action on a file that is only in the cloud waits for the download and shows it as
    // running, on the card and in the screen's line, until it ends; a failed download says why.
    void downloadShowsProgress_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("arrives") << QString();
        QTest::newRow("fails") << QStringLiteral("Not enough disk space to save the file");
    }
    // Starts a copy and then a share on files that are missing, both waiting on one gate, and
    // follows the progress line from the first file's name to a count and back to nothing.
    void downloadShowsProgress()
    {
        QFETCH(QString, failure);
        openLibrary(LibraryKind::doc);
        QPromise<void> gate;
        // Started but not finished, so the futures taken from it stay pending. A single finish()
        // later releases both downloads.
        gate.start();
        LibraryScreenState::Deps deps;
        deps.kind = library->kind();
        deps.library = library.get();
        deps.toasts = toasts;
        // The path is known only once the item exists, which needs the state, which needs this
        // callback. The callback therefore reads the variable by reference when a download starts,
        // and it is filled in before that.
        QString file;
        deps.downloadMissing = [&]() { return heldDownload(gate.future(), file, failure); };
        LibraryScreenState state(deps);
        QVERIFY(QTest::qWaitFor([&] { return !state.selectedGroupId().isEmpty(); }));
        const LibraryItem item = addItem(state.selectedGroupId(), QStringLiteral("Plan.pdf"));
        file = library->fileOf(item);
        // With the file gone, the action has to wait for downloadMissing before it can do its
        // work.
        QFile::remove(file);
        QSignalSpy downloading(&state, &LibraryScreenState::downloadingChanged);

        FileActionRunner *runner = state.runner(item.id());
        QVERIFY(runner);
        // Runs up to the closed gate before returning, so the state already reports a download on
        // the next line.
        QCoro::Task<> copying = runner->copyAsync();
        QVERIFY(state.downloading());
        QCOMPARE(state.downloadText(), QStringLiteral("Downloading \"Plan.pdf\"…"));
        QCOMPARE(toasts->lastText(), QStringLiteral("Downloading the file…"));
        const QModelIndex row = state.items()->index(state.items()->rowOf(item.id()));
        QCOMPARE(row.data(LibraryItemListModel::DownloadingRole).toBool(), true);

        // A second item waiting at the same time: the line counts them.
        const LibraryItem other = addItem(state.selectedGroupId(), QStringLiteral("Notes.txt"));
        QFile::remove(library->fileOf(other));
        QCoro::Task<> sharing = state.runner(other.id())->shareAsync();
        // With one download the line names the file; from two on it gives a count.
        QCOMPARE(state.downloadText(), QStringLiteral("Downloading 2 files…"));

        gate.finish();
        awaitTask(std::move(copying));
        awaitTask(std::move(sharing));
        QVERIFY(!state.downloading());
        QCOMPARE(state.downloadText(), QString());
        QCOMPARE(row.data(LibraryItemListModel::DownloadingRole).toBool(), false);
        // One signal for each change of the running downloads: 0 to 1, 1 to 2, 2 to 1 and 1 to 0.
        QCOMPARE(downloading.size(), 4);
        if (failure.isEmpty())
            QVERIFY(QFile::exists(file));
        else
            QVERIFY(toasts->shown.contains(qMakePair(failure, LibraryScreenState::kToastMs)));
    }

    // The screen gone while a dialog is open: the flow ends quietly.
    void screenGoneMidDialog()
    {
        openLibrary(LibraryKind::doc);
        auto state = makeState();
        const LibraryItem item = addItem(state->selectedGroupId(), QStringLiteral("a.txt"));
        // The confirmation stays open while the state is destroyed, so the flow resumes with its
        // screen gone.
        auto held = dialogs->hold();
        auto task = state->deleteItemAsync(item);
        state.reset();
        // The answer is yes on purpose: the item must survive because the flow notices that its
        // state is gone, not because the user declined.
        held->resolve(true);
        awaitTask(std::move(task));
        QVERIFY(library->item(item.id()));
    }
};

// Creates the application object and runs the private slots. The generated file included after it
// is needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestLibraryScreen)
#include "tst_library_screen.moc"
