// The host's platform services and what of the host works without X11.

#include "host/main_host_window.h"
#include "host/services/host_image_compressor.h"
#include "host/services/host_platform_services.h"
#include "host/services/host_window_control.h"
#include "host/single_instance.h"

#include "host/host_test_support.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace hosttest;

namespace {
// A JPEG stored 40 x 20 whose orientation tag turns it to stand 20 x 40.
QByteArray rotatedJpeg()
{
    // The picture is wider than high as stored and higher than wide once turned, so a step that
    // ignores the orientation gives a size with the sides swapped and fails the comparison.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // This has to be set before write(), which stores it as metadata beside the unturned pixels.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    writer.write(image);
    return bytes;
}

// Decodes the whole picture instead of asking for the header's size, so broken output is noticed
// too: a failed read gives a null image of size 0 x 0, which no expected size equals.
QSize sizeOf(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    QImageReader reader(&b);
    // With this the size is the upright one, whether the compressor turned the pixels or kept the
    // tag.
    reader.setAutoTransform(true);
    return reader.read().size();
}
}  // namespace

class HostServicesTest : public QObject {
    Q_OBJECT
private slots:
    void compressorScalesDownWithOrientation_data()
    {
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<int>("minHeight");
        QTest::addColumn<QSize>("expected");
        // The sizes count from the upright 20 x 40, and the larger of the two ratios is the scale:
        // here 10/20 = 0.5 beats 10/40 = 0.25, giving 10 x 20.
        QTest::newRow("covers the smaller side") << 10 << 10 << QSize(10, 20);
        // The ratios are 5/20 = 0.25 and 30/40 = 0.75, so the height sets the scale and the width
        // becomes 15, above the minimum of 5.
        QTest::newRow("height decides") << 5 << 30 << QSize(15, 30);
        // The ratios of 5 and 2.5 would enlarge the picture; the size stays as it was.
        QTest::newRow("never scaled up") << 100 << 100 << QSize(20, 40);
    }
    void compressorScalesDownWithOrientation()
    {
        QFETCH(int, minWidth);
        QFETCH(int, minHeight);
        QFETCH(QSize, expected);
        HostImageCompressor compressor;
        const auto out = awaitTask(compressor.compress(rotatedJpeg(), minWidth, minHeight, 80, CompressFormat::jpeg));
        QVERIFY(out);
        // A JPEG stream starts with these two bytes, so the format is checked apart from the size.
        QVERIFY(out->startsWith("\xff\xd8"));
        QCOMPARE(sizeOf(*out), expected);
    }

    void compressorFormatsAndFailures()
    {
        HostImageCompressor compressor;
        // Minimums of 0 ask for no scaling down, so the picture keeps its upright size.
        const auto png = awaitTask(compressor.compress(rotatedJpeg(), 0, 0, 80, CompressFormat::png));
        QVERIFY(png && png->startsWith("\x89PNG"));
        QCOMPARE(sizeOf(*png), QSize(20, 40));
        // Input that cannot be decoded, empty bytes included, gives a result without a value.
        QVERIFY(!awaitTask(compressor.compress("not a picture", 10, 10, 80, CompressFormat::jpeg)));
        QVERIFY(!awaitTask(compressor.compress(QByteArray(), 10, 10, 80, CompressFormat::jpeg)));
    }

    void displaysListThePrimaryFirst()
    {
        HostDisplays displays;
        const QList<DisplayInfo> all = awaitTask(displays.allDisplays());
        QVERIFY(!all.isEmpty());
        QCOMPARE(all.first().id, QGuiApplication::primaryScreen()->name());
        // The size is optional, so its presence is tested before it is read.
        QVERIFY(all.first().visibleSize && !all.first().visibleSize->isEmpty());
    }

    void windowControlPreventCloseAndDestroy()
    {
        TestEnv env;
        MainHostWindow window;
        window.wakeUp(nullptr);
        auto *control = window.services().get<WindowControl>();
        QVERIFY(control);
        QStringList events;
        connect(control, &WindowControl::windowEvent, this, [&events](const QString &e) { events << e; });

        bool shown = false;
        WindowControl::Options options{QSizeF(420, 820), QSizeF(220, 400), QSizeF(800, 100000), "Quipstow"};
        // The callback is a coroutine that shows the window itself. The flag is set only after
        // show() has finished, so it proves that the callback ran to its end before the outer task
        // completed.
        awaitTask(control->waitUntilReadyToShow(options, [&shown, control]() -> QCoro::Task<> {
            co_await control->show();
            shown = true;
        }));
        QVERIFY(shown && window.isVisible());
        // The size asked for is the frame's, as positions and bounds are.
        QCOMPARE(window.frameGeometry().size(), QSize(420, 820));
        QCOMPARE(window.maximumSize(), QSize(800, 100000));
        QCOMPARE(window.title(), QStringLiteral("Quipstow"));
        awaitTask(control->setPosition(QPointF(30, 40)));
        QCOMPARE(awaitTask(control->bounds()), QRectF(30, 40, 420, 820));
        // The event may arrive after setPosition has completed, so the check keeps the event loop
        // running until it does.
        QTRY_VERIFY(events.contains("move"));

        awaitTask(control->setPreventClose(true));
        // With closing prevented, close() leaves the window visible and is reported as one "close"
        // event. The prevention is still on when destroy() follows, which takes the window away
        // regardless.
        window.close();
        QVERIFY(window.isVisible());
        QCOMPARE(events.count("close"), 1);
        awaitTask(control->destroy());
        QVERIFY(!window.isVisible());
    }

    void withoutX11TheHotKeyCannotRegister()
    {
        TestEnv env;
        MainHostWindow window;
        window.wakeUp(nullptr);
        const QString ch = QStringLiteral("quipnest/hotkey");
        // A failed registration is an ordinary answer holding the error, not an exception or a
        // missing method.
        QCOMPARE(call(window, ch, "register", map({{"keyCode", 33}, {"modifiers", 2}})),
                 map({{"success", false}, {"error", "register"}}));
        // The same key without modifiers is answered as not implemented, unlike the failure map
        // above, so callers have to tell the two answers apart.
        QVERIFY(notImplemented(window, ch, "register", map({{"keyCode", 33}, {"modifiers", 0}})));
        QVERIFY(call(window, ch, "capture", Value()).isNull());
        QVERIFY(notImplemented(window, ch, "toggle"));
    }

    void secondCopyAsksTheFirstToShow()
    {
        TestEnv env;
        QDir().mkpath(env.appDataDir());
        SingleInstance first(env.appDataDir());
        QCOMPARE(first.acquire(), SingleInstance::Outcome::primary);
        // The spy is in place before the second copy exists, so a request sent by acquire() itself
        // would be counted as well.
        QSignalSpy shown(&first, &SingleInstance::showRequested);

        SingleInstance second(env.appDataDir());
        QCOMPARE(second.acquire(), SingleInstance::Outcome::otherRunning);
        // The second copy blocks while it asks; the first answers from this thread's event loop.
        QFuture<bool> asked = QtConcurrent::run([path = env.appDataDir()]() {
            // The worker builds its own instance from a copied path and shares no object with the
            // test's thread.
            SingleInstance other(path);
            return other.askRunningToShow(10000);
        });
        // Waiting here runs the event loop in which the first copy answers. The limit exceeds the
        // 10000 ms of the request, so an unanswered one ends with false before this gives up.
        QTRY_VERIFY_WITH_TIMEOUT(asked.isFinished(), 15000);
        QVERIFY(asked.result());
        QCOMPARE(shown.count(), 1);
    }

    void askingWhenNoneAnswersFails()
    {
        TestEnv env;
        QDir().mkpath(env.appDataDir());
        SingleInstance lone(env.appDataDir());
        // No instance has called acquire() for this folder, so the request ends with false.
        QVERIFY(!lone.askRunningToShow(300));
    }

    // Opening a file reports what xdg-open's exit says (a stand-in for it here records each call):
    // no program for the file is a failure, not a success; launchers and executables are never
    // handed on, and a missing file is not either.
    void fileOpenerReportsWhetherAProgramOpenedTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("asked");
        QTest::newRow("opened") << "Plan.pdf" << 0 << int(OpenFileResult::done) << true;
        QTest::newRow("no program for it") << "Data.qqq" << 3 << int(OpenFileResult::noAppToOpen) << true;
        QTest::newRow("the program failed") << "Plan.pdf" << 4 << int(OpenFileResult::noAppToOpen) << true;
        // The capital letter shows that the suffix is compared without regard to case. Exit code 0
        // here and below means that a wrongly made call would report success.
        QTest::newRow("a launcher") << "Tool.Desktop" << 0 << int(OpenFileResult::noAppToOpen) << false;
        QTest::newRow("an executable") << "run.sh" << 0 << int(OpenFileResult::noAppToOpen) << false;
        // An empty name tells the test to create no file and to pass the path of one that does not
        // exist.
        QTest::newRow("missing") << "" << 0 << int(OpenFileResult::fileNotFound) << false;
    }
    void fileOpenerReportsWhetherAProgramOpenedTheFile()
    {
        QFETCH(QString, name);
        QFETCH(int, exitCode);
        QFETCH(int, result);
        QFETCH(bool, asked);
        TestEnv env;
        const QString bin = env.root() + "/bin";
        const QString calls = env.root() + "/calls.txt";
        QDir().mkpath(bin);
        QFile fake(bin + "/xdg-open");
        QVERIFY(fake.open(QIODevice::WriteOnly));
        // The script appends its first argument to the log as a line, then exits with the code of
        // the row.
        fake.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n").arg(calls).arg(exitCode).toUtf8());
        fake.close();
        QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // The folder goes in front of the old value, so the script is found before an installed
        // xdg-open.
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        const QString file = env.root() + "/" + (name.isEmpty() ? QStringLiteral("gone.pdf") : name);
        if (!name.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Each file gets the same content, so "run.sh" differs from the documents by its name
            // and its execute permission alone.
            f.write("#!/bin/sh\n");
            f.close();
            if (name.endsWith(".sh"))
                QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
        }
        HostFileOpener opener;
        const OpenFileResult got = awaitTask(opener.open(file));
        // The old value returns before the comparisons, because a failing one leaves the function
        // at once.
        qputenv("PATH", path);
        QCOMPARE(int(got.type), result);
        QFile log(calls);
        const QByteArray called = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        // A missing log reads as empty, meaning no call. Otherwise exactly one line is expected,
        // so a second call fails too.
        QCOMPARE(called, asked ? QFile::encodeName(file) + '\n' : QByteArray());
    }
};

// The tests need screens and windows, which a plain core application does not provide.
QTEST_MAIN(HostServicesTest)
#include "tst_host_services.moc"
