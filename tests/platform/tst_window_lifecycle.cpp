// The desktop life cycle: one resumed() per real return to the program, none for focus flicker.
#include "platform/window_lifecycle.h"

#include "support/fake_timing.h"

#include <QSignalSpy>
#include <QtTest>

// Each row of returns_data() is a small script that returns() plays against a fresh
// WindowLifecycle. Time comes from a FakeClock that moves only on +N, so long absences cost no
// waiting and the limits can be hit to the millisecond.
class TstWindowLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Events: A active, I inactive, H hidden, M minimised, W window shown again, +N the clock moves N ms.
    void returns_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("resumed");
        QTest::newRow("start-up") << "A" << 0;
        // The first activation is not a return, even 5000 ms after the start.
        QTest::newRow("start-up in the background") << "I +5000 A" << 0;
        QTest::newRow("focus away for a moment") << "A I +300 A" << 0;
        // Absences do not add up: 100 + 100 + 1999 is over 2000, but each one alone stays below
        // it.
        QTest::newRow("many flickers") << "A I +100 A I +100 A I +1999 A" << 0;
        // The limit is inclusive: exactly 2000 ms already counts.
        QTest::newRow("away past the grace period") << "A I +2000 A" << 1;
        // Minimising makes 50 ms enough, and W followed by A must still give one signal, not two.
        QTest::newRow("minimised and restored at once") << "A M I +50 W A" << 1;
        QTest::newRow("hidden by the application state") << "A H +10 A" << 1;
        QTest::newRow("two real returns") << "A I +3000 A I +3000 A" << 2;
        QTest::newRow("a return, then flicker") << "A I +3000 A I +10 A" << 1;
    }
    void returns()
    {
        QFETCH(QString, events);
        QFETCH(int, resumed);
        auto clock = std::make_shared<FakeClock>();
        WindowLifecycle lifecycle(nullptr, clock);
        QSignalSpy spy(&lifecycle, &AppLifecycle::resumed);
        for (const QString &e : events.split(' ')) {
            if (e.startsWith('+'))
                clock->advanceMs(e.mid(1).toLongLong());
            else if (e == "A")
                lifecycle.applicationStateChanged(Qt::ApplicationActive);
            else if (e == "I")
                lifecycle.applicationStateChanged(Qt::ApplicationInactive);
            else if (e == "H")
                lifecycle.applicationStateChanged(Qt::ApplicationHidden);
            else if (e == "M")
                lifecycle.windowVisibilityChanged(QWindow::Minimized);
            else if (e == "W")
                lifecycle.windowVisibilityChanged(QWindow::Windowed);
        }
        QCOMPARE(spy.size(), resumed);
        // A script ending in A must leave the state resumed, even where no signal was due.
        QCOMPARE(lifecycle.state(), events.endsWith('A') ? AppLifecycle::State::resumed : lifecycle.state());
    }
};

QTEST_MAIN(TstWindowLifecycle)
#include "tst_window_lifecycle.moc"
