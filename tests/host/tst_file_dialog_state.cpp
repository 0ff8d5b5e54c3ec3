// The file dialog used where no desktop portal runs: what it lists, choosing several files with
// Ctrl and Shift, typed paths, saving, and the folder it starts in.

#include "host/services/file_dialog_state.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

using Mode = FileDialogState::Mode;
// Clicks on rows: the row and the keyboard modifiers held.
using Clicks = QList<QPair<int, int>>;

// Missing parent folders are made first, so one path is enough to build a branch of the tree. A
// failed QVERIFY returns only from this helper, though the test is still marked as failed.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// The extensions are lower case, yet b.PNG is expected in the lists, so matching must ignore case.
const FileTypeGroup kPictures{QStringLiteral("Images"), {QStringLiteral("jpg"), QStringLiteral("png")}, {}, {}};

QStringList names(FileDialogEntries *entries)
{
    QStringList out;
    for (const auto &e : entries->entries())
        out << e.name;
    return out;
}

// Rows are walked from top to bottom, so the names come out in list order whatever the order of
// the clicks.
QStringList chosen(FileDialogEntries *entries)
{
    QStringList out;
    for (int row = 0; row < entries->rowCount(); ++row)
        if (entries->isSelected(row))
            out << entries->at(row).name;
    return out;
}

}  // namespace

// Qt Test calls init and cleanup around each test and each data row, so every run starts with a
// fresh folder tree and its own HOME.
class FileDialogStateTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    QString home;
    QByteArray savedHome;

    // Every dialog starts in the shots folder; a test varies only the mode, the filters and the
    // suggested name.
    std::unique_ptr<FileDialogState> dialog(Mode mode, QList<FileTypeGroup> filters = {}, QString name = {})
    {
        FileDialogState::Options o;
        o.mode = mode;
        o.filters = std::move(filters);
        o.startFolder = home + "/shots";
        o.suggestedName = std::move(name);
        return std::make_unique<FileDialogState>(std::move(o));
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        home = env->root() + "/home";
        // The old value is read before it is overwritten, so cleanup can put it back.
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.toUtf8());
        // Folders first, names without regard to case; hidden files are not shown.
        for (const char *name : {"shots/b.PNG", "shots/a.jpg", "shots/C.jpg", "shots/notes.txt", "shots/.hidden.jpg",
                                 "shots/Zoo/z.jpg", "shots/albums/x.png", "Pictures/p.jpg", "Documents/d.txt"})
            touch(home + "/" + name);
    }
    void cleanup()
    {
        qputenv("HOME", savedHome);
        env.reset();
    }

    void listsFoldersFirstThroughTheFilter()
    {
        auto d = dialog(Mode::openMany, {kPictures});
        QCOMPARE(d->folder(), home + "/shots");
        // Ignoring case puts albums before Zoo and C.jpg last; plain byte order would reverse
        // both. The filter drops notes.txt, and .hidden.jpg stays out although its extension
        // matches.
        QCOMPARE(names(d->entries()), QStringList({"albums", "Zoo", "a.jpg", "b.PNG", "C.jpg"}));
        QCOMPARE(d->filterLabels(), QStringList{"Images"});

        auto all = dialog(Mode::openOne);
        QCOMPARE(names(all->entries()), QStringList({"albums", "Zoo", "a.jpg", "b.PNG", "C.jpg", "notes.txt"}));
        // A folder dialog lists no files, even those its filter would admit.
        auto folders = dialog(Mode::folder, {kPictures});
        QCOMPARE(names(folders->entries()), QStringList({"albums", "Zoo"}));

        d->goTo(home + "/shots/Zoo");
        QCOMPARE(names(d->entries()), QStringList{"z.jpg"});
        d->goUp();
        QCOMPARE(d->folder(), home + "/shots");
        d->goTo("/");
        QVERIFY(d->atTop());
        // A folder that cannot be shown sets the error and empties the list, so no rows of the
        // previous folder remain to be chosen.
        d->goTo(home + "/missing");
        QVERIFY(!d->error().isEmpty());
        QCOMPARE(d->entries()->rowCount(), 0);
    }

    // Rows: albums 0, Zoo 1, a.jpg 2, b.PNG 3, C.jpg 4.
    void choosingSeveral_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<Clicks>("clicks");  // row, modifiers
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("answer");  // names in the folder shown
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        const int many = int(Mode::openMany);
        const int one = int(Mode::openOne);
        QTest::newRow("a click replaces") << many << Clicks{{2, 0}, {3, 0}} << QStringList{"b.PNG"}
                                          << QStringList{"b.PNG"};
        // Step by step: row 2, then 2 and 4, then 2, 3 and 4; the last click takes row 2 away
        // again and leaves 3 and 4.
        QTest::newRow("ctrl adds and takes away")
            << many << Clicks{{2, 0}, {4, ctrl}, {3, ctrl}, {2, ctrl}}
            << QStringList{"b.PNG", "C.jpg"} << QStringList{"b.PNG", "C.jpg"};
        // The run goes from the first click, row 1, to row 3. Zoo is marked as chosen but left out
        // of the answer, which holds only files.
        QTest::newRow("shift takes a run, folders not answered")
            << many << Clicks{{1, 0}, {3, shift}} << QStringList{"Zoo", "a.jpg", "b.PNG"}
            << QStringList{"a.jpg", "b.PNG"};
        // The ctrl click on row 2 becomes the new start of the run, so rows 2 and 3 are added
        // while row 4 stays chosen.
        QTest::newRow("ctrl+shift adds a run")
            << many << Clicks{{4, 0}, {2, ctrl}, {3, ctrl | shift}}
            << QStringList{"a.jpg", "b.PNG", "C.jpg"}
            << QStringList{"a.jpg", "b.PNG", "C.jpg"};
        // In this mode each click replaces the choice, so only the last one, row 3, remains.
        QTest::newRow("one file only: modifiers do not add")
            << one << Clicks{{2, 0}, {4, ctrl}, {3, shift}} << QStringList{"b.PNG"}
            << QStringList{"b.PNG"};
    }
    void choosingSeveral()
    {
        QFETCH(int, mode);
        QFETCH(Clicks, clicks);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, answer);
        auto d = dialog(Mode(mode), {kPictures});
        QSignalSpy finished(d.get(), &FileDialogState::finished);
        for (const auto &[row, modifiers] : clicks)
            d->click(row, modifiers);
        // The fetched list hides the helper of the same name, so the helper is called with a
        // leading ::.
        QCOMPARE(::chosen(d->entries()), chosen);
        // The count includes chosen folders, so it can be larger than the number of paths
        // answered.
        QCOMPARE(d->selectedCount(), chosen.size());
        QVERIFY(d->canAccept());
        d->accept();
        QCOMPARE(finished.size(), 1);
        // The signal carries two arguments: whether the dialog was accepted, and the list of full
        // paths.
        QCOMPARE(finished.first().at(0).toBool(), true);
        QStringList paths;
        for (const QString &name : answer)
            paths << home + "/shots/" + name;
        QCOMPARE(finished.first().at(1).toStringList(), paths);
        // Once answered, nothing more happens.
        d->cancel();
        QCOMPARE(finished.size(), 1);
    }

    void keyboardAndFolderChoices()
    {
        auto d = dialog(Mode::openMany, {kPictures});
        QSignalSpy finished(d.get(), &FileDialogState::finished);
        QVERIFY(!d->canAccept());
        // Selecting all takes the files and passes over the folders albums and Zoo.
        d->selectAll();
        QCOMPARE(::chosen(d->entries()), QStringList({"a.jpg", "b.PNG", "C.jpg"}));
        // Return on a chosen file answers with all the chosen ones.
        d->activate(3);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toStringList().size(), 3);

        // A folder chosen alone: Open (or Return) enters it.
        auto e = dialog(Mode::openOne, {kPictures});
        e->click(1);
        QVERIFY(e->canAccept());
        // Accepting a lone folder moves into it instead of finishing, so the same dialog can go on
        // to choose a file there.
        e->accept();
        QCOMPARE(e->folder(), home + "/shots/Zoo");
        // The rows now belong to Zoo, so row 0 is z.jpg and activating it finishes the dialog.
        e->activate(0);
        QCOMPARE(e->isFinished(), true);

        // A folder dialog answers with the chosen folder, else the one shown.
        auto f = dialog(Mode::folder);
        QSignalSpy folderAnswer(f.get(), &FileDialogState::finished);
        f->click(0);
        f->accept();
        QCOMPARE(folderAnswer.first().at(1).toStringList(), QStringList{home + "/shots/albums"});
        auto g = dialog(Mode::folder);
        QSignalSpy shownAnswer(g.get(), &FileDialogState::finished);
        // Nothing is chosen, and accepting still works because the folder shown is itself an
        // answer.
        g->accept();
        QCOMPARE(shownAnswer.first().at(1).toStringList(), QStringList{home + "/shots"});
    }

    // Qt Test calls this before init, so the temporary root is not known yet. Rows therefore write
    // {root} or leave the root out, and typedPaths adds it.
    void typedPaths_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("folder");  // where the dialog is afterwards
        QTest::addColumn<QString>("answer");  // the path answered, if any
        QTest::addColumn<bool>("error");
        const int one = int(Mode::openOne);
        const QString shots = "/home/shots";
        // A typed folder is taken by going there; the empty answer means the dialog stays open.
        QTest::newRow("a folder from home") << one << "~/Pictures" << true << "/home/Pictures" << "" << false;
        // Spaces around the typed text are ignored.
        QTest::newRow("home itself") << one << " ~ " << true << "/home" << "" << false;
        QTest::newRow("a folder inside") << one << "albums" << true << shots + "/albums" << "" << false;
        // The .. step and the trailing slash are resolved, so the folder shown has its plain path.
        QTest::newRow("an absolute folder, cleaned") << one << "{root}/home/shots/../Documents/" << true
                                                     << "/home/Documents" << "" << false;
        QTest::newRow("a file of the filter") << one << "C.jpg" << true << shots << shots + "/C.jpg" << false;
        // A typed file is answered directly, while the folder shown remains shots.
        QTest::newRow("a file URL") << one << "file://{root}/home/Pictures/p.jpg" << true << shots
                                    << "/home/Pictures/p.jpg" << false;
        // The file exists, but the filter also applies to typed names, so it is refused with an
        // error.
        QTest::newRow("a file outside the filter") << one << "notes.txt" << false << shots << "" << true;
        QTest::newRow("nothing there") << one << "nope.jpg" << false << shots << "" << true;
        QTest::newRow("a file in a folder dialog") << int(Mode::folder) << "a.jpg" << false << shots << "" << true;
        // The picture filter does not restrict the name being saved, so a .zip is taken.
        QTest::newRow("save under a new name") << int(Mode::save) << "~/Documents/new.zip" << true << shots
                                               << "/home/Documents/new.zip" << false;
        // The file may be new, but its folder must already exist.
        QTest::newRow("save into a missing folder") << int(Mode::save) << "gone/new.zip" << false << shots << ""
                                                    << true;
    }
    void typedPaths()
    {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        QFETCH(QString, folder);
        QFETCH(QString, answer);
        QFETCH(bool, error);
        auto d = dialog(Mode(mode), {kPictures});
        QSignalSpy finished(d.get(), &FileDialogState::finished);
        // replace changes the fetched string in place; text without the placeholder passes through
        // unchanged.
        QCOMPARE(d->enterPath(typed.replace("{root}", env->root())), taken);
        QCOMPARE(d->folder(), env->root() + folder);
        QCOMPARE(!d->error().isEmpty(), error);
        if (answer.isEmpty()) {
            QVERIFY(finished.isEmpty());
        } else {
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.first().at(1).toStringList(), QStringList{env->root() + answer});
        }
    }

    void savingAsksBeforeReplacing()
    {
        auto d = dialog(Mode::save, {}, "a.jpg");
        QSignalSpy finished(d.get(), &FileDialogState::finished);
        QCOMPARE(d->fileName(), QStringLiteral("a.jpg"));
        // The file exists, so accepting only raises the question: replacing() holds the path, and
        // nothing is answered until confirmReplace is called.
        d->accept();
        QCOMPARE(d->replacing(), home + "/shots/a.jpg");
        // Declining clears the question and leaves the dialog open for another name.
        d->confirmReplace(false);
        QVERIFY(d->replacing().isEmpty());
        QVERIFY(finished.isEmpty());
        // A click on a file takes its name; a name that is no file name is refused.
        d->click(4);
        QCOMPARE(d->fileName(), QStringLiteral("C.jpg"));
        d->setFileName(".x");
        d->accept();
        QVERIFY(!d->error().isEmpty());
        d->setFileName("C.jpg");
        d->accept();
        // C.jpg exists too, so the answer comes only with this confirmation.
        d->confirmReplace(true);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toStringList(), QStringList{home + "/shots/C.jpg"});

        auto e = dialog(Mode::save, {}, "");
        QVERIFY(!e->canAccept());
        // A name made only of spaces counts as empty.
        e->setFileName("  ");
        QVERIFY(!e->canAccept());
    }

    void startsInPicturesOrDocuments()
    {
        // The standard folders come from the user's folder list.
        QFile dirs(env->root() + "/config/user-dirs.dirs");
        QDir().mkpath(env->root() + "/config");
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        // $HOME is written literally; the expected paths require it to be expanded to the HOME set
        // in init. The Gone folder is never created.
        dirs.write("XDG_PICTURES_DIR=\"$HOME/Pictures\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                   "XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n");
        dirs.close();
        QCOMPARE(FileDialogState::defaultFolder({kPictures}, Mode::openMany), home + "/Pictures");
        QCOMPARE(FileDialogState::defaultFolder({}, Mode::openMany), home + "/Documents");
        // Saving starts in Documents even when the filter is for pictures only.
        QCOMPARE(FileDialogState::defaultFolder({kPictures}, Mode::save), home + "/Documents");
        // One extension that is no picture is enough to make the start folder Documents.
        const FileTypeGroup mixed{"Files", {"jpg", "pdf"}, {}, {}};
        QCOMPARE(FileDialogState::defaultFolder({mixed}, Mode::openOne), home + "/Documents");
        QDir(home + "/Pictures").removeRecursively();
        // When the Pictures folder is missing, the dialog falls back to home, not to Documents.
        QCOMPARE(FileDialogState::defaultFolder({kPictures}, Mode::openOne), home);

        QStringList places;
        for (const auto &p : FileDialogState::standardPlaces())
            places << p.path;
        // Places that do not exist are left out: Pictures was just removed, and Gone was never
        // there.
        QCOMPARE(places, QStringList({home, home + "/Documents"}));
    }
};

QTEST_MAIN(FileDialogStateTest)
#include "tst_file_dialog_state.moc"
