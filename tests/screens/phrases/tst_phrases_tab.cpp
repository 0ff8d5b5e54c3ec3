#include "data/last_group_store.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "embedder/services/share_sheet.h"
#include "l10n/lang.h"
#include "screens/phrases/phrases_tab.h"
#include "support/await.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {
// Shared by a test and the copy function: the test sets hold or fail before or during a copy, and
// reads calls afterwards.
struct CopyLog {
    QList<QPair<QStringList, std::optional<QString>>> calls;
    std::shared_ptr<DialogAnswer> hold;  // keeps the host's answer open
    bool fail = false;
};

// A coroutine, so paths and text are taken by value: they then live in its frame while it is
// suspended. The log is only pointed to and must outlive the call. The call is logged before the
// wait, so a held copy is already counted.
QCoro::Task<> fakeCopy(CopyLog *log, QStringList paths, std::optional<QString> text)
{
    log->calls << qMakePair(paths, text);
    if (log->hold)
        co_await awaitAnswer(log->hold);
    // Read after the wait and thrown into the caller's co_await, as a failing host call would be.
    if (log->fail)
        throw std::runtime_error("channel failed");
}

class FakeShareSheet final : public ShareSheet {
public:
    QList<ShareRequest> requests;
    // Noted during the call, because a staged file may be removed again before the test can look.
    QStringList filesPresentAtShare;
    ShareResultStatus outcome = ShareResultStatus::success;
    QCoro::Task<ShareResultStatus> share(ShareRequest request) override
    {
        requests << request;
        for (const auto &f : request.files)
            if (QFile::exists(f))
                filesPresentAtShare << f;
        co_return outcome;
    }
};
}  // namespace

class TestPhrasesTab : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<PhraseStore> store;
    ScriptedDialogs *dialogs = nullptr;
    RecordingToasts *toasts = nullptr;
    FakeShareSheet *sheet = nullptr;
    CopyLog *copies = nullptr;
    bool synced = false;

    std::unique_ptr<PhrasesTabState> makeState()
    {
        PhrasesTabState::Deps deps;
        deps.store = store.get();
        deps.dialogs = dialogs;
        deps.toasts = toasts;
        deps.shareSheet = sheet;
        deps.lastGroupStorage = createLastGroupStorage();
        // The local copy lets the lambda capture the log pointer itself instead of the test
        // object.
        CopyLog *log = copies;
        deps.copyToClipboard = [log](QStringList paths, std::optional<QString> text) {
            return fakeCopy(log, std::move(paths), std::move(text));
        };
        // The address is captured, not the value, so a test can change synced after the state is
        // built; batchDeletion does.
        bool *flag = &synced;
        deps.synced = [flag]() { return *flag; };
        auto state = std::make_unique<PhrasesTabState>(deps);
        // Without this round of events the restored group could change the selection in the middle
        // of a test.
        QCoreApplication::processEvents();  // the last group is restored
        return state;
    }

    // Writes a real JPEG at the path the store looks the name up at, creating the folder if
    // needed. The store is not told; a phrase refers to the picture by name.
    QString picture(const QString &name)
    {
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString path = store->imageFile(name);
        QDir().mkpath(QFileInfo(path).path());
        image.save(path, "JPEG");
        return path;
    }

    PhraseGroup addGroup(const QString &name, std::optional<QString> parent = std::nullopt)
    {
        return awaitTask(store->addGroup(name, parent));
    }
    // Images come before attachments here, the reverse of store->addPhrase, so that tests with
    // pictures only can leave the last argument out.
    Phrase addPhrase(const QString &groupId, const QString &text, QStringList images = {},
                     QList<PhraseAttachment> attachments = {})
    {
        return awaitTask(store->addPhrase(groupId, text, attachments, images));
    }

private Q_SLOTS:
    // The expected messages and dialog texts are the English ones, so the language is set before
    // any test runs.
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    // The fields live as long as the test object, across all tests, so each one is set anew here,
    // synced included.
    void init()
    {
        env = std::make_unique<TestEnv>();
        store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        dialogs = new ScriptedDialogs;
        toasts = new RecordingToasts;
        sheet = new FakeShareSheet;
        copies = new CopyLog;
        synced = false;
    }
    void cleanup()
    {
        QCoreApplication::processEvents();
        store.reset();
        delete dialogs;
        delete toasts;
        delete sheet;
        delete copies;
        env.reset();
    }

    void copiesTextAndPicturesInOrder()
    {
        const auto g = addGroup("Work");
        picture("p1.jpg");
        picture("p2.jpg");
        // The pictures are listed in the opposite order to their creation and their names, so only
        // the phrase's own order gives p2 before p1. The line break in the text has to survive
        // too.
        const auto p = addPhrase(g.id(), "Hello\nthere", {"p2.jpg", "p1.jpg"});
        auto state = makeState();
        awaitTask(state->copyPhraseAsync(p));
        QCOMPARE(copies->calls.size(), 1);
        QCOMPARE(copies->calls[0].first, QStringList({store->imageFile("p2.jpg"), store->imageFile("p1.jpg")}));
        QCOMPARE(copies->calls[0].second.value_or("<none>"), QStringLiteral("Hello\nthere"));
        QCOMPARE(toasts->shown.last(), qMakePair(QStringLiteral("Copied"), 800));

        // A single picture: no text, its own message.
        awaitTask(state->copyImageAsync("p1.jpg"));
        QCOMPARE(copies->calls[1].first, QStringList({store->imageFile("p1.jpg")}));
        // Text that is absent, not an empty string: the copy function can tell the two apart.
        QVERIFY(!copies->calls[1].second.has_value());
        QCOMPARE(toasts->lastText(), QStringLiteral("Image copied"));
    }

    void blankPhraseDoesNothingAndFailureSaysSo()
    {
        const auto g = addGroup("Work");
        // Spaces and a line break only, which counts as nothing to copy: no call is made and no
        // toast shown.
        const auto blank = addPhrase(g.id(), "  \n ");
        const auto text = addPhrase(g.id(), "text");
        auto state = makeState();
        awaitTask(state->copyPhraseAsync(blank));
        QVERIFY(copies->calls.isEmpty());
        QVERIFY(toasts->shown.isEmpty());

        // The exception from fakeCopy must end inside copyPhraseAsync as a toast, and copying()
        // must drop back to false, or every later tap would be ignored as a second one.
        copies->fail = true;
        awaitTask(state->copyPhraseAsync(text));
        QCOMPARE(toasts->lastText(), QStringLiteral("Could not copy. Please try again."));
        QVERIFY(!state->copying());
    }

    void secondTapWhileCopyingIsDropped()
    {
        const auto g = addGroup("Work");
        picture("p1.jpg");
        const auto p = addPhrase(g.id(), "text", {"p1.jpg"});
        auto state = makeState();
        // Set before the first tap, so that copy is logged and then stays open.
        copies->hold = std::make_shared<DialogAnswer>();
        state->copyPhrase(p.id());
        QVERIFY(state->copying());
        state->copyPhrase(p.id());
        // One flag guards both kinds of copy: a picture tapped while a phrase is being copied is
        // dropped as well.
        state->copyImage("p1.jpg");
        QCOMPARE(copies->calls.size(), 1);
        // The value is ignored; resolving only lets fakeCopy go on. A single toast then shows that
        // the dropped taps were not queued.
        copies->hold->resolve(QVariant());
        QTRY_VERIFY(!state->copying());
        QCOMPARE(toasts->shown.size(), 1);
    }

    void attachmentsGoToTheShareSheetUnderTheirTitles()
    {
        const auto g = addGroup("Work");
        picture("p1.jpg");
        // The attachment lies in the store under its stored name, while the title, Plan.pdf, is
        // what the receiver should see.
        const QString att = store->imageFile("att_1_0.pdf");
        QFile f(att);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("pdf");
        f.close();
        const auto p =
            addPhrase(g.id(), "", {"p1.jpg"}, {PhraseAttachment("att_1_0.pdf", AttachmentKind::file, "Plan.pdf", 3)});
        auto state = makeState();
        awaitTask(state->copyPhraseAsync(p));
        // A phrase with an attachment goes to the share sheet as a whole, its picture included,
        // and the clipboard is left alone.
        QVERIFY(copies->calls.isEmpty());
        QCOMPARE(sheet->requests.size(), 1);
        const auto &request = sheet->requests[0];
        QVERIFY(request.text.isEmpty());
        QCOMPARE(request.files.size(), 2);
        QCOMPARE(request.files[0], store->imageFile("p1.jpg"));
        // The picture is shared from its own path, but the attachment as a copy named after its
        // title; the stored att_1_0.pdf has to remain, as checked below.
        QCOMPARE(QFileInfo(request.files[1]).fileName(), QStringLiteral("Plan.pdf"));
        QCOMPARE(sheet->filesPresentAtShare.size(), 2);
        // Handed out (copied, attached, opened): the copy is read after the sheet has closed, so
        // it stays until a later share clears stages older than a day.
        QVERIFY(QFile::exists(request.files[1]));
        QVERIFY(QFile::exists(att));
        QVERIFY(toasts->shown.isEmpty());

        // A share the user dismissed handed nothing out: its stage goes at once.
        sheet->outcome = ShareResultStatus::dismissed;
        awaitTask(state->copyPhraseAsync(p));
        QCOMPARE(sheet->requests.size(), 2);
        QVERIFY(!QFile::exists(sheet->requests[1].files[1]));
        QVERIFY(QFile::exists(request.files[1]));
    }

    // Thumbnails get their paths only through the store's checked lookup.
    void picturePathsStayInsideThePictureFolder()
    {
        picture("ok.jpg");
        const QString folder = QFileInfo(store->imageFile("ok.jpg")).path();
        // link.jpg and sub.jpg have ordinary names inside the folder, so looking at the name alone
        // would accept them. They are refused for what they are: a link leading out of the folder,
        // and a directory.
        QVERIFY(QFile::link(env->root() + "/outside.jpg", folder + "/link.jpg"));
        QVERIFY(QDir().mkpath(folder + "/sub.jpg"));
        const QStringList refused{"../outside.jpg", "../../x.png", "/etc/passwd", "link.jpg", "sub.jpg", ""};
        const auto g = addGroup("Work");
        addPhrase(g.id(), "pictures", QStringList{"ok.jpg", "not-yet.jpg"} + refused);
        auto state = makeState();
        const QStringList paths = state->phrases()->index(0).data(PhraseListModel::ImagePathsRole).toStringList();
        // A refused name gives an empty path in its own place instead of being left out, so paths
        // still line up with the phrase's pictures: 2 + 6 = 8 entries.
        QCOMPARE(paths.size(), 2 + refused.size());
        QCOMPARE(paths[0], folder + "/ok.jpg");
        QCOMPARE(paths[1], folder + "/not-yet.jpg");  // missing: the broken tile
        for (qsizetype i = 0; i < refused.size(); ++i)
            QVERIFY2(paths[2 + i].isEmpty(), qPrintable(refused[i]));
    }

    void listStatesSearchAndCount()
    {
        using LS = PhrasesTabState::ListState;
        auto state = makeState();
        QCOMPARE(state->listState(), LS::EmptyLibrary);
        state->setQuery("x");
        // With no groups, a search reports NoGroup and not NoMatch.
        QCOMPARE(state->listState(), LS::NoGroup);
        state->setQuery("");

        const auto a = addGroup("A");
        const auto b = addGroup("B");
        const auto sub = addGroup("Sub", b.id());
        addPhrase(a.id(), "alpha one");
        addPhrase(sub.id(), "Alpha deep");
        // A new state, to see what is selected and listed at the start on a filled store.
        state = makeState();
        QCOMPARE(state->selectedGroupId(), a.id());
        QCOMPARE(state->listState(), LS::Reorder);
        // Counts the whole library, not the selected group: A and Sub hold one phrase each.
        QCOMPARE(state->countText(), QStringLiteral("2 phrases"));

        // One change of what is listed is announced once, with its own signal.
        QSignalSpy listState(state.get(), &PhrasesTabState::listStateChanged);
        QSignalSpy searching(state.get(), &PhrasesTabState::searchingChanged);
        QSignalSpy count(state.get(), &PhrasesTabState::countTextChanged);
        // Spaces around the query and letter case are ignored, so both phrases match. The total
        // stays at 2, which is why countTextChanged must not fire.
        state->setQuery("  ALPHA ");
        QCOMPARE(state->listState(), LS::Plain);
        QCOMPARE(listState.count(), 1);
        QCOMPARE(searching.count(), 1);
        QCOMPARE(count.count(), 0);
        const PhraseListModel *rows = state->phrases();
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(rows->index(0).data(PhraseListModel::GroupLabelRole).toString(), QStringLiteral("B / Sub"));
        for (const auto &g : state->groups()->rows())
            QVERIFY(!g.selected);  // no row highlighted while searching
        state->setQuery("zzz");
        QCOMPARE(state->listState(), LS::NoMatch);
        QCOMPARE(state->countText(), QStringLiteral("2 phrases"));
        state->setQuery("");
        state->tapGroup(b.id());
        // B has no phrase of its own. The one in its sub-group Sub is not listed under B, so the
        // group counts as empty.
        QCOMPARE(state->listState(), LS::EmptyGroup);

        // Line breaks, with blank lines and the spaces around them, become one space; a tab inside
        // a line is kept.
        QCOMPARE(PhraseListModel::flattened("a\n\n  b \n c\td"), QStringLiteral("a b c\td"));
        // The limit itself is not narrow: 259 is, 260 is not.
        QVERIFY(PhrasesTabState::isNarrow(259));
        QVERIFY(!PhrasesTabState::isNarrow(260));
    }

    // The lines drawn ahead are what the group line of a result shows, for every group, up to
    // the limit in characters.
    void groupLinesAreWhatResultsShow()
    {
        const auto a = addGroup("A");
        const auto b = addGroup("B");
        // The name mixes left-to-right and right-to-left letters with a character that takes two
        // QChars; it has to come out of both groupLines() and the result rows unchanged.
        const auto sub = addGroup(QStringLiteral("Sub \u0627\u0644\u0639\u0631\u0628\u064a\u0629 \U0001F4E6"), b.id());
        addPhrase(a.id(), "alpha one");
        addPhrase(sub.id(), "Alpha deep");
        auto state = makeState();
        const QStringList lines = state->groupLines();
        QCOMPARE(lines, QStringList({"A", "B", "B / " + sub.name()}));
        state->setQuery("alpha");
        const PhraseListModel *rows = state->phrases();
        QCOMPARE(rows->rowCount(), 2);
        for (int row = 0; row < rows->rowCount(); ++row)
            QVERIFY(lines.contains(rows->index(row).data(PhraseListModel::GroupLabelRole).toString()));

        // The three lines so far hold 1 + 1 + 18 = 20 QChars, so a name of kGroupLinesChars - 10
        // goes 10 over the limit. The short C behind it is left out too: the list ends at the
        // first line that does not fit instead of skipping it.
        addGroup(QString(PhrasesTabState::kGroupLinesChars - 10, QLatin1Char('x')));
        addGroup("C");
        QCOMPARE(state->groupLines(), lines);
    }

    void groupTreeExpansionAndLastGroup()
    {
        const auto top = addGroup("Top");
        const auto mid = addGroup("Mid", top.id());
        const auto deep = addGroup("Deep", mid.id());
        const auto other = addGroup("Other");
        {
            // Written before makeState(), since the state reads the last group as it starts. The
            // line break after the id must not become part of it.
            QFile f(env->appDataDir() + "/last_group.txt");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(deep.id().toUtf8() + "\n");
        }
        auto state = makeState();
        QTRY_COMPARE(state->selectedGroupId(), deep.id());
        // Restoring Deep also opens Top and Mid, or the selected row would be hidden.
        QCOMPARE(state->visibleGroupIds(), QStringList({top.id(), mid.id(), deep.id(), other.id()}));

        state->tapGroup(top.id());  // open parent: closes its whole subtree
        QCOMPARE(state->selectedGroupId(), top.id());
        QCOMPARE(state->visibleGroupIds(), QStringList({top.id(), other.id()}));
        state->tapGroup(top.id());  // opens only that level
        // Mid was closed together with Top, so it comes back closed and Deep stays hidden.
        QCOMPARE(state->visibleGroupIds(), QStringList({top.id(), mid.id(), other.id()}));

        // An id that names no group is ignored and the selection stays.
        state->chooseMenuEntry("no-such-id");
        QCOMPARE(state->selectedGroupId(), top.id());
        // Read through a separate LastGroupStore, so this checks what was saved, not what the
        // state remembers. The save may finish after the tap returns, hence the retry.
        QTRY_COMPARE(awaitTask(LastGroupStore(createLastGroupStorage()).load()).value_or(QString()), top.id());

        // Deleting the selected group selects the first remaining one.
        awaitTask(store->deleteGroup(top.id()));
        QCOMPARE(state->selectedGroupId(), other.id());
    }

    void groupNamesThroughTheDialog()
    {
        const auto a = addGroup("A");
        auto state = makeState();
        // Scripted before the call: awaitTask returns only when the whole flow has ended, so there
        // is no later moment to answer. The name is trimmed before it is stored.
        dialogs->answer(QStringLiteral("  New one  "));
        awaitTask(state->addGroupAsync());
        QCOMPARE(dialogs->last().kind, QStringLiteral("prompt"));
        QCOMPARE(dialogs->last().spec.value("maxLength").toInt(), 10);
        QCOMPARE(store->groups().last().name(), QStringLiteral("New one"));
        QCOMPARE(state->selectedGroupId(), store->groups().last().id());

        dialogs->answerNone();
        awaitTask(state->addGroupAsync());
        // Closing the prompt without an answer adds nothing: still A and New one.
        QCOMPARE(store->groups().size(), 2);

        dialogs->answer(QStringLiteral("Child"));
        awaitTask(state->addSubGroupAsync(a));
        QCOMPARE(dialogs->last().spec.value("title").toString(), QStringLiteral("New group under \"A\""));
        // Index 1 because a sub-group is listed right after its parent, ahead of New one.
        QCOMPARE(store->groups()[1].parentId().value_or(QString()), a.id());

        // Renaming a group that vanished while the dialog was open changes nothing.
        const auto held = dialogs->hold();
        const auto child = store->groups()[1];
        bool done = false;
        // Everything is passed as a parameter and nothing captured: the lambda object is gone at
        // the end of this statement, while parameters stay in the coroutine's frame until it
        // finishes.
        auto task = [](PhrasesTabState *s, PhraseGroup g, bool *d) -> QCoro::Task<> {
            co_await s->renameGroupAsync(g);
            *d = true;
        }(state.get(), child, &done);
        QCOMPARE(dialogs->last().spec.value("initial").toString(), QStringLiteral("Child"));
        awaitTask(store->deleteGroup(child.id()));
        held->resolve(QStringLiteral("Renamed"));
        // done is set only after the rename flow has returned, so the names are checked once it
        // can no longer change them.
        QTRY_VERIFY(done);
        for (const auto &g : store->groups())
            QVERIFY(g.name() != QStringLiteral("Renamed"));
    }

    void deletingGroups()
    {
        const auto top = addGroup("Top");
        const auto s1 = addGroup("S1", top.id());
        addGroup("S2", top.id());
        picture("p1.jpg");
        addPhrase(s1.id(), "in s1", {"p1.jpg"});
        auto state = makeState();

        // Three groups exist, but Top is the only one at the top level, so it is refused before
        // any dialog opens.
        awaitTask(state->deleteGroupAsync(top));
        QCOMPARE(toasts->lastText(), QStringLiteral("Keep at least one group"));
        QVERIFY(dialogs->calls().isEmpty());

        dialogs->answer(false);
        awaitTask(state->deleteGroupAsync(s1));
        QCOMPARE(dialogs->last().spec.value("title").toString(), QStringLiteral("Delete group \"S1\"?"));
        QCOMPARE(dialogs->last().spec.value("text").toString(),
                 QStringLiteral("All phrases in this group will be deleted too."));
        QCOMPARE(store->groups().size(), 3);

        dialogs->answer(true);
        awaitTask(state->deleteGroupAsync(s1));
        QCOMPARE(store->groups().size(), 2);
        QVERIFY(store->phrases().isEmpty());
        // The picture file goes with the phrase that used it, but possibly after the delete call
        // has returned, hence the retry.
        QTRY_VERIFY(!QFile::exists(store->imageFile("p1.jpg")));
    }

    void movingAPhrase()
    {
        const auto a = addGroup("A");
        const auto p = addPhrase(a.id(), "x");
        auto state = makeState();
        // With no other group the dialog still opens, with no options and a text saying why.
        state->movePhrase(p.id());
        QTRY_COMPARE(dialogs->calls().size(), 1);
        QVERIFY(dialogs->last().spec.value("options").toList().isEmpty());
        QCOMPARE(dialogs->last().spec.value("emptyText").toString(),
                 QStringLiteral("There are no other groups. Create a group first."));

        const auto b = addGroup("B");
        addPhrase(b.id(), "already there");
        dialogs->answer(b.id());
        state->movePhrase(p.id());
        QTRY_COMPARE(toasts->lastText(), QStringLiteral("Moved"));
        // B already holds a phrase, so last() shows that a moved phrase goes to the end of its new
        // group.
        QCOMPARE(store->phrasesIn(b.id()).last().id(), p.id());
    }

    void batchDeletion()
    {
        const auto a = addGroup("A");
        const auto b = addGroup("B");
        const auto p1 = addPhrase(a.id(), "one");
        const auto p2 = addPhrase(a.id(), "two");
        const auto p3 = addPhrase(a.id(), "three");
        auto state = makeState();
        state->startBatch();
        QVERIFY(state->batchMode());
        // In batch mode a tap ticks the phrase, just as toggleSelected() does, so the two calls
        // make two ticks.
        state->tapPhrase(p1.id());
        state->toggleSelected(p2.id());
        QCOMPARE(state->selection()->selectedCount(), 2);

        // Cancelled: nothing changes, batch mode stays.
        dialogs->answer(false);
        awaitTask(state->deleteSelectedAsync());
        QCOMPARE(dialogs->last().spec.value("title").toString(), QStringLiteral("Delete 2 selected item(s)?"));
        QCOMPARE(dialogs->last().spec.value("text").toString(), QStringLiteral("This cannot be undone."));
        QCOMPARE(store->phrases().size(), 3);
        QVERIFY(state->batchMode());

        // Held open: a second press is dropped; a ticked phrase moves away meanwhile and is kept.
        synced = true;
        const auto held = dialogs->hold();
        state->deleteSelected();
        QVERIFY(state->deleting());
        state->deleteSelected();
        // One dialog from the cancelled try and one held open now; the second press opened none.
        QCOMPARE(dialogs->calls().size(), 2);
        QCOMPARE(dialogs->last().spec.value("text").toString(),
                 QStringLiteral("These items will also be deleted from the cloud. This cannot be undone."));
        // p2 was ticked but leaves group A before the answer, so what to delete has to be checked
        // again after it. Only p1 goes: p2 has moved, and p3 was never ticked.
        PhraseChanges move;
        move.groupId = b.id();
        awaitTask(store->updatePhrase(p2.id(), move));
        held->resolve(true);
        QTRY_VERIFY(!state->deleting());
        QVERIFY(!store->phraseById(p1.id()));
        QVERIFY(store->phraseById(p2.id()));
        QVERIFY(store->phraseById(p3.id()));
        QVERIFY(!state->batchMode());
    }

    void tabGoneDuringDialogStopsQuietly()
    {
        const auto a = addGroup("A");
        const auto p1 = addPhrase(a.id(), "one");
        auto state = makeState();
        state->startBatch();
        state->toggleSelected(p1.id());
        const auto held = dialogs->hold();
        state->deleteSelected();
        // Destroys the state while its flow still waits for the dialog. When the answer comes, the
        // flow resumes and must stop without using the state.
        state.reset();
        held->resolve(true);
        // Gives the resumed flow its chance to run; checking at once would pass even if it went on
        // to delete.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(store->phraseById(p1.id()));  // not confirmed while shown: nothing deleted

        // The same for a group flow: a name given after the tab went renames nothing.
        auto again = makeState();
        const auto naming = dialogs->hold();
        again->renameGroup(a.id());
        QCOMPARE(dialogs->last().kind, QStringLiteral("prompt"));
        again.reset();
        naming->resolve(QStringLiteral("Renamed"));
        drainPostedEvents();
        QCOMPARE(store->groupById(a.id())->name(), QStringLiteral("A"));
    }
};

// Unlike the two list model tests, which use QTEST_GUILESS_MAIN, this one does not ask for a run
// without a GUI application.
QTEST_MAIN(TestPhrasesTab)
#include "tst_phrases_tab.moc"
