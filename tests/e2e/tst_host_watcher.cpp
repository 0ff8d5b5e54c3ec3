// The pasteboard watcher "quipnest/desktop_clipboard": texts copied by other programs and by the
// host itself, as they come back from "drain".

#include "embedder/method_channel.h"
#include "host/desktop_clipboard_channel.h"
#include "host/main_host_window.h"

#include "host/host_test_support.h"
#include "support/fake_timing.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

using namespace hosttest;

namespace {
// Tests the clipboard watcher against the real X clipboard but with hand-driven time. A copy by
// xclip, a helper process or the host raises the window's change count; the test waits for that,
// then advances the fake timers so that the watcher looks at the clipboard, and reads the texts
// with "drain". The program doubles as its own helper: with an environment variable set, main()
// offers a secret text instead of running the tests.
const QString kWatcher = QStringLiteral("quipnest/desktop_clipboard");
const QString kClipboard = QStringLiteral("quipnest/clipboard");

// Another program takes the clipboard with this content (xclip serves it from the background).
void xclipCopy(const QByteArray &data, const QString &type = QString())
{
    QStringList args{"-selection", "clipboard", "-i"};
    if (!type.isEmpty())
        args << "-t" << type;
    QCOMPARE(runTool("xclip", args, data).exitCode, 0);
}

// Runs a helper copy of this test program that owns the clipboard with a text marked secret.
int offerSecretMain(int argc, char **argv)
{
    // The helper runs as a process of its own because the clipboard must belong to another X
    // client.
    QGuiApplication app(argc, argv);
    auto *md = new QMimeData;
    md->setText(QStringLiteral("hunter2"));
    md->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    QGuiApplication::clipboard()->setMimeData(md, QClipboard::Clipboard);
    // Tells the waiting test that the clipboard has been set. Standard output is a pipe here and
    // therefore buffered, so without the flush the line would not arrive while the helper runs.
    std::puts("ready");
    std::fflush(stdout);
    // An X clipboard owner hands out its data on request, so the event loop has to run until the
    // test kills the process.
    return app.exec();
}
}  // namespace

class HostWatcherTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    std::shared_ptr<FakeTimers> timers;
    std::unique_ptr<MainHostWindow> window;

    QStringList drain()
    {
        return call(*window, kWatcher, "drain").toStringList().value_or(QStringList{"<not a list>"});
    }
    // Waits until the host has seen a new owner of the clipboard, then lets one tick pass.
    void tickAfterChange(qint64 before)
    {
        QTRY_VERIFY_WITH_TIMEOUT(window->pasteboardChangeCount() > before, 5000);
        timers->advance(50);
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        timers = std::make_shared<FakeTimers>();
        window = std::make_unique<MainHostWindow>();
        // Set before "start" is called, so that the watcher's timer is one the test can advance.
        window->setTimerFactory(timers);
        window->wakeUp(nullptr);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup()
    {
        window.reset();
        env.reset();
    }

    void drainBeforeStartIsEmpty()
    {
        QCOMPARE(drain(), QStringList());
        // The timer is made by "start", not with the window.
        QVERIFY(!window->clipboardTimer);
        QVERIFY(notImplemented(*window, kWatcher, "stop"));
    }

    void textsOfOtherProgramsComeBackOldestFirst()
    {
        qint64 count = window->pasteboardChangeCount();
        xclipCopy("before start");
        QTRY_VERIFY_WITH_TIMEOUT(window->pasteboardChangeCount() > count, 5000);
        call(*window, kWatcher, "start");
        timers->advance(200);
        QCOMPARE(drain(), QStringList());  // what was there before "start" is not a new copy

        count = window->pasteboardChangeCount();
        xclipCopy("one");
        tickAfterChange(count);
        count = window->pasteboardChangeCount();
        xclipCopy("   ");
        tickAfterChange(count);
        count = window->pasteboardChangeCount();
        xclipCopy("one");
        tickAfterChange(count);
        // Blank text and repeats are kept as they came, and draining empties the list, so the next
        // call returns nothing.
        QCOMPARE(drain(), QStringList({"one", "   ", "one"}));
        QCOMPARE(drain(), QStringList());

        // Two copies within one tick: only the later one.
        count = window->pasteboardChangeCount();
        xclipCopy("first");
        // Time stands still between the two copies. By the time a tick reads the clipboard it
        // holds "second", and "first" can no longer be fetched.
        QTRY_VERIFY_WITH_TIMEOUT(window->pasteboardChangeCount() > count, 5000);
        count = window->pasteboardChangeCount();
        xclipCopy("second");
        QTRY_VERIFY_WITH_TIMEOUT(window->pasteboardChangeCount() > count, 5000);
        timers->advance(50);
        timers->advance(50);
        QCOMPARE(drain(), QStringList({"second"}));
    }

    void secondStartChangesNothing()
    {
        call(*window, kWatcher, "start");
        auto *timer = window->clipboardTimer.get();
        const qint64 seen = window->clipboardCount;
        const qint64 count = window->pasteboardChangeCount();
        xclipCopy("later");
        QTRY_VERIFY_WITH_TIMEOUT(window->pasteboardChangeCount() > count, 5000);
        // The copy is still unseen at this point. Were the second "start" to take the current
        // count as its new baseline, "later" would pass for old content and never be drained.
        call(*window, kWatcher, "start");
        QCOMPARE(window->clipboardTimer.get(), timer);
        QCOMPARE(window->clipboardCount, seen);
        QCOMPARE(timers->activeCount(), 1);
        timers->advance(50);
        QCOMPARE(drain(), QStringList({"later"}));
    }

    void changesWithoutTextAreNotRecorded()
    {
        call(*window, kWatcher, "start");
        const QString pic = makePicture(env->root() + "/p.png", 8, 8, Qt::red);
        QFile f(pic);
        QVERIFY(f.open(QIODevice::ReadOnly));
        qint64 count = window->pasteboardChangeCount();
        xclipCopy(f.readAll(), "image/png");
        tickAfterChange(count);

        count = window->pasteboardChangeCount();
        xclipCopy(QByteArray());
        // The change count may stay as it is, so tickAfterChange() could time out here.
        QTest::qWait(300);  // an empty input may not even take the clipboard
        timers->advance(50);

        // Our own "copyFile" offers a file URL, not a text.
        count = window->pasteboardChangeCount();
        QCOMPARE(call(*window, kClipboard, "copyFile", map({{"path", pic}, {"isImage", true}})), Value(true));
        tickAfterChange(count);
        QCOMPARE(drain(), QStringList());
        // The changes without text were still looked at and counted as seen, so they are not
        // examined again.
        QCOMPARE(window->clipboardCount, window->pasteboardChangeCount());
    }

    // The host's own copy is recorded. The App hears "pending" when a text starts waiting, and
    // the tick rests while the clipboard does not change.
    void ownCopyIsRecorded()
    {
        int pendingCalls = 0;
        // This is the other direction of the same channel: the host calls, and the test answers as
        // the App.
        MethodChannel(kWatcher, window->appMessenger())
            .setMethodCallHandler([&pendingCalls](const MethodCall &call, MethodResult result) {
                pendingCalls += call.method == "pending";
                result.success();
            });
        call(*window, kWatcher, "start");
        // The timer exists after "start" but runs only once the clipboard has changed, and stops
        // again after the tick.
        QVERIFY(!window->clipboardTimer->isActive());
        qint64 count = window->pasteboardChangeCount();
        call(*window, kClipboard, "copy", map({{"text", "a phrase"}}));
        tickAfterChange(count);
        QVERIFY(!window->clipboardTimer->isActive());
        QTRY_COMPARE(pendingCalls, 1);
        // "a phrase" has not been drained yet, so "another" joins a list that is not empty and
        // "pending" stays at 1. The drain below empties the list, and "third" brings the count to
        // 2.
        count = window->pasteboardChangeCount();
        call(*window, kClipboard, "copy", map({{"text", "another"}}));
        tickAfterChange(count);
        QCOMPARE(drain(), QStringList({"a phrase", "another"}));
        QCOMPARE(pendingCalls, 1);  // the second text joined one already waiting
        count = window->pasteboardChangeCount();
        call(*window, kClipboard, "copy", map({{"text", "third"}}));
        tickAfterChange(count);
        QTRY_COMPARE(pendingCalls, 2);
    }

    void secretsOfPasswordManagersAreSkipped()
    {
        call(*window, kWatcher, "start");
        // Offered by another program...
        QProcess helper;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        // Set for the child only; main() there sees it and runs offerSecretMain().
        pe.insert("QUIPSTOW_TEST_HELPER", "offer-secret");
        helper.setProcessEnvironment(pe);
        qint64 count = window->pasteboardChangeCount();
        helper.start(QCoreApplication::applicationFilePath(), {});
        // Waits for the helper's "ready" line.
        QVERIFY(helper.waitForReadyRead(10000));
        tickAfterChange(count);
        QCOMPARE(drain(), QStringList());
        // ...and by this one.
        count = window->pasteboardChangeCount();
        auto *md = new QMimeData;
        md->setText("pa55word");
        md->setData("x-kde-passwordManagerHint", "secret");
        QGuiApplication::clipboard()->setMimeData(md);
        tickAfterChange(count);
        QCOMPARE(drain(), QStringList());
        // A hint other than "secret" does not hide the text.
        count = window->pasteboardChangeCount();
        // The clipboard took ownership of the earlier object, so each offer needs a new one.
        md = new QMimeData;
        md->setText("visible");
        md->setData("x-kde-passwordManagerHint", "other");
        QGuiApplication::clipboard()->setMimeData(md);
        tickAfterChange(count);
        QCOMPARE(drain(), QStringList({"visible"}));
        // The helper's event loop does not end by itself.
        helper.kill();
        helper.waitForFinished();
    }

    // X keeps the primary selection, filled by marking text, apart from the clipboard. It must not
    // even raise the change count.
    void primarySelectionIsIgnored()
    {
        call(*window, kWatcher, "start");
        const qint64 count = window->pasteboardChangeCount();
        QCOMPARE(runTool("xclip", {"-selection", "primary", "-i"}, "selected").exitCode, 0);
        QTest::qWait(200);
        timers->advance(50);
        QCOMPARE(window->pasteboardChangeCount(), count);
        QCOMPARE(drain(), QStringList());
    }
};

int main(int argc, char **argv)
{
    // Checked before the application object below is made, because offerSecretMain() creates its
    // own and a process may have only one.
    if (qEnvironmentVariable("QUIPSTOW_TEST_HELPER") == QLatin1String("offer-secret"))
        return offerSecretMain(argc, argv);
    QGuiApplication app(argc, argv);
    HostWatcherTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_watcher.moc"
