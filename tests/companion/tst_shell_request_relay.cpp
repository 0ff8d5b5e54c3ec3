// The companion keyboard's library requests bring their tab to the front.
#include "companion/shell_request_relay.h"
#include "data/library_requests.h"
#include "screens/shell/main_shell.h"

#include "support/fake_seams.h"

#include <QSignalSpy>
#include <QtTest>

class TestShellRequestRelay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestsBringTheirTab()
    {
        LibraryRequests requests;
        FakeNavigator navigator;
        ManualFrames frames;

        // A document-library request pending before the relay existed is honoured once, after a
        // frame; the burst that follows is ignored while it is handled.
        requests.setCloudOpenRequest(true);
        ShellMemory memory;
        MainShellState shell({.navigator = &navigator, .frames = &frames, .memory = &memory});
        QSignalSpy tabSpy(&shell, &MainShellState::tabChanged);
        auto *relay = new ShellRequestRelay(&shell, &requests, &frames);
        QVERIFY(relay->handlingCloudRequest());
        QVERIFY(!requests.cloudOpenRequest());
        requests.setCloudAddRequest(QStringLiteral("g1"));
        requests.setCloudOpenRequest(true);
        QCOMPARE(shell.tab(), 0);
        frames.drawFrame();
        QCOMPARE(navigator.popToFirstCalls, 1);  // the pop was registered first and ran first
        QCOMPARE(shell.tab(), 2);
        QCOMPARE(tabSpy.count(), 1);
        QVERIFY(!relay->handlingCloudRequest());
        // The library view consumes the values; until then each notification is honoured again.
        requests.setCloudAddRequest(std::nullopt);
        requests.setCloudOpenRequest(false);
        frames.drawFrame();
        const int pops = navigator.popToFirstCalls;

        // An image-library request shows Images at once and pops after the next frame.
        requests.setLibraryRenameRequest(QStringLiteral("item1"));
        QCOMPARE(shell.tab(), 1);
        QCOMPARE(memory.lastTab, 1);
        frames.drawFrame();
        QCOMPARE(navigator.popToFirstCalls, pops + 1);
        requests.setLibraryRenameRequest(std::nullopt);
    }
};

QTEST_MAIN(TestShellRequestRelay)
#include "tst_shell_request_relay.moc"
