// The channel trace prints every clipboard text that crosses a channel: a release build never
// prints it. This test is built like a release build (without the test hooks).
#include "embedder/channel_trace.h"

#include <QtTest>

class TstChannelTrace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void offInReleaseBuilds()
    {
#ifdef QUIPSTOW_TEST_HOOKS
        QFAIL("built with the test hooks");
#endif
        qputenv("QUIPSTOW_CHANNEL_TRACE", "1");
        QVERIFY(!channelTraceEnabled());
    }
};

QTEST_GUILESS_MAIN(TstChannelTrace)
#include "tst_channel_trace.moc"
