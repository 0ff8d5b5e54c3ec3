// The companion keyboard's hand-over and its file page, against fakes of the phone side of
// "quipnest/cloud-space" and of the share sheet.
#include "companion/keyboard_cloud_link.h"
#include "companion/keyboard_cloud_screen.h"
#include "data/library_requests.h"
#include "data/library_store.h"
#include "embedder/method_channel.h"
#include "embedder/services/share_sheet.h"
#include "foundation/app_paths.h"
#include "l10n/lang.h"

#include "companion_fixture.h"
#include "support/await.h"
#include "support/fake_seams.h"
#include "support/fake_timing.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <variant>

namespace {

// The phone side of the hand-over channel: answers "consume" from a script, or with an error.
struct PhoneSide {
    // The two ends of one channel: the code under test gets `app`, and this object answers on
    // `host`. Both are deleted in the destructor, so a host state that uses them must be declared
    // after the PhoneSide.
    BinaryMessenger::Pair pair = BinaryMessenger::createPair();
    QList<std::variant<Value, QString>> answers;  // a reply, or the code of an error reply
    int calls = 0;

    void answer()
    {
        // The channel object is a temporary; the handler is set on the messenger and goes on
        // answering. It points to this object, which must therefore stay where it is.
        MethodChannel(KeyboardCloudLinkHostState::kChannel, pair.host)
            .setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
                // Counts every call that arrives, also those that are then answered with "not
                // implemented".
                ++calls;
                if (call.method != QLatin1String("consume") || answers.isEmpty())
                    return result.notImplemented();
                const auto next = answers.takeFirst();
                // A text in the script is an error code, not a reply. A reply that is a text has
                // to be queued as a Value.
                if (const QString *code = std::get_if<QString>(&next))
                    result.error(*code);
                else
                    result.success(std::get<Value>(next));
            });
    }
    ~PhoneSide()
    {
        delete pair.app;
        delete pair.host;
    }
};

// A share sheet that records what it was asked and can hold its answer open.
class FakeShareSheet final : public ShareSheet {
public:
    QCoro::Task<ShareResultStatus> share(ShareRequest request) override
    {
        // Recorded before the wait, so a test can look at the request while the sheet is still
        // open.
        requests << request;
        // Without a held answer the sheet closes at once. Set `held` before the send starts,
        // because it is read only here.
        if (held)
            co_await awaitAnswer(held);
        // The result is success however the held answer was resolved; resolving it only ends the
        // wait.
        co_return ShareResultStatus::success;
    }
    QList<ShareRequest> requests;
    std::shared_ptr<DialogAnswer> held;
};

void setAge(const QString &path, qint64 ageMs, qint64 nowMs)
{
    // Whole seconds are enough, as the ages used here are hours apart from the limit they test.
    const qint64 seconds = (nowMs - ageMs) / 1000;
    // The first entry is the access time, the second the modification time. Both get the same
    // value.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // Works for folders as well as files. A failed QVERIFY only leaves this helper, but the test
    // is marked as failed all the same.
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

}  // namespace

class TestKeyboardCloud : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<LibraryStore> library;
    std::shared_ptr<FakeClock> clock;
    // These three are plain pointers, made anew in init and deleted in cleanup. Whatever holds
    // them through screenDeps must be gone by then, which is why the pages are locals of the
    // tests.
    RecordingToasts *toasts = nullptr;
    FakeNavigator *navigator = nullptr;
    FakeShareSheet *sheet = nullptr;
    QString staging;

    // Collects the current fakes for a page or a host state. Call it again for each one, since
    // init replaces the fakes before every test.
    KeyboardCloudScreenState::Deps screenDeps(const QString &itemId = {})
    {
        KeyboardCloudScreenState::Deps deps;
        deps.library = library.get();
        deps.itemId = itemId;
        deps.shareSheet = sheet;
        deps.toasts = toasts;
        deps.clock = clock;
        deps.stagingRoot = staging;
        // The same box for any button, so a test can recognise it in the share request without
        // laying out a page.
        deps.boxOf = [](QObject *) { return std::optional<QRectF>(QRectF(10, 20, 80, 30)); };
        return deps;
    }

    LibraryItem add(const QString &name, const QByteArray &bytes = "data")
    {
        // The first call creates the group and later calls use it again, so all items of a test
        // lie in one group in the order they were added.
        const QString group =
            library->groups().isEmpty() ? awaitTask(library->addGroup("Docs")).id() : library->groups().first().id();
        return awaitTask(library->addFile(group, name, bytes));
    }

    // A role of a row of the page's list, by the role's name.
    static QVariant cell(const KeyboardCloudScreenState &s, int row, const QByteArray &role)
    {
        // Looks the role up backwards, from its name to its number. An unknown name would give 0,
        // the display role, and no error, so the names must match the model's exactly.
        return s.items()->index(row, 0).data(s.items()->roleNames().key(role));
    }
    static QStringList rowIds(const KeyboardCloudScreenState &s)
    {
        QStringList ids;
        for (int r = 0; r < s.items()->rowCount(); ++r)
            ids << cell(s, r, "itemId").toString();
        return ids;
    }

private Q_SLOTS:
    void initTestCase() { startCompanionTests(); }

    void init()
    {
        // The environment comes first because the library is created inside it. cleanup takes them
        // down in the opposite order.
        env = std::make_unique<TestEnv>();
        library = awaitTask(createLibraryStore(LibraryKind::doc, {}));
        clock = std::make_shared<FakeClock>();
        toasts = new RecordingToasts;
        navigator = new FakeNavigator;
        sheet = new FakeShareSheet;
        // Only the path is put together here. The folder is not created, so a test can tell
        // whether a send has made it.
        staging = env->cacheDir() + "/Quipstow/tmp/keyboard-share";
    }
    void cleanup()
    {
        delete sheet;
        delete navigator;
        delete toasts;
        library.reset();
        env.reset();
    }

    // ---- the hand-over ----

    void replyDecidesWhatHappens_data()
    {
        // Variants keep "no request" apart from "a request with an empty group id", which plain
        // strings could not do.
        QTest::addColumn<QVariant>("reply");  // null: nothing pending
        QTest::addColumn<QVariant>("addRequest");
        QTest::addColumn<QString>("pushed");
        QTest::newRow("nothing pending") << QVariant() << QVariant() << "";
        QTest::newRow("add to a group") << QVariant("add:doc:g7") << QVariant("g7") << "";
        // The prefix alone makes it an add request; that the group id after it is empty does not
        // turn it into an item id.
        QTest::newRow("add with an empty group id") << QVariant("add:doc:") << QVariant("") << "";
        // The last colon belongs to the prefix. Without it the whole text is taken as the id of an
        // item.
        QTest::newRow("almost the add prefix is an id") << QVariant("add:doc") << QVariant() << "add:doc";
        QTest::newRow("an item id") << QVariant("item-3") << QVariant() << "item-3";
    }
    void replyDecidesWhatHappens()
    {
        QFETCH(QVariant, reply);
        QFETCH(QVariant, addRequest);
        QFETCH(QString, pushed);
        PhoneSide phone;
        // A null variant becomes a null Value, which is the phone side's way to say that nothing
        // is pending.
        phone.answers << (reply.isNull() ? Value() : Value(reply.toString()));
        phone.answer();
        LibraryRequests requests;
        KeyboardCloudLinkHostState host({phone.pair.app, navigator, &requests, screenDeps()});
        awaitTask(host.consume());
        QCOMPARE(phone.calls, 1);
        QVERIFY(!host.consuming());
        QCOMPARE(requests.cloudAddRequestValue(), addRequest);
        // An add request returns to the first page, where the library can take it. An item id
        // leaves the pages as they are and puts the file page on top.
        QCOMPARE(navigator->popToFirstCalls, addRequest.isNull() ? 0 : 1);
        // The push may come only after consume has ended, so this waits. In the rows that expect
        // none it passes at once.
        QTRY_COMPARE(navigator->pushes.size(), pushed.isEmpty() ? 0 : 1);
        if (!pushed.isEmpty()) {
            QCOMPARE(navigator->pushes.first().routeName, QString("/keyboard-cloud"));
            // The pushed page gets its state as a QObject in the "screen" property, the same name
            // the QML page is loaded with in pageShowsTheFiles.
            auto *page = qobject_cast<KeyboardCloudScreenState *>(
                navigator->pushes.first().properties.value("screen").value<QObject *>());
            QVERIFY(page);
            QCOMPARE(page->itemMissing(), true);  // the library has no such item
        }
    }

    // An error the phone side reports ends the attempt quietly; a channel nobody answers is
    // reported as a failure. Either way the next return tries again.
    void failuresEndTheAttemptAndAllowTheNext()
    {
        PhoneSide phone;
        // The error is used up by the first attempt, so the second one gets the add request.
        phone.answers << QString("busy") << Value("add:doc:g1");
        phone.answer();
        LibraryRequests requests;
        KeyboardCloudLinkHostState host({phone.pair.app, navigator, &requests, screenDeps()});
        awaitTask(host.consume());
        QVERIFY(!host.consuming());
        // A failed attempt must leave no request behind.
        QCOMPARE(requests.cloudAddRequest(), std::nullopt);
        awaitTask(host.consume());
        QCOMPARE(requests.cloudAddRequest(), std::optional<QString>("g1"));

        PhoneSide silent;  // no handler at all, as on the desktop
        KeyboardCloudLinkHostState lonely({silent.pair.app, navigator, &requests, screenDeps()});
        // Has to be announced before the call. It also works as a check: Qt Test fails the test if
        // the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("hand-over failed"));
        awaitTask(lonely.consume());
        QVERIFY(!lonely.consuming());
        QCOMPARE(navigator->pushes.size(), 0);
    }

    // Returns to the front start a hand-over; one that arrives while one runs is dropped.
    void returnsToTheFrontAreSingleFlight()
    {
        PhoneSide phone;
        // Two answers, though only one should be taken: a second hand-over that was not dropped
        // would then succeed and show up in the count.
        phone.answers << Value() << Value();
        phone.answer();
        FakeLifecycle lifecycle;
        LibraryRequests requests;
        KeyboardCloudLinkHostState host({phone.pair.app, navigator, &requests, screenDeps()});
        host.observe(&lifecycle);
        lifecycle.setState(AppLifecycle::State::resumed);
        // The attempt is marked as running within the state change itself, so there is no gap in
        // which a second return could slip through.
        QVERIFY(host.consuming());
        // The app has to leave the front first, as otherwise the next line would be no change of
        // state.
        lifecycle.setState(AppLifecycle::State::inactive);
        lifecycle.setState(AppLifecycle::State::resumed);  // while the first is being taken
        QTRY_VERIFY(!host.consuming());
        // Gives a second call that was merely queued the chance to arrive before the calls are
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(phone.calls, 1);
    }

    // ---- the file page ----

    void handedOverItemComesFirstAndTheListFollowsTheLibrary()
    {
        // 524,288 bytes are half of 1,048,576, which the page must show as "0.5 MB".
        const LibraryItem a = add("a.pdf", QByteArray(524288, 'x'));
        const LibraryItem b = add("b.pdf");
        const LibraryItem c = add("c.pdf");
        {
            // In a block of its own, so that this page is gone before the next one is built over
            // the same library.
            KeyboardCloudScreenState first(screenDeps(a.id()));
            QCOMPARE(rowIds(first), (QStringList{a.id(), b.id(), c.id()}));
            QCOMPARE(cell(first, 0, "sizeText").toString(), QString("0.5 MB"));
            QVERIFY(cell(first, 0, "selected").toBool());
            QVERIFY(!cell(first, 1, "selected").toBool());
        }
        KeyboardCloudScreenState page(screenDeps(c.id()));
        // The file handed over moves to the front and the others keep the library's order.
        QCOMPARE(rowIds(page), (QStringList{c.id(), a.id(), b.id()}));
        QVERIFY(!page.itemMissing());
        // The page is not built again: it must notice the deletion by itself, drop the row and
        // report its file as missing.
        awaitTask(library->deleteItem(c.id()));
        QCOMPARE(rowIds(page), (QStringList{a.id(), b.id()}));
        QVERIFY(page.itemMissing());
        awaitTask(library->deleteItem(a.id()));
        awaitTask(library->deleteItem(b.id()));
        QVERIFY(page.empty());
    }

    // The page: a row with a Send button per file, the line about a file that went.
    void pageShowsTheFiles()
    {
        const LibraryItem a = add("a.pdf");
        add("b.pdf");
        // An id the library does not know, so the page has to show its line about the missing file
        // above the rows it has.
        KeyboardCloudScreenState page(screenDeps("gone"));
        // Declared after the state, so the view is destroyed first and never binds to a page state
        // that is gone.
        CompanionPage shown;
        QQuickItem *view = shown.show(QStringLiteral("KeyboardCloudScreen.qml"), QStringLiteral("screen"), &page,
                                      QSize(420, 600));
        QVERIFY2(view, qPrintable(shown.error()));
        // The rows may be created a little after the page is shown, so this waits for the button
        // before the plain checks follow.
        QTRY_VERIFY(itemNamed(view, "keyboard-cloud-send-" + a.id()));
        QVERIFY(itemNamed(view, "keyboard-cloud-missing")->isVisible());
        QVERIFY(!itemNamed(view, "keyboard-cloud-empty")->isVisible());
        // Sends the button's signal directly, so the test does not depend on where the button lies
        // in the window.
        QMetaObject::invokeMethod(itemNamed(view, "keyboard-cloud-send-" + a.id()), "clicked");
        QTRY_COMPARE(sheet->requests.size(), 1);
        // The send must be over before the state and the fakes it uses are destroyed.
        QTRY_VERIFY(!page.busy());
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        // Each character that cannot stay becomes one underscore, so the length is kept.
        QTest::newRow("slash, backslash, tab") << "a/b\\c\td.pdf"
                                               << "a_b_c_d.pdf";
        QTest::newRow("empty") << ""
                               << "file";
        // A name made only of dots would mean a folder, so its dots are replaced one by one. The
        // dot before an extension stays, as the plain name shows.
        QTest::newRow("dot") << "."
                             << "_";
        QTest::newRow("dot dot") << ".."
                                 << "__";
        QTest::newRow("plain") << "Quote 2024.xlsx"
                               << "Quote 2024.xlsx";
        // The limit is in bytes, not characters. An é takes two bytes in UTF-8, so 125 of them and
        // ".pdf" make 254; one more would make 256, over the 255 that file systems commonly allow.
        // The cut falls between characters and spares the extension.
        QTest::newRow("too long keeps its extension")
            << QString(300, QChar(0x00e9)) + ".pdf" << QString(125, QChar(0x00e9)) + ".pdf";
    }
    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(KeyboardCloudScreenState::safeName(name), safe);
    }

    // A send stages a copy under the safe name and shares it once, with the button's box; old
    // "export-" folders go, younger ones and plain files stay.
    void sendStagesACopyAndCleansOldExports()
    {
        // The slash in the name would split the path of the copy, so this also shows that the safe
        // name is used.
        const LibraryItem item = add("Offer/2024.pdf", "pdf bytes");
        QVERIFY(makePrivateDir(staging));
        QVERIFY(QDir().mkpath(staging + "/export-old"));
        QVERIFY(QDir().mkpath(staging + "/export-young"));
        // Carries the prefix of the export folders but is a file, so cleaning must look at the
        // kind of entry and not only at its name.
        QFile plain(staging + "/export-file");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The page judges ages by its clock, while the files carry real times. Setting both from
        // one `now` makes the ages below exact.
        clock->set(QDateTime::fromMSecsSinceEpoch(now));
        // Set after everything has been created, because creating or writing would renew the
        // times. 25 hours is too old and 23 is not, so the limit lies between them.
        setAge(staging + "/export-old", 25LL * 3600 * 1000, now);
        setAge(staging + "/export-young", 23LL * 3600 * 1000, now);
        setAge(staging + "/export-file", 48LL * 3600 * 1000, now);

        KeyboardCloudScreenState page(screenDeps(item.id()));
        QObject button;
        // Keeps the sheet open, so that the second tap falls into the running send.
        sheet->held = std::make_shared<DialogAnswer>();
        page.send(item.id(), &button);
        page.send(item.id(), &button);  // a second tap while the first send runs
        QTRY_COMPARE(sheet->requests.size(), 1);
        QVERIFY(page.busy());
        const ShareRequest request = sheet->requests.first();
        QCOMPARE(request.files.size(), 1);
        QCOMPARE(QFileInfo(request.files.first()).fileName(), QString("Offer_2024.pdf"));
        // The copy lies in a folder with the prefix that cleaning looks for, so a later send can
        // remove it once it is old.
        QVERIFY(QFileInfo(request.files.first()).dir().dirName().startsWith("export-"));
        QFile copy(request.files.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("pdf bytes"));
        QCOMPARE(request.anchor, std::optional<QRectF>(QRectF(10, 20, 80, 30)));
        QVERIFY(!QFileInfo::exists(staging + "/export-old"));
        QVERIFY(QFileInfo::exists(staging + "/export-young"));
        QVERIFY(QFileInfo::exists(staging + "/export-file"));

        sheet->held->resolve(true);
        QTRY_VERIFY(!page.busy());
        // Still one request after the first send has ended: the second tap was dropped, not put
        // off.
        QCOMPARE(sheet->requests.size(), 1);
        QVERIFY(toasts->shown.isEmpty());
        QVERIFY(QFileInfo::exists(request.files.first()));  // copies stay for the receiving app
    }

    void whatASendCannotDo_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("message");
        QTest::newRow("file not downloaded") << "missing"
                                             << "File is not on this device. Download it in Cloud Space and try again.";
        QTest::newRow("file unreadable") << "unreadable"
                                         << "Could not share. Please try again.";
        // The empty message means that no toast is expected. Without a button there is nothing to
        // anchor the sheet to, and the send ends quietly.
        QTest::newRow("button gone") << "button"
                                     << "";
    }
    void whatASendCannotDo()
    {
        QFETCH(QString, why);
        QFETCH(QString, message);
        const LibraryItem item = add("a.pdf");
        // Only the file goes; the library still lists the item, as it does for one that was never
        // downloaded.
        if (why == "missing")
            QVERIFY(QFile::remove(library->fileOf(item)));
        if (why == "unreadable") {  // a folder where the file belongs
            QVERIFY(QFile::remove(library->fileOf(item)));
            // Something now exists at the path, so this is not the missing file of the row above,
            // but it cannot be copied as a file. That leads to the general message.
            QVERIFY(QDir().mkpath(library->fileOf(item)));
        }
        // No item was handed over. A send works for any item of the library, not just for the one
        // the page was opened with.
        KeyboardCloudScreenState page(screenDeps());
        QObject button;  // a row's button, or none left once the copy is made
        // Awaits share directly, where send would return before the work is done, so the checks
        // below see the final state.
        awaitTask(page.share(item.id(), why == "button" ? nullptr : &button));
        QVERIFY(!page.busy());
        // In none of the three cases may the sheet open, whatever the user is told.
        QCOMPARE(sheet->requests.size(), 0);
        QCOMPARE(toasts->lastText(), message);
        if (why == "missing")
            QVERIFY(!QFileInfo::exists(staging));  // nothing staged, nothing cleaned
    }
};

// Needs the main with a GUI application, unlike the tests of the account folder, because
// pageShowsTheFiles opens a window.
QTEST_MAIN(TestKeyboardCloud)
#include "tst_keyboard_cloud.moc"
