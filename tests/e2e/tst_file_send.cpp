// Sending staged files out of the program under X11, with the real host's clipboard channel:
// the clipboard as other programs read it, and drags onto another program's window.

#include "host/clipboard_channel.h"
#include "host/main_host_window.h"
#include "l10n/lang.h"
#include "platform/file_actions.h"
#include "widgets/file_send_actions.h"

#include "host/host_test_support.h"
#include "support/test_env.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRasterWindow>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace hosttest;

namespace {
// A window of another program that takes file drops and prints each dropped address.
class DropTarget : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan); }
    // Accepting enter and move is what makes a drop possible: a drag source that sees its offer
    // refused here delivers nothing on release. All other events go to the base class, which still
    // needs them for exposing and painting.
    bool event(QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so one cast serves
            // both cases.
            static_cast<QDropEvent *>(e)->acceptProposedAction();
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(e);
            const QList<QUrl> urls = drop->mimeData()->urls();
            // Without addresses, the formats offered are printed instead, so the parent's failed
            // comparison shows what did arrive.
            if (urls.isEmpty())
                std::printf("dropped nothing: %s\n", qPrintable(drop->mimeData()->formats().join(QLatin1Char(' '))));
            for (const QUrl &url : urls)
                std::printf("dropped %s\n", url.toEncoded().constData());
            // Stdout is a pipe when the test starts this process, so it is buffered in blocks;
            // without the flush the parent would wait for a line still held here.
            std::fflush(stdout);
            drop->acceptProposedAction();
            return true;
        }
        default:
            return QRasterWindow::event(e);
        }
    }
};

// The child process's side of dragOntoAnotherProgram. It speaks to the parent in lines on stdout:
// first "ready x y width height", then one "dropped" line for each address. It has no command to
// quit, so the parent kills it.
int runDropTarget(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    DropTarget target;
    // With no frame, the reported geometry is the whole window, and its centre is sure to be a
    // place that takes drops.
    target.setFlags(Qt::Window | Qt::FramelessWindowHint);
    target.setGeometry(800, 100, 300, 300);
    target.show();
    // The geometry is read when the timer fires, not when it was requested, so a move made by a
    // window manager in between is included in what the parent aims at.
    QTimer::singleShot(500, &target, [&target] {
        const QRect g = target.geometry();
        std::printf("ready %d %d %d %d\n", g.x(), g.y(), g.width(), g.height());
        std::fflush(stdout);
    });
    return app.exec();
}
}  // namespace

// Each test gets its own environment, window, file actions and QML engine from init(). A test
// makes a runner for a staged file, then either copies with it or hands it to a QML drag source
// that real pointer events operate.
class FileSendTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<MainHostWindow> window;
    std::unique_ptr<FileActions> actions;
    std::unique_ptr<QQmlEngine> engine;
    // Texts the runner reports to the user, in order. A finished or cancelled drag is expected to
    // leave this empty; a copy adds one.
    QStringList messages;

    QString picture()
    {
        const QString dir = env->appDataDir() + QStringLiteral("/images");
        QDir().mkpath(dir);
        return makePicture(dir + QStringLiteral("/1800000000000000_0.png"), 40, 30, Qt::red);
    }

    FileActionRunner *runner(const QString &file, const QString &name, bool isImage)
    {
        return new FileActionRunner(
            file, name, isImage, [this](const QString &t) { messages << t; }, {}, actions.get(), window.get());
    }

    // A drag-out area of 200 x 200 at the window's top left; returns its centre on the screen.
    QPoint placeDragSource(FileActionRunner *r, std::optional<int> *outcome)
    {
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/widgets/FileDragSource.qml")));
        // The runner goes in as an initial property, so it is already set when the item's bindings
        // are first evaluated.
        auto *item = qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("runner"), QVariant::fromValue<QObject *>(r)}}));
        // A null point tells the caller that the QML did not load; the tests check isNull() before
        // moving the pointer.
        if (!item) {
            qWarning("%s", qPrintable(component.errorString()));
            return {};
        }
        // The two parents do different jobs: the QObject parent deletes the item with the window,
        // the visual parent makes it appear and receive the pointer.
        item->setParent(window.get());
        item->setParentItem(window->contentItem());
        item->setSize(QSizeF(200, 200));
        // The signal is declared in QML and has no C++ member to point to, hence the connection by
        // name. It needs recordOutcome to stay a slot taking an int.
        connect(item, SIGNAL(dragFinished(int)), this, SLOT(recordOutcome(int)));
        m_outcome = outcome;
        return item->mapToGlobal(QPointF(100, 100)).toPoint();
    }

    // Where recordOutcome() writes. It points to a local variable of the running test, which must
    // therefore outlive the drag.
    std::optional<int> *m_outcome = nullptr;

    // Press at from, move past the threshold, travel to to and release there: one xdotool run,
    // started without waiting, since the drag runs its own event loop in this process meanwhile.
    std::unique_ptr<QProcess> gesture(QPoint from, QPoint to)
    {
        QStringList args{"mousemove",
                         QString::number(from.x()),
                         QString::number(from.y()),
                         "sleep",
                         "0.3",
                         "mousedown",
                         "1",
                         "sleep",
                         "0.5"};
        // Small moves first, so that the press is recognised as a drag: the last one is 16 to the
        // right of and 8 below the start.
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = from + QPoint(4 * step, 2 * step);
            args << "mousemove" << QString::number(p.x()) << QString::number(p.y()) << "sleep"
                 << "0.1";
        }
        // Six equal parts of the way, the last landing exactly on the goal. For a distance of
        // (600, 300) the first stop is (100, 50) from the start.
        for (int step = 1; step <= 6; ++step) {
            const QPoint p = from + (to - from) * step / 6;
            args << "mousemove" << QString::number(p.x()) << QString::number(p.y()) << "sleep"
                 << "0.15";
        }
        // The pause before the release leaves time for the window under the pointer to answer the
        // last move.
        args << "sleep"
             << "0.4"
             << "mouseup"
             << "1";
        // The caller has to keep the returned process until the gesture ends, since destroying a
        // running QProcess kills it, perhaps with the button still down.
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("xdotool"), args);
        p->waitForStarted(5000);
        return p;
    }

private slots:
    // QtTest runs only slots without parameters as tests, so this one can stand among them.
    void recordOutcome(int outcome)
    {
        if (m_outcome)
            *m_outcome = outcome;
    }

    // The copy test compares a message word for word in English.
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    void init()
    {
        env = std::make_unique<TestEnv>();
        messages.clear();
        window = std::make_unique<MainHostWindow>();
        window->wakeUp(nullptr);
        window->setGeometry(50, 50, 400, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        actions = std::make_unique<FileActions>(
            FileActions::Dependencies{window->appMessenger(), &window->services(), nullptr, nullptr});
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    void cleanup()
    {
        // Reverse order of creation: the actions were given the window's messenger and services,
        // so they go before the window.
        engine.reset();
        actions.reset();
        window.reset();
        env.reset();
    }

    void copyPutsTheStagedPictureOnTheClipboard()
    {
        const QString src = picture();
        auto *r = runner(src, QStringLiteral("照片.png"), true);
        awaitTask(r->copyAsync());
        QCOMPARE(messages, QStringList{"Copied. Paste it into WeChat or another chat window to send"});

        // Preparing the same source and name again gives the path the copy used: a folder keyed by
        // the source, holding the file under its display name instead of its stored one.
        const QString staged = awaitTask(actions->prepare(src, QStringLiteral("照片.png")));
        QCOMPARE(staged,
                 sendDirectoryPath() + QLatin1Char('/') + FileActions::dirKey(src) + QStringLiteral("/照片.png"));
        QFile file(staged);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The picture is offered with the staged file's own bytes, not encoded anew.
        QCOMPARE(readClipboard(QStringLiteral("image/png")), file.readAll());
        const QByteArray files = readClipboard(QStringLiteral("x-special/gnome-copied-files"));
        QVERIFY2(files == "copy\n" + QUrl::fromLocalFile(staged).toEncoded(), files.constData());
    }

    void dragOntoAnotherProgram()
    {
        QProcess target;
        // The same executable in its other role. Being a separate process, it can learn the
        // address only through the system's drag and drop.
        target.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--drop-target")});
        QVERIFY(target.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(target.canReadLine(), 10000);
        // value() gives an empty string for a missing field, so a short line fails the comparison
        // below instead of reading past the list.
        const QStringList ready = QString::fromUtf8(target.readLine()).trimmed().split(QLatin1Char(' '));
        QCOMPARE(ready.value(0), QStringLiteral("ready"));
        const QRect rect(ready.value(1).toInt(), ready.value(2).toInt(), ready.value(3).toInt(),
                         ready.value(4).toInt());

        const QString src = picture();
        std::optional<int> outcome;
        auto *r = runner(src, QStringLiteral("drop me.png"), true);
        const QPoint from = placeDragSource(r, &outcome);
        QVERIFY(!from.isNull());
        auto xdotool = gesture(from, rect.center());
        // Waiting here also runs the event loop, in which the pointer events arrive and the drag
        // takes place.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
        QCOMPARE(*outcome, int(DragOutcome::dropped));
        QTRY_VERIFY2_WITH_TIMEOUT(target.canReadLine(), target.readAllStandardError().constData(), 5000);
        const QString staged = awaitTask(actions->prepare(src, QStringLiteral("drop me.png")));
        QCOMPARE(QString::fromUtf8(target.readLine()).trimmed(),
                 QStringLiteral("dropped ") + QString::fromUtf8(QUrl::fromLocalFile(staged).toEncoded()));
        QCOMPARE(messages, QStringList{});
        xdotool->waitForFinished(5000);
        target.kill();
        target.waitForFinished(2000);
    }

    void dragReleasedOverNothing()
    {
        std::optional<int> outcome;
        auto *r = runner(picture(), QStringLiteral("nowhere.png"), true);
        const QPoint from = placeDragSource(r, &outcome);
        QVERIFY(!from.isNull());
        // The point lies outside the test window, which covers 50 to 449 both ways, and no drop
        // target runs in this test.
        auto xdotool = gesture(from, QPoint(1100, 700));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
        QCOMPARE(*outcome, int(DragOutcome::cancelled));
        QCOMPARE(messages, QStringList{});
        xdotool->waitForFinished(5000);
    }
};

int main(int argc, char **argv)
{
    // Decided before any application object exists, because each role creates its own and a
    // process may have only one.
    if (argc > 1 && qstrcmp(argv[1], "--drop-target") == 0)
        return runDropTarget(argc, argv);
    QGuiApplication app(argc, argv);
    FileSendTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_file_send.moc"
