// The floating window's launcher: the desktop's negative answers and one start at a time.
#include "overlay/overlay_launcher.h"
#include "support/await.h"

#include <QPromise>
#include <QtTest>

#include <qcoro/qcorofuture.h>

#include <stdexcept>

namespace {
// The message text stands for something that must not reach the log, while the type's name must.
class Refused : public std::runtime_error {
public:
    Refused() : std::runtime_error("the secret reason") {}
};

// Kept outside the test because a Qt message handler is a plain function and cannot capture
// anything.
QStringList warnings;
void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings << text;
}
}  // namespace

class TstOverlayLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void desktopAnswersNo();
    void concurrentStartsShareOneRun();
    void failingStartLogsItsTypeAndYieldsFalse();
};

void TstOverlayLauncher::desktopAnswersNo()
{
    QVERIFY(!awaitTask(hasOverlayPermission()));
    QVERIFY(!awaitTask(startOverlay(nullptr)));
    QVERIFY(!awaitTask(startOverlay(this)));
    // Nothing to compare: on the desktop the call just has to finish without throwing.
    awaitTask(refreshOverlayAfterLocalWipe());
}

void TstOverlayLauncher::concurrentStartsShareOneRun()
{
    OverlayStartSerializer serializer;
    int runs = 0;
    QPromise<bool> gate;
    gate.start();
    QFuture<bool> opened = gate.future();
    auto action = [&runs, opened]() -> QCoro::Task<bool> {
        // Counted before the wait, so a second run would show up even while the first is still
        // held.
        ++runs;
        QFuture<bool> waiting = opened;
        const bool started = co_await waiting;
        co_return started;
    };
    // Empty means not finished yet, which a plain bool could not tell from a start that failed.
    std::optional<bool> first;
    std::optional<bool> second;
    auto a = [](OverlayStartSerializer *s, auto act, std::optional<bool> *out) -> QCoro::Task<> {
        *out = co_await s->run(act);
    }(&serializer, action, &first);
    auto b = [](OverlayStartSerializer *s, auto act, std::optional<bool> *out) -> QCoro::Task<> {
        *out = co_await s->run(act);
    }(&serializer, action, &second);
    // Both callers have asked by now and the gate is still shut, so the second one joins the first
    // one's run and gets its result.
    QVERIFY(serializer.pending());
    gate.addResult(true);
    gate.finish();
    QTRY_VERIFY(first.has_value() && second.has_value());
    QCOMPARE(runs, 1);
    QVERIFY(*first && *second);
    QVERIFY(!serializer.pending());

    // Once that start ended, the next one runs again.
    QVERIFY(!awaitTask(serializer.run([&runs]() -> QCoro::Task<bool> {
        ++runs;
        co_return false;
    })));
    QCOMPARE(runs, 2);
}

void TstOverlayLauncher::failingStartLogsItsTypeAndYieldsFalse()
{
    OverlayStartSerializer serializer;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    const bool started = awaitTask(serializer.run([]() -> QCoro::Task<bool> {
        throw Refused();
        // Not reached, but it makes the lambda a coroutine, so the exception is thrown inside the
        // task and not at the plain call.
        co_return true;
    }));
    // Put back before the checks, so the test's own handler is active for this one run only.
    qInstallMessageHandler(previous);
    QVERIFY(!started);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith("[VelmoraOverlay] start failed: "), qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains("Refused"), qPrintable(warnings.first()));
    QVERIFY(!warnings.first().contains("secret"));
    QVERIFY(!serializer.pending());
    // A failed start must not block the next one, which runs and returns its own result.
    int runs = 0;
    QVERIFY(awaitTask(serializer.run([&runs]() -> QCoro::Task<bool> {
        ++runs;
        co_return true;
    })));
    QCOMPARE(runs, 1);
}

QTEST_GUILESS_MAIN(TstOverlayLauncher)
#include "tst_overlay_launcher.moc"
