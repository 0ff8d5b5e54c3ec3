// The main window under a window manager: zoom in place of maximise and full screen, closing,
// and the single-instance guard of the real program.

#include "host/main_host_window.h"
#include "host/x11_support.h"

#include "host/host_test_support.h"
#include "support/test_env.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace hosttest;

namespace {

// Asks the window manager to close a window, as its close button does.
void requestClose(uint32_t windowId)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_NET_CLOSE_WINDOW";
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = windowId;
    ev.type = reply->atom;
    ev.data.data32[1] = 2;
    std::free(reply);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
    xcb_flush(c);
    xcb_disconnect(c);
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Asks the window manager to maximise a window or make it full screen, as a pager or the
// window's own title bar does.
void requestState(uint32_t windowId, bool fullScreen)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = windowId;
    ev.type = atom(c, "_NET_WM_STATE");
    ev.data.data32[0] = 1;  // add
    ev.data.data32[1] = fullScreen ? atom(c, "_NET_WM_STATE_FULLSCREEN") : atom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
    ev.data.data32[2] = fullScreen ? 0 : atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
    ev.data.data32[3] = 2;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
    xcb_flush(c);
    xcb_disconnect(c);
}

QString activeWindow() { return QString::fromUtf8(runTool("xdotool", {"getactivewindow"}).out).trimmed(); }

}  // namespace

class HostWindowTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<MainHostWindow> window;

    // The column: 800 wide (the whole width on a narrower screen), centred, full height.
    QRect column() const
    {
        const QRect visible = window->screen()->availableGeometry();
        const int width = std::min(800, visible.width());
        return QRect(visible.center().x() + 1 - width / 2, visible.top(), width, visible.height());
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        window = std::make_unique<MainHostWindow>();
        window->wakeUp(nullptr);
        window->setGeometry(100, 120, 420, 500);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The window manager has taken the window in once it has put its frame around it.
        QTRY_VERIFY_WITH_TIMEOUT(!window->frameMargins().isNull(), 10000);
    }
    void cleanup()
    {
        window.reset();
        env.reset();
    }

    void maximiseAndFullScreenBecomeTheZoom_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("byProgram");  // asked for by the program rather than the window manager
        QTest::newRow("maximise") << false << false;
        QTest::newRow("full screen") << true << false;
        QTest::newRow("maximise by the program") << false << true;
        QTest::newRow("full screen by the program") << true << true;
    }
    void maximiseAndFullScreenBecomeTheZoom()
    {
        QFETCH(bool, fullScreen);
        QFETCH(bool, byProgram);
        auto ask = [&]() {
            if (byProgram) {
                fullScreen ? window->showFullScreen() : window->showMaximized();
                return;
            }
            // A busy window manager may drop a request sent right after it took the window in:
            // ask again while no state change has come of it.
            QSignalSpy changes(window.get(), &QWindow::windowStateChanged);
            for (int i = 0; i < 10 && changes.isEmpty(); ++i) {
                requestState(uint32_t(window->winId()), fullScreen);
                changes.wait(1000);
            }
        };
        QTRY_COMPARE(window->geometry(), QRect(100, 120, 420, 500));
        ask();
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry(), column(), 10000);
        QVERIFY(window->zoomRestoreFrame);
        QTest::qWait(200);
        QCOMPARE(window->windowStates(), Qt::WindowNoState);
        QCOMPARE(window->frameGeometry(), column());

        // Moved in between: the second zoom still returns to the frame before the first.
        window->setPosition(300, 60);
        // Moved on the server, not only in Qt's view, before the next request goes out.
        QTRY_COMPARE(x11WindowFrame(window.get())->inner.topLeft(), QPoint(300, 60));
        ask();
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), QRect(100, 120, 420, 500), 10000);
        QVERIFY(!window->zoomRestoreFrame);
        QCOMPARE(window->windowStates(), Qt::WindowNoState);
    }

    void closingWithPreventCloseAsksFirst()
    {
        QSignalSpy asked(window.get(), &MainHostWindow::closeRequested);
        window->setPreventClose(true);
        window->close();  // the same close request the window manager's close button makes
        QTRY_COMPARE(asked.count(), 1);
        QVERIFY(window->isVisible());
        window->destroyWindow();
        QTRY_VERIFY(!window->isVisible());
    }

    void secondLaunchShowsTheFirstAndClosingEnds()
    {
        const QString bin = qEnvironmentVariable("QUIPSTOW_BIN");
        if (bin.isEmpty())
            QSKIP("QUIPSTOW_BIN is not set");
        window.reset();
        // No test reaches the real service: the program's calls are refused at once on this machine.
        qputenv("QUIPSTOW_SERVICE_URL", "https://127.0.0.1:9");
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(bin, {});
        QVERIFY(first.waitForStarted());
        // Its window, found by its process id.
        QString id;
        const auto shownWindow = [&] {
            return QString::fromUtf8(
                       runTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(first.processId())}).out)
                .section('\n', 0, 0)
                .trimmed();
        };
        QVERIFY(QTest::qWaitFor(
            [&]() {
                id = shownWindow();
                return !id.isEmpty();
            },
            20000));
        // Minimised only once it has the focus: a window still being shown would be raised again.
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), id, 10000);
        // Hidden now. (The window manager may leave it named the active window while no other is
        // there to take the focus: that it is shown again below is what tells.) On a busy machine
        // the window was seen still shown after the request now and then; it is minimised again
        // should it stay or come back, as a user would.
        bool hidden = false;
        for (int i = 0; i < 5 && !hidden; ++i) {
            QCOMPARE(runTool("xdotool", {"windowminimize", "--sync", id}).exitCode, 0);
            hidden = QTest::qWaitFor([&] { return shownWindow().isEmpty(); }, 3000);
            if (hidden) {
                QTest::qWait(500);
                hidden = shownWindow().isEmpty();
            }
        }
        QVERIFY(hidden);

        const ToolResult second = runTool(bin, {}, {}, true, 20000);
        QCOMPARE(second.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(shownWindow(), id, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), id, 5000);
        QCOMPARE(first.state(), QProcess::Running);

        // Closed as by its close button (asked again should a busy window manager drop it).
        for (int i = 0; i < 10 && first.state() != QProcess::NotRunning; ++i) {
            requestClose(id.toUInt());
            first.waitForFinished(3000);
        }
        QCOMPARE(first.state(), QProcess::NotRunning);
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
    }
};

QTEST_MAIN(HostWindowTest)
#include "tst_host_window.moc"
