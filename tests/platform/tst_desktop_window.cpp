/*
 * Runs DesktopWindow against a recording window, a scripted display list and a storage that can
 * suspend a write, with time moved by hand. A test sets up the stored text and displays, awaits
 * init(), then changes the fake's frame and emits windowEvent, much as a window system would. The
 * result is read from the call log, the frame and the stored text. DesktopWindow gets plain
 * pointers to the window and displays, so both are declared before it and outlive it.
 */
#include "platform/desktop_window.h"

#include "foundation/file_storage.h"
#include "l10n/lang.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// The methods finish without suspending, so the order in calls is the order in which DesktopWindow
// made them.
class FakeWindow final : public WindowControl {
public:
    // Holds actions only. Titles have their own list and the queries isMinimized() and bounds()
    // leave no entry, so exact comparisons of this list are not disturbed by them.
    QStringList calls;
    Options options;
    // What bounds() answers. Tests write to it directly to play a user moving or resizing the
    // window; no event goes out unless the test emits one.
    QRectF frame{100, 100, 420, 820};
    bool minimized = false;
    QStringList titles;

    QCoro::Task<> ensureInitialized() override
    {
        calls << "init";
        co_return;
    }
    QCoro::Task<> setPreventClose(bool prevent) override
    {
        // The flag is formatted as a number, so true is logged as "preventClose:1".
        calls << QString("preventClose:%1").arg(prevent);
        co_return;
    }
    QCoro::Task<> waitUntilReadyToShow(Options o, std::function<QCoro::Task<>()> callback) override
    {
        calls << "ready";
        options = o;
        // Takes the requested size before the callback runs and leaves the position alone. The
        // minimum and maximum are not applied here, so any clamping a test sees was done by
        // DesktopWindow.
        frame.setSize(o.size);
        co_await callback();
    }
    QCoro::Task<> setPosition(QPointF p) override
    {
        calls << "position";
        // Moves the whole frame; setTopLeft would keep the far corner in place and change the
        // size.
        frame.moveTopLeft(p);
        co_return;
    }
    // The argument is not recorded, so tests can tell that the call came but not with which value.
    QCoro::Task<> setResizable(bool) override
    {
        calls << "resizable";
        co_return;
    }
    QCoro::Task<> setMaximizable(bool) override
    {
        calls << "maximizable";
        co_return;
    }
    QCoro::Task<> show() override
    {
        calls << "show";
        co_return;
    }
    QCoro::Task<> focus() override
    {
        calls << "focus";
        co_return;
    }
    QCoro::Task<> setTitle(QString title) override
    {
        titles << title;
        co_return;
    }
    QCoro::Task<bool> isMinimized() override { co_return minimized; }
    QCoro::Task<QRectF> bounds() override { co_return frame; }
    QCoro::Task<> destroy() override
    {
        calls << "destroy";
        co_return;
    }
    QCoro::Task<> setAlwaysOnTop(bool onTop) override
    {
        calls << QString("onTop:%1").arg(onTop);
        co_return;
    }
};

class FakeDisplays final : public Displays {
public:
    QList<DisplayInfo> displays;
    bool fail = false;
    QCoro::Task<QList<DisplayInfo>> allDisplays() override
    {
        // Thrown inside a coroutine, so the exception is kept in the task and reaches the caller
        // at its co_await.
        if (fail)
            throw std::runtime_error("no displays");
        co_return displays;
    }
    static DisplayInfo make(QRectF visible, QSizeF full)
    {
        DisplayInfo d;
        d.size = full;
        d.visiblePosition = visible.topLeft();
        d.visibleSize = visible.size();
        return d;
    }
};

// Counts writes and can hold them until released.
class CountingStorage final : public PhraseStorage {
public:
    // Empty means nothing has been stored yet, which is what a first run reads.
    std::optional<QString> text;
    QStringList writes;
    // Works for one write: the write that sees it clears it and suspends.
    bool hold = false;
    // Filled once a write has suspended, so a test can wait for it to become non-empty.
    std::function<void()> release;
    QCoro::Task<std::optional<QString>> read() override { co_return text; }
    QCoro::Task<> write(QString t) override
    {
        if (hold) {
            // Cleared before suspending, so that a write queued behind this one runs straight
            // through.
            hold = false;
            // Waits until the test calls release().
            struct Awaiter {
                std::function<void()> *slot;
                bool await_ready() const noexcept { return false; }
                void await_suspend(std::coroutine_handle<> h)
                {
                    *slot = [h] { h.resume(); };
                }
                void await_resume() const noexcept {}
            } awaiter{&release};
            co_await awaiter;
        }
        // Reached only after the wait, so a held write is not counted until it has been released.
        writes << t;
        text = t;
    }
};

// The usable part of a 1920 x 1080 display with 25 pixels taken at the top: 25 + 1055 = 1080.
QRectF fhd() { return QRectF(0, 25, 1920, 1055); }

}  // namespace

class TestDesktopWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With no stored text the default 420 x 820 is centred in the usable area: x = (1920 - 420) /
    // 2 = 750 and y = 25 + (1055 - 820) / 2 = 142.5.
    void firstRunOpensCentred()
    {
        FakeWindow window;
        FakeDisplays displays;
        displays.displays = {FakeDisplays::make(fhd(), {1920, 1080})};
        auto storage = std::make_shared<CountingStorage>();
        DesktopWindow desktop(&window, &displays, std::make_shared<FakeTimers>(), storage);
        Lang::setCurrent(AppLang::en);
        awaitTask(desktop.init());
        // Fixes the order as well as the set of calls: the position is set before show, so the
        // window does not appear in one place and then jump.
        QCOMPARE(
            window.calls,
            (QStringList{"init", "preventClose:1", "ready", "position", "resizable", "maximizable", "show", "focus"}));
        QCOMPARE(window.options.size, QSizeF(420, 820));
        QCOMPARE(window.options.minimumSize, QSizeF(220, 400));
        QCOMPARE(window.options.maximumSize, QSizeF(800, 100000));
        QCOMPARE(window.options.title, QString("Quipstow"));
        QCOMPARE(window.frame, QRectF(750, 25 + (1055 - 820) / 2.0, 420, 820));
        QVERIFY(storage->writes.isEmpty());

        Lang::setCurrent(AppLang::zh);
        // value(0) gives an empty string while the list is still empty, so polling can begin
        // before the title arrives.
        QTRY_COMPARE(window.titles.value(0), QString::fromUtf8("栖词"));
        // The language is shared by the whole process, so it is put back for the tests that
        // follow.
        Lang::setCurrent(AppLang::en);
    }

    void fitOnScreen_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QRectF>("expected");
        const QRectF second(1920, 0, 1280, 1024);
        // Lies wholly on the second display, which spans x 1920 to 3200, so it is unchanged.
        QTest::newRow("kept") << QByteArray(R"({"width":500.0,"height":700.0,"x":1950.0,"y":30.0})")
                              << QRectF(1950, 30, 500, 700);
        // Touches neither display, so it moves to the lower right corner of the first: x = 1920 -
        // 500 = 1420, y = 1080 - 700 = 380.
        QTest::newRow("display gone") << QByteArray(R"({"width":500.0,"height":700.0,"x":5000.0,"y":3000.0})")
                                      << QRectF(1420, 1080 - 700, 500, 700);
        // The height is cut to the usable 1055, which leaves y = 25 as the only place it fits.
        QTest::newRow("taller than display")
            << QByteArray(R"({"width":420.0,"height":5000.0,"x":10.0,"y":300.0})") << QRectF(10, 25, 420, 1055);
        // The width is cut to the maximum of 800 while the position stays.
        QTest::newRow("too wide") << QByteArray(R"({"width":900.0,"height":820.0,"x":10.0,"y":100.0})")
                                  << QRectF(10, 100, 800, 820);
        // One value of the wrong type discards the whole file: x and y are valid here, yet the
        // default frame is expected.
        QTest::newRow("width as text") << QByteArray(R"({"width":"420","height":820,"x":10,"y":100})")
                                       << QRectF(750, 25 + (1055 - 820) / 2.0, 420, 820);
        // Half a position counts as none, so x = 10 is dropped and the stored size is centred:
        // (1920 - 500) / 2 = 710.
        QTest::newRow("no y") << QByteArray(R"({"width":500,"height":600,"x":10})")
                              << QRectF(710, 25 + (1055 - 600) / 2.0, 500, 600);
        QTest::newRow("not JSON") << QByteArray("{") << QRectF(750, 25 + (1055 - 820) / 2.0, 420, 820);
    }
    void fitOnScreen()
    {
        QFETCH(QByteArray, file);
        QFETCH(QRectF, expected);
        FakeDisplays displays;
        displays.displays = {FakeDisplays::make(fhd(), {1920, 1080}),
                             FakeDisplays::make(QRectF(1920, 0, 1280, 1024), {1280, 1024})};
        auto storage = std::make_shared<CountingStorage>();
        storage->text = QString::fromUtf8(file);
        const DesktopWindowSettings loaded = awaitTask(DesktopWindowSettings::load(storage));
        const DesktopWindowSettings fitted = awaitTask(DesktopWindow::fitOnScreen(loaded, &displays));
        // Both optionals are dereferenced, so fitting has to supply a position even when the file
        // had none.
        QCOMPARE(QRectF(*fitted.x, *fitted.y, fitted.width, fitted.height), expected);

        // When the displays cannot be listed, the loaded settings come back as they were,
        // unfitted.
        displays.fail = true;
        QCOMPARE(awaitTask(DesktopWindow::fitOnScreen(loaded, &displays)), loaded);
    }

    // Moves within 400 ms write once, the last frame; nothing while minimised; the saved frame
    // comes back unchanged on the next start.
    void saverDebouncesAndRestoresWithoutDrift()
    {
        TestEnv env;
        FakeWindow window;
        FakeDisplays displays;
        displays.displays = {FakeDisplays::make(fhd(), {1920, 1080})};
        auto timers = std::make_shared<FakeTimers>();
        auto storage = std::make_shared<FileStorage>("desktop_window.json");
        DesktopWindow desktop(&window, &displays, timers, storage);
        awaitTask(desktop.init());
        const QString path = env.appDataDir() + "/desktop_window.json";

        for (int i = 0; i < 5; ++i) {
            window.frame.moveTopLeft(QPointF(200 + i, 150));
            // Alternates the two event names to show that they restart the same wait.
            emit window.windowEvent(i % 2 ? "move" : "resized");
            timers->advance(100);
        }
        // 500 ms have passed since the first event, so the wait counts from the latest one.
        QVERIFY(!QFile::exists(path));
        timers->advance(299);  // 399 ms after the last move
        QCoreApplication::processEvents();
        QVERIFY(!QFile::exists(path));
        // Changed without an event: the frame is read when the timer fires, not when the event
        // came. The width of 900 is stored as 800.
        window.frame.setWidth(900);
        timers->advance(1);
        QTRY_VERIFY(QFile::exists(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte by byte, so the key order and the ".0" of whole numbers are part of the
        // expected format.
        QCOMPARE(f.readAll(), QByteArray(R"({"width":800.0,"height":820.0,"x":204.0,"y":150.0})"));
        QCOMPARE(timers->activeCount(), 0);

        FakeWindow again;
        DesktopWindow second(&again, &displays, std::make_shared<FakeTimers>(), storage);
        awaitTask(second.init());
        QCOMPARE(again.frame, QRectF(204, 150, 800, 820));

        // Minimised: the timer runs, nothing is written.
        QVERIFY(QFile::remove(path));
        window.minimized = true;
        emit window.windowEvent("moved");
        timers->advance(400);
        awaitTask(desktop.save());
        QVERIFY(!QFile::exists(path));
    }

    // The frame events of showing the window where the file puts it write nothing; a real move
    // writes once.
    void unchangedFrameIsNotWrittenAgain()
    {
        FakeWindow window;
        FakeDisplays displays;
        displays.displays = {FakeDisplays::make(fhd(), {1920, 1080})};
        auto timers = std::make_shared<FakeTimers>();
        auto storage = std::make_shared<CountingStorage>();
        storage->text = QStringLiteral(R"({"width":500.0,"height":700.0,"x":100.0,"y":50.0})");
        DesktopWindow desktop(&window, &displays, timers, storage);
        awaitTask(desktop.init());
        emit window.windowEvent("moved");
        emit window.windowEvent("resized");
        // Both the timer's save and the direct one below must notice that the frame equals the
        // stored one.
        timers->advance(400);
        awaitTask(desktop.save());
        QVERIFY(storage->writes.isEmpty());

        window.frame.moveTopLeft(QPointF(120, 50));
        emit window.windowEvent("moved");
        timers->advance(400);
        QTRY_COMPARE(storage->writes.size(), 1);
        awaitTask(desktop.save());
        QCOMPARE(storage->writes.size(), 1);
    }

    // Closing saves the last frame behind a running save, then destroys the window.
    void closeSavesThenDestroys()
    {
        FakeWindow window;
        FakeDisplays displays;
        auto timers = std::make_shared<FakeTimers>();
        auto storage = std::make_shared<CountingStorage>();
        DesktopWindow desktop(&window, &displays, timers, storage);
        awaitTask(desktop.init());
        // Drops the calls made by init(), leaving those that closing causes.
        window.calls.clear();

        storage->hold = true;
        window.frame = QRectF(10, 20, 300, 500);
        emit window.windowEvent("move");
        // Starts a save of the frame at x = 10, which stops inside the storage.
        timers->advance(400);
        QTRY_VERIFY(bool(storage->release));
        // Changed while the first save is held, so the save made on closing has to read the frame
        // afresh.
        window.frame = QRectF(30, 40, 300, 500);
        emit window.windowEvent("close");
        emit window.windowEvent("move");  // after a close attempt nothing is scheduled
        QCOMPARE(timers->activeCount(), 0);
        QCoreApplication::processEvents();
        QVERIFY(!window.calls.contains("destroy"));
        // Resuming runs the rest of the write inside this call, so a copy is called rather than
        // the slot that a held write assigns to.
        auto release = storage->release;
        release();
        QTRY_VERIFY(window.calls.contains("destroy"));
        QCOMPARE(storage->writes.size(), 2);
        QVERIFY(storage->writes[1].contains(R"("x":30.0)"));
        // A repeated close after the window is gone must not destroy it twice.
        emit window.windowEvent("close");
        QCoreApplication::processEvents();
        QCOMPARE(window.calls.count("destroy"), 1);
    }

    // init() is not called, and the exact list shows that the setting reaches the window without
    // triggering it.
    void alwaysOnTop()
    {
        FakeWindow window;
        FakeDisplays displays;
        DesktopWindow desktop(&window, &displays, std::make_shared<FakeTimers>(), std::make_shared<CountingStorage>());
        awaitTask(desktop.setAlwaysOnTop(true));
        awaitTask(desktop.setAlwaysOnTop(false));
        QCOMPARE(window.calls, (QStringList{"onTop:1", "onTop:0"}));
    }
};

// Supplies main() with an application object, whose event loop the QTRY checks spin. The generated
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDesktopWindow)
#include "tst_desktop_window.moc"
