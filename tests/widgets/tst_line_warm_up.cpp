// Lines drawn ahead while idle: nothing before it is active, steps that end when their time is
// over (a line is never split), lines given later drawn after the others, then no more steps.
#include "widgets/line_warm_up.h"

#include <QSignalSpy>
#include <QTest>

class TestLineWarmUp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawsEveryLineInSteps()
    {
        LineWarmUp warmUp;
        QFont font;
        font.setPixelSize(11);
        warmUp.setFont(font);
        warmUp.setInterval(0);
        warmUp.setStepMs(0);  // every step is over after its first line
        QSignalSpy steps(&warmUp, &LineWarmUp::stepped);
        warmUp.setLines({"Work / Mail \u2709\ufe0f", "\u4e2d\u6587 / \u0627\u0644\u0639\u0631\u0628\u064a\u0629",
                         "\u0939\u093f\u0928\u094d\u0926\u0940 \U0001F4E6"});
        QCoreApplication::processEvents();
        QCOMPARE(warmUp.drawn(), 0);

        warmUp.setActive(true);
        QTRY_COMPARE(warmUp.drawn(), 3);
        QCOMPARE(steps.count(), 3);

        warmUp.setLines(warmUp.lines() << "Later");
        QTRY_COMPARE(warmUp.drawn(), 4);
        QCoreApplication::processEvents();
        QCOMPARE(steps.count(), 4);

        // A step with time to spare draws all that is left; fewer lines than drawn are no fault.
        warmUp.setStepMs(10000);
        warmUp.setLines({"a", "b", "c", "d", "e", "f"});
        QTRY_COMPARE(warmUp.drawn(), 6);
        QCOMPARE(steps.count(), 5);
        warmUp.setLines({"a"});
        QCOMPARE(warmUp.drawn(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(steps.count(), 5);
    }
};

QTEST_MAIN(TestLineWarmUp)
#include "tst_line_warm_up.moc"
