// The floating panel's state and its actions: the group column, search, empty texts, the keys,
// and copying, sharing, saving, using and deleting, through the fake native side and clipboard.
#include "data/library_store.h"
#include "overlay/overlay_file_actions.h"
#include "overlay_harness.h"
#include "platform/desktop_clipboard.h"
#include "platform/local_clipboard.h"
#include "screens/clipboard/clipboard_screen.h"
#include "screens/library/library_item_model.h"
#include "screens/phrases/group_list_model.h"
#include "screens/phrases/phrase_list_model.h"

#include <QtTest>

namespace {
// Gives the rows as the column shows them, so the sub-groups of a closed group are missing from
// the list.
QStringList groupIds(const GroupListModel *groups)
{
    QStringList ids;
    for (const GroupListModel::Row &r : groups->rows())
        ids << r.id;
    return ids;
}

// Empty when no row is selected, as during a search.
QString selectedGroup(const GroupListModel *groups)
{
    for (const GroupListModel::Row &r : groups->rows())
        if (r.selected)
            return r.id;
    return {};
}

QStringList listed(const PhraseListModel *phrases)
{
    QStringList out;
    for (const Phrase &p : phrases->phrases())
        out << p.content();
    return out;
}

// Answers "prepareFiles" with the files as given, and the other commands from a table.
void preparesAsGiven(FakeClipboardCommands &clipboard, QHash<QString, Value> replies = {})
{
    // The table is captured by value because the answer function is stored in the clipboard and
    // outlives this call.
    clipboard.answer = [replies](const QString &name, const Value &arguments) {
        // Handing the list back unchanged stands for a native side that found all the files.
        if (name == "prepareFiles")
            return arguments["files"];
        // A command missing from the table gets an empty Value, the same as a native side that
        // answers nothing.
        return replies.value(name);
    };
}

}  // namespace

class TstOverlayPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Lang::setCurrent(AppLang::en); }
    void groupTreeOpensTheSelectionsAncestors();
    void tappingGroupsOpensAndCloses();
    void searchListsEveryGroupWithPaths();
    void emptyStates();
    void modeSwitchClearsTheSearch();
    void addTargets_data();
    void addTargets();
    void blankPhraseWithoutFilesDoesNothing();
    void copyPreparesPicturesThenAttachments();
    void aSecondTapWhileBusyIsIgnored();
    void desktopClipboardMakesFilesUnavailable();
    void shares();
    void saveOutcomes_data();
    void saveOutcomes();
    void libraryFileNotices_data();
    void libraryFileNotices();
    void saveLinkWaitsForTheTarget();
    void clipboardTextIsSentAndCollapses();
    void deleteKeepsTheFilesAndTheGroup();
};

void TstOverlayPanel::groupTreeOpensTheSelectionsAncestors()
{
    OverlayHarness w;
    const auto s = OverlayHarness::seed();
    OverlaySettings settings;
    // Saved before the start, so the window comes up with a group selected that lies two levels
    // down.
    settings.groupId = s.c;
    awaitTask(settings.save());
    QVERIFY(w.start());
    QCOMPARE(groupIds(w.home->groups()), (QStringList{s.a, s.b, s.c, s.d}));
    QCOMPARE(selectedGroup(w.home->groups()), s.c);
    // The groups above the selection are opened so that it can be seen; the selection itself is
    // not in the set.
    QCOMPARE(w.home->expandedGroupIds(), (QSet<QString>{s.a, s.b}));
    QCOMPARE(listed(w.home->phrases()), QStringList{"hello\n\n  world"});
    // The list shows the phrase on one line, with each run of blanks and line breaks as one space.
    // The content itself keeps them.
    QCOMPARE(w.home->phrases()->index(0).data(PhraseListModel::FlatRole).toString(), QStringLiteral("hello world"));
    QCOMPARE(w.home->content(), OverlayHomeState::Content::Phrases);
    // Depth follows the tree, and only a group with sub-groups has an open marker.
    QCOMPARE(w.home->groups()->rows()[2].depth, 3);
    // No value means no marker at all, which is different from false for a closed group.
    QVERIFY(!w.home->groups()->rows()[2].expanded);
    QCOMPARE(w.home->groups()->rows()[0].expanded, std::optional<bool>(true));
}

void TstOverlayPanel::tappingGroupsOpensAndCloses()
{
    OverlayHarness w;
    const auto s = OverlayHarness::seed();
    QVERIFY(w.start());
    QCOMPARE(w.home->settings().groupId, std::optional<QString>(s.a));
    // With nothing stored the first group is selected but stays closed, unlike the ancestors of a
    // stored selection.
    QCOMPARE(groupIds(w.home->groups()), (QStringList{s.a, s.d}));
    w.home->tapGroup(s.a);  // selected and closed: opens
    // One tap on a group that is neither selected nor open does both.
    w.home->tapGroup(s.b);
    QCOMPARE(groupIds(w.home->groups()), (QStringList{s.a, s.b, s.c, s.d}));
    w.home->tapGroup(s.a);  // open: closes with everything below it
    QCOMPARE(groupIds(w.home->groups()), (QStringList{s.a, s.d}));
    w.home->tapGroup(s.a);  // opens alone
    // Closing A also forgot that B was open, so C stays hidden until B is tapped again.
    QCOMPARE(groupIds(w.home->groups()), (QStringList{s.a, s.b, s.d}));
    w.home->tapGroup(s.d);  // no sub-groups: only selected
    QCOMPARE(groupIds(w.home->groups()), (QStringList{s.a, s.b, s.d}));
    QCOMPARE(listed(w.home->phrases()), (QStringList{"first", "second"}));
    // The selection is saved in the background, so the file may lag behind the model.
    QTRY_VERIFY(w.readData("overlay_settings.json").contains(s.d.toUtf8()));
}

void TstOverlayPanel::searchListsEveryGroupWithPaths()
{
    OverlayHarness w;
    const auto s = OverlayHarness::seed();
    QVERIFY(w.start());
    // The letter is in "second" and in "hello world" but not in "first", and the two matches come
    // from different groups.
    w.home->setQuery("o");
    // In stored order (a new phrase goes to the front).
    QCOMPARE(listed(w.home->phrases()), (QStringList{"second", "hello\n\n  world"}));
    // Results are mixed from several groups, so each one carries the full path of its group.
    QCOMPARE(w.home->phrases()->index(1).data(PhraseListModel::GroupLabelRole).toString(), QStringLiteral("A / B / C"));
    // A search covers all groups, so none is marked while it lasts.
    QCOMPARE(selectedGroup(w.home->groups()), QString());
    w.home->setQuery("nothing like it");
    QCOMPARE(w.home->content(), OverlayHomeState::Content::Empty);
    QCOMPARE(w.home->emptyText(), QStringLiteral("No matching phrases"));
    Q_UNUSED(s);
}

void TstOverlayPanel::emptyStates()
{
    {
        OverlayHarness w;
        QVERIFY(w.start());
        // No file at all: an empty store, no groups.
        QCOMPARE(w.home->content(), OverlayHomeState::Content::ImportScripts);
        w.home->setMode(1);
        QCOMPARE(w.home->emptyText(), QStringLiteral("Add some in the app first"));
    }
    {
        OverlayHarness w;
        // Opens the same files the window will use and fills them before it starts.
        std::unique_ptr<PhraseStore> store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        const QString g1 = awaitTask(store->addGroup("G1")).id();
        const QString g2 = awaitTask(store->addGroup("G2")).id();
        awaitTask(store->addPhrase(g1, "only"));
        OverlayHarness::seedLibrary(LibraryKind::doc, {});
        QVERIFY(w.start());
        // G2 is empty but G1 has a phrase. Without that phrase the panel would show the way to the
        // script catalog, as in the last block.
        w.home->tapGroup(g2);
        QCOMPARE(w.home->emptyText(), QStringLiteral("No phrases in this group yet"));
        w.home->setMode(2);
        QCOMPARE(w.home->emptyText(), QStringLiteral("This group is empty"));
        // With a search text the message is about the search, even in a group that is empty
        // anyway.
        w.home->setQuery("x");
        QCOMPARE(w.home->emptyText(), QStringLiteral("No matches"));
    }
    {
        // Groups without any phrase: only the way to the script catalog.
        OverlayHarness w;
        std::unique_ptr<PhraseStore> store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        awaitTask(store->addGroup("G1"));
        QVERIFY(w.start());
        QCOMPARE(w.home->content(), OverlayHomeState::Content::ImportScripts);
        w.bridge.clear();
        w.home->importScripts();
        // The editor is opened with a fixed marker in place of a phrase id, and the panel
        // collapses to make room for it.
        QTRY_COMPARE(w.bridge.argumentsOf("openEditor"), QList<Value>{Value("__free_scripts__")});
        QVERIFY(!w.home->expanded());
    }
}

void TstOverlayPanel::modeSwitchClearsTheSearch()
{
    OverlayHarness w;
    OverlayHarness::seed();
    OverlayHarness::seedLibrary(LibraryKind::image, {"a.png", "b.png"});
    QVERIFY(w.start());
    w.home->setQuery("first");
    // Leaves only the calls made by the mode switch to be compared.
    w.bridge.clear();
    QSignalSpy focus(w.home.get(), &OverlayHomeState::releaseFocus);
    w.home->setMode(1);
    QCOMPARE(w.home->query(), QString());
    QCOMPARE(w.home->items()->rowCount(), 2);
    QCOMPARE(w.home->content(), OverlayHomeState::Content::Items);
    // The pictures can be searched as well, so the window keeps the flag that lets it take the
    // keyboard, and the focus is not given up.
    QCOMPARE(w.bridge.argumentsOf("updateFlag"),
             QList<Value>{Value(Value::Map{{Value("flag"), Value("focusPointer")}})});
    QCOMPARE(focus.size(), 0);
    w.home->setMode(3);
    // The clipboard mode goes back to the plain flag, and the search field is told to let go of
    // the focus.
    QCOMPARE(w.bridge.argumentsOf("updateFlag").last()["flag"], Value("defaultFlag"));
    QCOMPARE(focus.size(), 1);
    QVERIFY(w.home->clipboardHistory()->active());
    QVERIFY(w.home->clipboardHistory()->canSend());
}

void TstOverlayPanel::addTargets_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target");
    // "group" is a placeholder: the real id is known only once the store has made the group, so
    // the test puts it in when comparing. Phrases send the bare id, pictures and files put a
    // prefix in front, and the prefix stands alone when there is no group.
    QTest::newRow("phrases") << 0 << "group";
    QTest::newRow("images, no group") << 1 << "img:";
    QTest::newRow("files") << 2 << "doc:docs";
    QTest::newRow("clipboard: nothing") << 3 << "";
}

void TstOverlayPanel::addTargets()
{
    QFETCH(int, mode);
    QFETCH(QString, target);
    OverlayHarness w;
    std::unique_ptr<PhraseStore> store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
    const QString group = awaitTask(store->addGroup("G")).id();
    // Written by hand so that the group has a known id, which the data row can name.
    w.writeData("doc_library.json", R"({"groups":[{"id":"docs","name":"Docs"}],"items":[],"syncBoundarySet":true})");
    QVERIFY(w.start());
    w.home->setMode(mode);
    w.bridge.clear();
    w.home->add();
    // Gives an unwanted call time to arrive before the clipboard row checks that there was none.
    w.settle();
    if (target.isEmpty()) {
        QVERIFY(w.bridge.argumentsOf("openAdd").isEmpty());
        QVERIFY(w.home->expanded());
        return;
    }
    QTRY_COMPARE(w.bridge.argumentsOf("openAdd").size(), 1);
    QCOMPARE(w.bridge.argumentsOf("openAdd").first().toString(), target == "group" ? group : target);
    QVERIFY(!w.home->expanded());
}

void TstOverlayPanel::blankPhraseWithoutFilesDoesNothing()
{
    OverlayHarness w;
    std::unique_ptr<PhraseStore> store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
    const QString g = awaitTask(store->addGroup("G")).id();
    // Blanks and a line break count as no text.
    const Phrase blank = awaitTask(store->addPhrase(g, "  \n "));
    QVERIFY(w.start());
    w.bridge.clear();
    // There is nothing to copy, so the call ends before touching the clipboard or the native side.
    // The panel stays open without a notice, and busy is off again.
    awaitTask(w.home->copy(blank));
    QVERIFY(w.copies.isEmpty());
    QVERIFY(w.clipboard.commands.isEmpty());
    QVERIFY(w.bridge.calls.isEmpty());
    QVERIFY(w.home->expanded());
    QCOMPARE(w.home->notice(), QString());
    QVERIFY(!w.home->busy());
}

void TstOverlayPanel::copyPreparesPicturesThenAttachments()
{
    OverlayHarness w;
    std::unique_ptr<PhraseStore> store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
    const QString g = awaitTask(store->addGroup("G")).id();
    // The attachment is given before the pictures, but the copied list below has the pictures
    // first.
    const Phrase phrase = awaitTask(store->addPhrase(
        g, "with files", {PhraseAttachment("att_1.pdf", AttachmentKind::file, "Report.pdf")}, {"p1.jpg", "p2.jpg"}));
    QVERIFY(w.start());
    preparesAsGiven(w.clipboard);
    awaitTask(w.home->copy(phrase));
    const QString images = w.env.appDataDir() + "/images/";
    QCOMPARE(w.copies.size(), 1);
    QCOMPARE(w.copies[0].first, (QStringList{images + "p1.jpg", images + "p2.jpg", images + "att_1.pdf"}));
    // Text and files go out in one copy, so neither replaces the other on the clipboard.
    QCOMPARE(w.copies[0].second, std::optional<QString>("with files"));
    const Value sent = w.clipboard.argumentsOf("prepareFiles").first()["files"];
    // Index 2 is the attachment. It is stored as att_1.pdf, but the native side is given the name
    // the user knows.
    QCOMPARE(sent.toList()[2]["name"], Value("Report.pdf"));
    QVERIFY(!w.home->expanded());
    // The same list is kept: its save target would be asked once.
    QCOMPARE(w.home->phraseFiles(phrase), w.home->phraseFiles(phrase));
}

void TstOverlayPanel::aSecondTapWhileBusyIsIgnored()
{
    OverlayHarness w;
    std::unique_ptr<PhraseStore> store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
    const QString g = awaitTask(store->addGroup("G")).id();
    const Phrase phrase = awaitTask(store->addPhrase(g, "pic", {}, {"p1.jpg"}));
    QVERIFY(w.start());
    preparesAsGiven(w.clipboard);
    // Keeps the first copy waiting, so the panel stays busy while the next taps come.
    w.clipboard.held.insert("prepareFiles");
    w.home->copyPhrase(phrase.id());
    QTRY_VERIFY(w.home->busy());
    w.home->copyPhrase(phrase.id());
    // Busy holds for the whole panel: another picture is ignored just like the same phrase.
    w.home->copyImage("p1.jpg");
    w.settle();
    QCOMPARE(w.clipboard.argumentsOf("prepareFiles").size(), 1);
    w.clipboard.release("prepareFiles");
    QTRY_VERIFY(!w.home->busy());
    QCOMPARE(w.copies.size(), 1);
}

void TstOverlayPanel::desktopClipboardMakesFilesUnavailable()
{
    OverlayHarness w;
    std::unique_ptr<PhraseStore> store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
    const QString g = awaitTask(store->addGroup("G")).id();
    const Phrase phrase = awaitTask(store->addPhrase(g, "pic", {}, {"p1.jpg"}));
    // The real desktop clipboard takes the fake's place for both the commands and the history. It
    // prepares no files for the panel.
    DesktopClipboard history(nullptr, Clock::system(), TimerFactory::system());
    LocalClipboard desktop(&history, [](const QString &) {});
    OverlayHomeState::Deps deps = w.deps();
    deps.clipboard = &desktop;
    deps.history = &desktop;
    QVERIFY(w.start(std::move(deps)));
    awaitTask(w.home->copy(phrase));
    // The copy is given up as a whole: the text is not copied without its picture, and the panel
    // stays open with the notice.
    QCOMPARE(w.home->notice(), QStringLiteral("File unavailable. Open it in the app first"));
    QVERIFY(w.copies.isEmpty());
    QVERIFY(w.home->expanded());
    QVERIFY(!w.home->busy());
}

void TstOverlayPanel::shares()
{
    OverlayHarness w;
    std::unique_ptr<PhraseStore> store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
    const QString g = awaitTask(store->addGroup("G")).id();
    const Phrase text = awaitTask(store->addPhrase(g, "just text"));
    const Phrase pictured = awaitTask(store->addPhrase(g, "pictured", {}, {"p1.jpg"}));
    QVERIFY(w.start());
    preparesAsGiven(w.clipboard, {{"shareFiles", Value(true)}});
    awaitTask(w.home->sharePhraseAsync(text));
    // A phrase without files is shared with an empty list, not without the key.
    QCOMPARE(w.clipboard.argumentsOf("shareFiles").last(),
             Value(Value::Map{{Value("files"), Value(Value::List{})},
                              {Value("text"), Value("just text")},
                              {Value("title"), Value("Share")}}));
    QVERIFY(!w.home->expanded());

    // The first share collapsed the panel, so it has to be opened again to see that a refused one
    // leaves it open.
    awaitTask(w.home->expand());
    preparesAsGiven(w.clipboard, {{"shareFiles", Value(false)}});
    awaitTask(w.home->sharePhraseAsync(pictured));
    QCOMPARE(w.clipboard.argumentsOf("shareFiles").last()["files"].toList().size(), 1u);
    QCOMPARE(w.home->notice(), QStringLiteral("Cannot share this file"));
    QVERIFY(w.home->expanded());
}

void TstOverlayPanel::saveOutcomes_data()
{
    QTest::addColumn<Value>("reply");
    QTest::addColumn<QString>("notice");
    QTest::newRow("downloads") << Value("downloads") << "Saved to the Downloads folder";
    QTest::newRow("photos") << Value("photos") << "Saved to Photos";
    QTest::newRow("failed") << Value("failed") << "Could not save";
    // A reply that is no text is treated like "failed", so a silent native side is not reported as
    // a success.
    QTest::newRow("no text") << Value() << "Could not save";
}

void TstOverlayPanel::saveOutcomes()
{
    QFETCH(Value, reply);
    QFETCH(QString, notice);
    OverlayHarness w;
    const QList<LibraryItem> items = OverlayHarness::seedLibrary(LibraryKind::image, {"a.png"});
    QVERIFY(w.start());
    w.home->setMode(1);
    preparesAsGiven(w.clipboard, {{"saveFiles", reply}});
    w.home->saveItem(items.first().id());
    QTRY_COMPARE(w.home->notice(), notice);
    // Saving leaves the panel open, unlike copying and sharing, even when it succeeds.
    QVERIFY(w.home->expanded());
    QVERIFY(!w.home->busy());
}

void TstOverlayPanel::libraryFileNotices_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("superseded");
    QTest::addColumn<QString>("notice");
    // The hint depends on the file's ending: a TXT may be pasted as its text, so it gets a warning
    // of its own.
    QTest::newRow("txt") << "notes.txt" << false << "Copied. TXT may paste as text. For the file, use “Share”.";
    QTest::newRow("pdf") << "Report.pdf" << false << "Copied. If it won’t paste, use “Share”.";
    QTest::newRow("superseded") << "Report.pdf" << true << "";
}

void TstOverlayPanel::libraryFileNotices()
{
    QFETCH(QString, name);
    QFETCH(bool, superseded);
    QFETCH(QString, notice);
    OverlayHarness w;
    const QList<LibraryItem> items = OverlayHarness::seedLibrary(LibraryKind::doc, {name});
    QVERIFY(w.start());
    w.home->setMode(2);
    preparesAsGiven(w.clipboard);
    if (superseded)
        w.bridge.failing.insert("copyFile");  // a platform error, though not "clip_superseded"
    awaitTask(w.home->copyLibraryFile(items.first()));
    if (superseded) {
        QCOMPARE(w.home->notice(), QStringLiteral("File unavailable. Open it in the app first"));
        return;
    }
    // Files from the library are copied through the bridge under their own name, after being
    // prepared by the clipboard.
    QCOMPARE(w.bridge.argumentsOf("copyFile").first()["name"], Value(name));
    QCOMPARE(w.home->notice(), notice);
    QVERIFY(!w.home->expanded());
}

void TstOverlayPanel::saveLinkWaitsForTheTarget()
{
    OverlayHarness w;
    const QList<LibraryItem> items = OverlayHarness::seedLibrary(LibraryKind::image, {"a.png", "b.png"});
    QVERIFY(w.start());
    w.home->setMode(1);
    w.clipboard.answer = [](const QString &name, const Value &arguments) {
        if (name != "fileActionInfo")
            return Value();
        // The first list is answered; the second gets no text.
        return arguments["files"].toList()[0]["name"] == Value("a.png") ? Value("photos") : Value();
    };
    OverlayFileActions *a = w.home->itemFileActions(items[0].id());
    OverlayFileActions *b = w.home->itemFileActions(items[1].id());
    QVERIFY(a && b && a != b);
    // The same object is returned for the same item, so the answer it has stored is found again.
    QCOMPARE(w.home->itemFileActions(items[0].id()), a);
    QVERIFY(!a->saveTargetKnown());
    a->askSaveTarget();
    b->askSaveTarget();
    QTRY_VERIFY(a->saveTargetKnown());
    // The answer for the first item has come; this lets the second one's empty answer arrive too,
    // so it is not just late.
    w.settle();
    QVERIFY(!b->saveTargetKnown());
    a->askSaveTarget();
    // One request for each item: asking again when the target is known sends nothing.
    QCOMPARE(w.clipboard.argumentsOf("fileActionInfo").size(), 2);
}

void TstOverlayPanel::clipboardTextIsSentAndCollapses()
{
    OverlayHarness w;
    QVERIFY(w.start());
    // The text is sent by a clipboard command, not by a copy through the bridge, and the panel
    // then collapses.
    awaitTask(w.home->useClipboard("hi there"));
    QCOMPARE(w.clipboard.argumentsOf("send"), QList<Value>{Value(Value::Map{{Value("text"), Value("hi there")}})});
    QVERIFY(!w.home->expanded());
}

void TstOverlayPanel::deleteKeepsTheFilesAndTheGroup()
{
    OverlayHarness w;
    // Stays open during the whole test and plays the main window, which keeps its own copy of the
    // phrases in memory.
    std::unique_ptr<PhraseStore> main = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
    const QString g = awaitTask(main->addGroup("G")).id();
    const Phrase phrase = awaitTask(main->addPhrase(g, "doomed", {}, {"p1.jpg"}));
    // Keeps one phrase in the store after the deletion. With none left the panel would offer the
    // script catalog instead of the empty text checked below.
    awaitTask(main->addPhrase(awaitTask(main->addGroup("Other")).id(), "stays"));
    // Puts a real file on disk; otherwise there would be nothing to show that it was kept.
    awaitTask(main->saveImageFile("p1.jpg", "JPEG"));
    QVERIFY(w.start());
    w.home->togglePhrase(phrase.id());
    // Just marks the phrase as waiting for the user's answer; the deletion itself is the menu
    // action that follows.
    w.home->askDelete(phrase.id());
    QCOMPARE(w.home->confirmDeleteId(), phrase.id());
    awaitTask(w.home->onMenu("delete", phrase));
    QVERIFY(!w.readData("phrases.json").contains("doomed"));
    // The main window still holds the phrase and may write it back: its picture stays.
    QVERIFY(QFile::exists(w.env.appDataDir() + "/images/p1.jpg"));
    // The group stays selected although it is empty now; the panel does not jump to the group that
    // still has a phrase.
    QCOMPARE(w.home->settings().groupId, std::optional<QString>(g));
    QCOMPARE(w.home->emptyText(), QStringLiteral("No phrases in this group yet"));
    QVERIFY(w.home->expanded());
}

QTEST_MAIN(TstOverlayPanel)
#include "tst_overlay_panel.moc"
