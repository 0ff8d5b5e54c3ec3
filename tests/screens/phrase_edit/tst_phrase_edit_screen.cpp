/*
 * Runs the phrase editor's state object against a phrase store opened in a fresh environment, with
 * scripted dialogs and file picker, and watches both the stored phrases and the files in the image
 * store's folder. A typical test makes files as if the user had picked them, passes them to the
 * editor's ingest, and then saves, leaves, disposes or deletes. The rule behind most checks is
 * ownership: a file the editor copied in is deleted unless a saved phrase names it, while files of
 * the stored phrase are kept until a save or a deletion lets go of them. Clean-up of files can end
 * after the action that caused it, so those checks retry.
 */
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "embedder/services/file_picker.h"
#include "screens/phrase_edit/phrase_edit_screen.h"
#include "support/await.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_file_picker.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

namespace {

// A file dialog that cannot be opened.
class BrokenFilePicker final : public FilePicker {
public:
    QCoro::Task<QStringList> openFiles(QList<FileTypeGroup>, bool) override
    {
        throw std::runtime_error("no portal");
        // Never reached, but it makes this function a coroutine. Without it the exception would
        // leave the call itself; with it the exception is kept in the task and thrown where the
        // editor awaits the dialog.
        co_return {};
    }
    QCoro::Task<std::optional<QString>> saveFile(QString, QList<FileTypeGroup>) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickDirectory() override { co_return std::nullopt; }
};

}  // namespace

class PhraseEditScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<PhraseStore> store;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<RecordingToasts> toasts;
    std::unique_ptr<ScriptedFilePicker> picker;
    // The group passed to the next editor. A test that wants another one sets it before calling
    // editor().
    QString groupId;
    // How often an editor has asked to be closed; this stands in for the navigation.
    int closes = 0;

    // Without a phrase the editor starts a new one, with a phrase it edits that one. A null picker
    // means the scripted one; a picker passed in has to outlive the editor.
    std::unique_ptr<PhraseEditScreenState> editor(std::optional<Phrase> phrase = std::nullopt,
                                                  FilePicker *filePicker = nullptr)
    {
        PhraseEditScreenState::Deps deps;
        deps.store = store.get();
        deps.dialogs = dialogs.get();
        deps.toasts = toasts.get();
        deps.filePicker = filePicker ? filePicker : picker.get();
        // The callback holds a pointer to the counter, which belongs to the test object and so
        // outlives the editors made here.
        int *count = &closes;
        deps.close = [count]() { ++*count; };
        return std::make_unique<PhraseEditScreenState>(deps, groupId, std::move(phrase));
    }

    // A picked file in a folder of the user's.
    QString pickedPicture(const QString &name, QColor colour = Qt::red)
    {
        // Lies outside the image store's folder, so folder() does not count the user's originals.
        // Creating a folder that exists is no error.
        QDir().mkpath(env->root() + "/picked");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = env->root() + "/picked/" + name;
        image.save(path);
        return path;
    }
    // The default content starts like a PDF whatever name is given, so a file such as "notes.txt"
    // is refused for its name and not for its bytes. The file is closed, and its data written out,
    // when the function returns.
    QString pickedFile(const QString &name, const QByteArray &bytes = "%PDF-1.4 test")
    {
        QDir().mkpath(env->root() + "/picked");
        const QString path = env->root() + "/picked/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QList<PickedItem> items(const QStringList &paths)
    {
        QList<PickedItem> out;
        for (const QString &p : paths)
            out << PickedItem{QFileInfo(p).fileName(), p};
        return out;
    }
    // Asks the image store for the path of a made-up name and lists the folder around it; the name
    // itself need not exist. The names are sorted so that two listings can be compared directly.
    QStringList folder() const
    {
        QStringList names = QDir(QFileInfo(store->imageStore()->file("x.jpg")).absolutePath()).entryList(QDir::Files);
        names.sort();
        return names;
    }
    // A saved phrase with one picture of its own.
    Phrase savedPhrase()
    {
        // Goes through a real editor, so the picture is copied in and named the way the screen
        // does it. The phrase is read back as the first in the store, so this has to be called
        // while the store holds no other.
        auto e = editor();
        awaitTask(e->ingest(items({pickedPicture("own.png", Qt::blue)})));
        e->setText("Stored text");
        awaitTask(e->saveAsync());
        // The save has closed the editor once, and the tests count closes from zero.
        closes = 0;
        return store->phrases().first();
    }

private slots:
    // The environment has to exist before the storage factories are called, and the store before a
    // group can be added. The counter is reset because one object serves all the tests.
    void init()
    {
        env = std::make_unique<TestEnv>();
        store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        dialogs = std::make_unique<ScriptedDialogs>();
        toasts = std::make_unique<RecordingToasts>();
        picker = std::make_unique<ScriptedFilePicker>();
        groupId = awaitTask(store->addGroup("Sales")).id();
        closes = 0;
    }
    // The store goes before the environment it was opened in. The fakes are simply replaced by the
    // next init().
    void cleanup()
    {
        store.reset();
        env.reset();
    }

    void savingANewPhraseKeepsItsFilesAndTrimsTheText()
    {
        auto e = editor();
        QAbstractItemModelTester tester(e->files(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(e->isNew());
        awaitTask(e->ingest(items({pickedPicture("a.png"), pickedPicture("b.png", Qt::green), pickedFile("c.pdf")})));
        QCOMPARE(e->total(), 3);
        QCOMPARE(e->files()->rowCount(), 3);
        // The rows keep the order in which the files were picked, so the PDF is the third.
        QCOMPARE(e->files()->index(2).data(EditorFileModel::KindRole).toString(), QString("file"));
        QCOMPARE(e->files()->index(2).data(EditorFileModel::TitleRole).toString(), QString("c.pdf"));
        QVERIFY(QFile::exists(e->files()->index(0).data(EditorFileModel::PathRole).toString()));
        // The user's own files stay where they were.
        QVERIFY(QFile::exists(env->root() + "/picked/a.png"));

        e->setText("  Hello\n  ");
        awaitTask(e->saveAsync());
        QCOMPARE(closes, 1);
        QVERIFY(e->committed());
        QCOMPARE(store->phrases().size(), 1);
        const Phrase p = store->phrases().first();
        QCOMPARE(p.content(), QString("Hello"));
        QCOMPARE(p.groupId(), groupId);
        // The editor shows one list, but the phrase keeps pictures and other files apart: two and
        // one.
        QCOMPARE(p.images().size(), 2);
        QCOMPARE(p.attachments().size(), 1);
        // Taken while the editor still exists, to compare with the folder after it is gone. The
        // event pass below gives a mistaken deletion the chance to show.
        const QStringList files = folder();
        e.reset();  // leaving after the save deletes nothing
        QCoreApplication::processEvents();
        QCOMPARE(folder(), files);
        QCOMPARE(files.size(), 3);
    }

    void saveIgnoresABlankTextAndABusyEditor()
    {
        auto e = editor();
        // Blanks count as no text, so the save returns without writing, closing or showing a
        // toast.
        e->setText("   ");
        awaitTask(e->saveAsync());
        QCOMPARE(closes, 0);
        QVERIFY(store->phrases().isEmpty());
        QVERIFY(toasts->shown.isEmpty());

        // While files are being added, a save waits for nothing and writes nothing.
        QCoro::Task<> ingesting = e->ingest(items({pickedPicture("a.png")}));
        // The ingest has been started but not awaited, so the editor is still busy when this valid
        // text is saved.
        e->setText("Text");
        awaitTask(e->saveAsync());
        QVERIFY(store->phrases().isEmpty());
        awaitTask(std::move(ingesting));
        // The same call succeeds once the ingest has ended, which shows that being busy was the
        // obstacle.
        awaitTask(e->saveAsync());
        QCOMPARE(store->phrases().size(), 1);
    }

    // The editor never leaves a file it stored behind, and never deletes one the stored phrase names.
    void leavingWithoutSavingKeepsThePhraseAndDropsOnlyAddedFiles()
    {
        const Phrase phrase = savedPhrase();
        const QStringList before = folder();
        QCOMPARE(before.size(), 1);

        auto e = editor(phrase);
        QVERIFY(!e->isNew());
        awaitTask(e->ingest(items({pickedPicture("new.png"), pickedFile("doc.pdf")})));
        // The phrase's own picture plus the two files just added.
        QCOMPARE(folder().size(), 3);
        e->removeImage(phrase.images().first());  // the stored phrase's own picture: not touched
        // The phrase's own picture has been taken off the list, so the first one left is the new
        // picture.
        const QString added = e->images().first();
        e->removeImage(added);  // added and removed again: deleted at once
        // Three files less the one added and removed again. The phrase's own picture is off the
        // list but still on disk, since the stored phrase names it until a save.
        QTRY_COMPARE(folder().size(), 2);
        QVERIFY(folder().contains(phrase.images().first()));
        QVERIFY(e->hasUnsaved());

        e->setText("changed");
        // Destroying the editor without a save drops the remaining added file, the PDF, so the
        // folder returns to the single picture it started with.
        e.reset();  // back without saving
        QTRY_COMPARE(folder(), before);
        QCOMPARE(store->phrases().first().content(), QString("Stored text"));
        QCOMPARE(store->phrases().first().images(), phrase.images());
    }

    void leavingANewPhraseWithOnlyPicturesStoresNothing()
    {
        auto e = editor();
        awaitTask(e->ingest(items({pickedPicture("a.png")})));
        QCOMPARE(folder().size(), 1);
        QVERIFY(e->hasUnsaved());
        // Does the same clean-up as destroying the editor, while the object itself still exists.
        e->dispose();
        QTRY_VERIFY(folder().isEmpty());
        QVERIFY(store->phrases().isEmpty());
    }

    void closingDuringAnIngestDeletesWhatItStored()
    {
        auto e = editor();
        QCoro::Task<> ingesting = e->ingest(items({pickedPicture("a.png"), pickedFile("b.pdf")}));
        QVERIFY(e->busy());
        // The ingest is halfway at this point. Files it has stored or stores later must go as
        // well, and none may be listed afterwards.
        e->dispose();
        awaitTask(std::move(ingesting));
        QTRY_VERIFY(folder().isEmpty());
        QCOMPARE(e->total(), 0);
    }

    void savingAnEditDropsRemovedFilesOnceNoPhraseNamesThem()
    {
        const Phrase phrase = savedPhrase();
        const QString own = phrase.images().first();
        auto e = editor(phrase);
        e->removeImage(own);
        e->setText("Edited");
        awaitTask(e->saveAsync());
        QCOMPARE(store->phrases().first().content(), QString("Edited"));
        QVERIFY(store->phrases().first().images().isEmpty());
        // The file can go only after the save, when the stored phrase has stopped naming it.
        QTRY_VERIFY(!folder().contains(own));
    }

    void limitsAndTheOneToastByPriority()
    {
        auto e = editor();
        QStringList eight;
        for (int i = 0; i < 8; ++i)
            eight << pickedFile(QString("f%1.pdf").arg(i));
        // Eight of the nine places are taken, so exactly one of the next pictures fits.
        awaitTask(e->ingest(items(eight)));
        QCOMPARE(e->total(), 8);
        QVERIFY(toasts->shown.isEmpty());

        // Three pictures and an unsupported file: one picture fits; only the over-limit toast shows.
        awaitTask(e->ingest(
            items({pickedPicture("1.png"), pickedFile("x.exe"), pickedPicture("2.png"), pickedPicture("3.png")})));
        QCOMPARE(e->total(), 9);
        // Two reasons apply, two pictures over the limit and one unsupported type, but a single
        // toast is shown and the limit takes precedence.
        QCOMPARE(toasts->shown.size(), 1);
        QCOMPARE(toasts->lastText(), QString("At most 9 attachments per phrase; extra ones were ignored"));

        // Full: the add menu does not open.
        awaitTask(e->openAddMenuAsync());
        QVERIFY(dialogs->calls().isEmpty());
    }

    void unsupportedAndTooBigFilesAreReported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("message");
        // Small enough to pass the size check, so the type is the one reason left to refuse it.
        QTest::newRow("unsupported") << "notes.txt" << qint64(10)
                                     << "Some files have an unsupported type and were ignored";
        // 20 × 1024 × 1024 is 20,971,520, so this file is one byte over the limit for documents.
        QTest::newRow("too big") << "big.pdf" << qint64(20'971'521)
                                 << "Videos up to 50 MB and files up to 20 MB; larger ones were ignored";
    }
    void unsupportedAndTooBigFilesAreReported()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, message);
        const QString path = pickedFile(name);
        // Stretches or cuts the file written above to the size under test without writing that
        // many bytes.
        QFile(path).resize(size);
        auto e = editor();
        awaitTask(e->ingest(items({path})));
        QCOMPARE(e->total(), 0);
        QCOMPARE(toasts->lastText(), message);
        QVERIFY(folder().isEmpty());
    }

    void theAddMenuRunsTheFileDialogOfItsRow()
    {
        auto e = editor();
        // A dismissed menu must not lead on to a file dialog.
        dialogs->answerNone();  // dismissed
        awaitTask(e->openAddMenuAsync());
        QVERIFY(picker->calls().isEmpty());
        const QVariantList rows = dialogs->last().spec.value("rows").toList();
        QCOMPARE(rows.size(), 3);

        // The menu answers with the id of the chosen row, and the picker's answer is queued as
        // well, because one call runs through both dialogs.
        dialogs->answer(QString("media"));
        picker->answer(pickedPicture("p.png"));
        awaitTask(e->openAddMenuAsync());
        QCOMPARE(picker->calls().size(), 1);
        QCOMPARE(picker->calls().last().groups.first().extensions.first(), QString("jpg"));
        QCOMPARE(e->images().size(), 1);

        dialogs->answer(QString("file"));
        picker->cancel();
        awaitTask(e->openAddMenuAsync());
        const FileTypeGroup docs = picker->calls().last().groups.first();
        QCOMPARE(docs.extensions, (QStringList{"doc", "docx", "pdf", "xls", "xlsx"}));
        // The type list runs parallel to the extensions: "pdf" is at index 2 there, so its type is
        // expected at index 2 here.
        QCOMPARE(docs.mimeTypes.at(2), QString("application/pdf"));
        QCOMPARE(e->total(), 1);

        // A dialog that cannot open says so.
        BrokenFilePicker broken;
        // The failing picker is declared before this editor and so outlives it. Its exception is
        // caught by the editor and shown as a fixed text, without the exception's own message.
        auto f = editor(std::nullopt, &broken);
        dialogs->answer(QString("file"));
        awaitTask(f->openAddMenuAsync());
        QCOMPARE(toasts->lastText(), QString("Cannot open the file picker"));
    }

    void deletingAsksThenRemovesThePhraseWithItsFiles()
    {
        const Phrase phrase = savedPhrase();
        auto e = editor(phrase);
        // This picture is not part of the stored phrase, so the deletion has two kinds of files to
        // remove: the phrase's own and the one just added.
        awaitTask(e->ingest(items({pickedPicture("extra.png")})));
        QCOMPARE(folder().size(), 2);

        dialogs->answer(false);
        awaitTask(e->deleteAsync());
        QCOMPARE(store->phrases().size(), 1);
        QCOMPARE(closes, 0);

        dialogs->answer(true);
        awaitTask(e->deleteAsync());
        QVERIFY(store->phrases().isEmpty());
        QCOMPARE(closes, 1);
        QTRY_VERIFY(folder().isEmpty());
    }

    void unsavedChangesAndFlushingTheDraft()
    {
        const Phrase phrase = savedPhrase();
        auto e = editor(phrase);
        e->setText("  Stored text \n");
        QVERIFY(!e->hasUnsaved());  // blanks around the text are no change
        // With nothing to save, the flush still reports success, but it does not count as a
        // commit.
        QVERIFY(awaitTask(e->flushDraft()));
        QVERIFY(!e->committed());

        const PhraseGroup other = awaitTask(store->addGroup("Other"));
        e->chooseGroup(other.id());
        QVERIFY(e->hasUnsaved());
        // "Sales" from init() is at index 0, so the added group is at 1.
        QCOMPARE(e->shownGroupIndex(), 1);
        QVERIFY(awaitTask(e->flushDraft()));
        QVERIFY(e->committed());
        // A flush writes the phrase but leaves the editor open, where saveAsync() closes it.
        QCOMPARE(closes, 0);
        QCOMPARE(store->phrases().first().groupId(), other.id());
    }

    void aGroupRemovedWhileEditingSavesIntoTheShownGroup()
    {
        const PhraseGroup doomed = awaitTask(store->addGroup("Doomed"));
        // Has to be set before editor() reads it. The group is deleted later, while the editor is
        // open.
        groupId = doomed.id();
        auto e = editor();
        QCOMPARE(e->shownGroupIndex(), 1);
        awaitTask(store->deleteGroup(doomed.id()));
        // The chosen group is gone, so the editor shows the first one, and the save must use the
        // shown group and not the id it was opened with.
        QCOMPARE(e->shownGroupIndex(), 0);
        e->setText("Kept");
        awaitTask(e->saveAsync());
        QCOMPARE(store->phrases().size(), 1);
        QCOMPARE(store->phrases().first().groupId(), store->groups().first().id());
    }
};

// QImage works without a GUI application, so a plain core application is enough and the test needs
// no display.
QTEST_GUILESS_MAIN(PhraseEditScreenTest)
#include "tst_phrase_edit_screen.moc"
