// Other programs pasting a copied picture under X11: large pictures arrive whole in chunks, a
// paste that comes before the picture is encoded is answered once it is, and a requestor that
// goes away or stops reading mid-transfer is let go.

#include "host/clipboard_channel.h"
#include "host/main_host_window.h"
#include "host/x11_picture_selection.h"

#include "host/host_test_support.h"
#include "support/fake_timing.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace hosttest;

namespace {

const QString kChannel = QStringLiteral("quipnest/clipboard");

// A file that can't be opened gives empty bytes, the same as an empty file; init() has already
// checked that both pictures were saved.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Asks for the clipboard's PNG from an X connection of its own, on a thread of its own, and stops
// once the first chunk of the chunked answer is there: by disconnecting (its window goes with
// it), or by no longer reading until released.
class StoppingRequestor {
public:
    enum Ending { disconnects, stopsReading };

    explicit StoppingRequestor(Ending ending) : m_thread([this, ending] { run(ending); }) {}
    ~StoppingRequestor()
    {
        // Set before the join: with stopsReading, run() loops until it sees this, so joining first
        // would wait forever.
        release = true;
        m_thread.join();
    }

    // Atomic because two threads share them: run() sets the first two on its own thread for the
    // test to poll, and the destructor sets release for run() to see.
    std::atomic<bool> gotFirstChunk{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> release{false};

private:
    static xcb_atom_t intern(xcb_connection_t *c, const char *name)
    {
        // The 0 lets the server create the atom if no client has named it yet. Each call is a
        // round trip, and a failed one gives XCB_ATOM_NONE.
        auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    // The next event of this type, or null after ten seconds.
    static xcb_generic_event_t *waitFor(xcb_connection_t *c, uint8_t type)
    {
        // Real time, not the test's FakeTimers. The event returned belongs to the caller, who
        // frees it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
                // The mask drops the bit that marks events sent by another client. A selection
                // owner sends SelectionNotify that way, so without the mask it would not match.
                // Events of other types are thrown away, among them the property change that
                // announces the chunked answer and comes before SelectionNotify, so it isn't taken
                // for the first chunk.
                if ((e->response_type & 0x7f) == type)
                    return e;
                std::free(e);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return nullptr;
    }

    void run(Ending ending)
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The window is never mapped; it only gives the answer a place to land. Property events
        // are asked for at creation, before the conversion request, so no change is missed.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        const xcb_atom_t property = intern(c, "QUIPSTOW_TEST_PASTE");
        xcb_convert_selection(c, window, intern(c, "CLIPBOARD"), intern(c, "image/png"), property, XCB_CURRENT_TIME);
        xcb_flush(c);
        if (xcb_generic_event_t *notify = waitFor(c, XCB_SELECTION_NOTIFY)) {
            std::free(notify);
            // Taking the announcement away asks for the first chunk.
            std::free(xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_ATOM_ANY, 0, 1), nullptr));
            // Taking the announcement away raises a property event of its own, with the deleted
            // state, so the loop goes on until a new value appears. That chunk is neither read nor
            // deleted, which leaves the sender in the middle of its transfer in both endings.
            while (xcb_generic_event_t *e = waitFor(c, XCB_PROPERTY_NOTIFY)) {
                const bool chunk = reinterpret_cast<xcb_property_notify_event_t *>(e)->state == XCB_PROPERTY_NEW_VALUE;
                std::free(e);
                if (chunk) {
                    gotFirstChunk = true;
                    break;
                }
            }
        }
        // The connection stays open here, so the window still exists and the sender gets no sign
        // that its reader has stopped.
        while (ending == stopsReading && !release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        xcb_disconnect(c);
        finished = true;
    }

    // Declared last so that the atomics above are initialised before the thread starts using them.
    std::thread m_thread;
};

}  // namespace

// Each test copies through the window's clipboard channel and then pastes as another X client. The
// window answers from this thread's event loop, so the tests wait with QTRY_ macros or a signal
// spy, which keep that loop running. Time limits inside the window pass only when a test advances
// the fake timers.
class PicturePasteTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<MainHostWindow> window;
    std::shared_ptr<FakeTimers> timers;
    QString png, jpeg;
    QImage picture;

    // Looked up afresh on each call; the window owns it.
    X11PictureSelection *selection() const { return window->findChild<X11PictureSelection *>(); }

    void copyPicture(const QString &path, const QString &text = QStringLiteral("A phrase with a photo"))
    {
        call(*window, kChannel, "copy", map({{"text", text}, {"images", Value::stringList({path})}}));
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        // Noise does not compress: a picture of some megabytes in every format.
        picture = QImage(1200, 900, QImage::Format_RGB32);
        // The fixed seed gives the same picture on every run.
        QRandomGenerator rng(7);
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
        }
        png = env->root() + QStringLiteral("/noise.png");
        jpeg = env->root() + QStringLiteral("/noise.jpg");
        QVERIFY(picture.save(png));
        // JPEG is lossy, so tests compare pastes with the decoded file, not with the picture in
        // memory.
        QVERIFY(picture.save(jpeg, "JPEG", 95));
        timers = std::make_shared<FakeTimers>();
        window = std::make_unique<MainHostWindow>();
        // Set before wakeUp, so the window already has the fake timers when it starts working.
        window->setTimerFactory(timers);
        window->wakeUp(nullptr);
        // The tests use selection() without a null check; if this fails, Qt Test skips the test
        // function.
        QVERIFY(selection());
    }
    void cleanup()
    {
        // The window goes first, while the environment it was created in still exists.
        window.reset();
        env.reset();
    }

    void largePictureArrivesWhole_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("fromPng");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("sameBytesAsFile");
        QTest::newRow("png file as image/png") << "copy" << true << "image/png" << true;
        QTest::newRow("jpeg file as image/jpeg") << "copy" << false << "image/jpeg" << true;
        QTest::newRow("jpeg file as image/png, encoded") << "copy" << false << "image/png" << false;
        QTest::newRow("png file as image/bmp, encoded when asked") << "copy" << true << "image/bmp" << false;
        QTest::newRow("copied png file") << "copyFile" << true << "image/png" << true;
    }
    void largePictureArrivesWhole()
    {
        QFETCH(QString, method);
        QFETCH(bool, fromPng);
        QFETCH(QString, target);
        QFETCH(bool, sameBytesAsFile);
        const QString path = fromPng ? png : jpeg;
        if (method == QLatin1String("copy"))
            copyPicture(path);
        else
            call(*window, kChannel, method, map({{"path", path}, {"isImage", true}}));

        const QByteArray bytes = readClipboard(target);
        // Anything that fits in one chunk, an empty answer included, would not exercise the
        // chunked path.
        QVERIFY2(bytes.size() > selection()->chunkBytes(), "small enough for one piece");
        if (sameBytesAsFile) {
            QVERIFY(bytes == fileBytes(path));
        } else {
            // Both sides are brought to RGB32 because the decoders may choose different formats,
            // and images in different formats don't compare equal.
            const QImage expected = QImage(path).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32), expected);
        }
        // The reader can have all the bytes before the window has handled the end of the transfer,
        // so the count may drop a little later.
        QTRY_COMPARE(selection()->activeTransfers(), 0);
        // The text is still Qt's to give.
        if (method == QLatin1String("copy"))
            QCOMPARE(readClipboard("UTF8_STRING"), QByteArray("A phrase with a photo"));
    }

    void pasteBeforeTheEncodingIsDone_data()
    {
        QTest::addColumn<bool>("encodingFinishes");
        QTest::newRow("answered when the picture is ready") << true;
        QTest::newRow("refused when it takes too long") << false;
    }
    void pasteBeforeTheEncodingIsDone()
    {
        QFETCH(bool, encodingFinishes);
        // Every worker is kept busy, so the PNG encoding of the copied JPEG waits its turn (for a
        // bounded time, so that a UI thread that waits for the encoding fails the test, not hangs it).
        QThreadPool *pool = QThreadPool::globalInstance();
        QSemaphore gate;
        QList<QFuture<void>> blockers;
        // One blocker for each worker: with 8 threads, 8 blockers wait on a semaphore that starts
        // at 0. They are queued before the copy, so the encoding can't get a worker first.
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            blockers << QtConcurrent::run([&gate] { gate.tryAcquire(1, 30000); });
        copyPicture(jpeg);

        QProcess xclip;
        xclip.setProcessChannelMode(QProcess::SeparateChannels);
        QSignalSpy done(&xclip, &QProcess::finished);
        xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-o"});
        QTRY_COMPARE(selection()->waitingRequests(), 1);
        // The request is held open: neither answered nor refused yet.
        QVERIFY(done.isEmpty());

        if (encodingFinishes) {
            gate.release(int(blockers.size()));
            QVERIFY(done.wait(10000));
            QCOMPARE(xclip.exitCode(), 0);
            const QByteArray bytes = xclip.readAllStandardOutput();
            QVERIFY(bytes == QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")));
            QCOMPARE(QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32),
                     QImage(jpeg).convertToFormat(QImage::Format_RGB32));
        } else {
            // The whole time limit passes at once on the fake timers, while the encoding is still
            // stuck behind the blockers.
            timers->advance(X11PictureSelection::kStallTimeoutMs);
            QVERIFY(done.wait(10000));
            QVERIFY(xclip.exitCode() != 0);
            QCOMPARE(selection()->waitingRequests(), 0);
            // Without this the blockers would hold the pool until their 30 seconds ran out.
            gate.release(int(blockers.size()));
        }
        // They use gate, a local, by reference, so they are waited for before it goes out of
        // scope.
        for (QFuture<void> &b : blockers)
            b.waitForFinished();
        QTRY_COMPARE(selection()->activeTransfers(), 0);
    }

    void requestorLeavesMidTransfer_data()
    {
        QTest::addColumn<int>("ending");
        QTest::newRow("disconnects") << int(StoppingRequestor::disconnects);
        QTest::newRow("stops reading") << int(StoppingRequestor::stopsReading);
    }
    void requestorLeavesMidTransfer()
    {
        QFETCH(int, ending);
        copyPicture(png);
        {
            // The inner scope ends the requestor, and joins its thread, before the next paste.
            StoppingRequestor requestor{StoppingRequestor::Ending(ending)};
            QTRY_VERIFY(requestor.gotFirstChunk);
            if (ending == StoppingRequestor::disconnects) {
                // No timer is advanced in this case, so the transfer has to end because the
                // requestor's window is gone.
                QTRY_VERIFY(requestor.finished);
            } else {
                // Still active until the stall limit passes, which shows that the timeout is what
                // ends it.
                QCOMPARE(selection()->activeTransfers(), 1);
                timers->advance(X11PictureSelection::kStallTimeoutMs);
            }
            QTRY_COMPARE(selection()->activeTransfers(), 0);
        }
        // The next paste gets the whole picture.
        QVERIFY(readClipboard("image/png") == fileBytes(png));
        QTRY_COMPARE(selection()->activeTransfers(), 0);
    }
};

QTEST_MAIN(PicturePasteTest)
#include "tst_picture_paste.moc"
