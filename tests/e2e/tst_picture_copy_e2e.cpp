// Copying a picture from the Images tab of the real program, and another program pasting it: what
// the clipboard offers, and a paste that names the program's own window as the one to receive
// the picture (in chunks) leaving that window's keyboard, repaints and resizes working.
#include "support/app_driver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

const char *kImageLibrary = R"({"groups":[{"id":"ig1","name":"Photos"}],"items":[
{"id":"i1","groupId":"ig1","name":"Noise.jpg","file":"noise.jpg","size":1,"addedAt":1700000000000}],
"syncBoundarySet":true,"localOnlyIds":[]})";

QByteArray xclip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xclip"), args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

QStringList targets()
{
    return QString::fromUtf8(xclip({"-selection", "clipboard", "-o", "-t", "TARGETS"}))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// A photo-sized picture of noise: its PNG form is megabytes, far more than one piece of a paste.
void writeNoise(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(1200, 900, QImage::Format_RGB32);
    QRandomGenerator rng(27);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
    }
    QVERIFY(image.save(path, "JPEG", 90));
}

// Another X client that asks for the CLIPBOARD's picture to be put on a window of its choice,
// and takes it in chunks (INCR) as they come.
class Requestor {
public:
    Requestor() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~Requestor() { xcb_disconnect(m_c); }

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    // The events every client together asks for on the window.
    uint32_t allEventMasks(xcb_window_t window)
    {
        auto *reply = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        const uint32_t mask = reply ? reply->all_event_masks : 0;
        std::free(reply);
        return mask;
    }

    // The bytes of `target`, delivered into a property of `window`; empty after 20 seconds.
    QByteArray paste(xcb_window_t window, const char *target, bool *chunked)
    {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;  // this client's own mask there
        xcb_change_window_attributes(m_c, window, XCB_CW_EVENT_MASK, &mask);
        const xcb_atom_t property = atom("QUIPSTOW_TEST_PASTE");
        const xcb_atom_t incr = atom("INCR");
        xcb_convert_selection(m_c, window, atom("CLIPBOARD"), atom(target), property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        QByteArray bytes;
        *chunked = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            xcb_generic_event_t *e = xcb_poll_for_event(m_c);
            if (!e) {
                QTest::qWait(2);
                continue;
            }
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(e);
            const bool fresh = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->window == window
                && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
            std::free(e);
            if (!fresh)
                continue;
            // Taking a piece away (delete) asks for the next one.
            auto *reply = xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 1, window, property, XCB_ATOM_ANY, 0, 0x1fffffff), nullptr);
            xcb_flush(m_c);
            if (!reply)
                break;
            const int length = xcb_get_property_value_length(reply);
            const QByteArray piece(static_cast<const char *>(xcb_get_property_value(reply)), length);
            const bool announcement = reply->type == incr;
            std::free(reply);
            if (announcement) {
                *chunked = true;
                continue;
            }
            bytes += piece;
            if (!*chunked || length == 0)
                return bytes;
        }
        return {};
    }

private:
    xcb_connection_t *m_c;
};

}  // namespace

class TstPictureCopy : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> app;

    // Starts on the Images tab with one large picture and copies it with the real pointer.
    void copyFromTheImagesTab()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        app->writeDataFile("image_library.json", kImageLibrary);
        writeNoise(app->appDataDir() + "/image_library/noise.jpg");
        QVERIFY(app->start());
        QVERIFY(app->pointerClick("nav-1"));
        QVERIFY(app->waitVisible("library-expand-i1"));
        QVERIFY(app->pointerClick("library-expand-i1"));
        QVERIFY(app->waitVisible("file-action-copy"));
        QVERIFY(app->pointerClick("file-action-copy"));
        QVERIFY(app->waitUntil([&] { return app->get("toast", "text").toString().startsWith("Copied"); }));
        QVERIFY(app->waitUntil([&] { return targets().contains("image/png"); }));
    }

private Q_SLOTS:
    void cleanup()
    {
        if (app)
            app->stop();
        app.reset();
    }

    // As a single copied picture: PNG, the JPEG's own bytes, the file for file managers, and no
    // path for a text field to paste.
    void copyOffersThePictureAndTheFileButNoPath()
    {
        copyFromTheImagesTab();
        if (QTest::currentTestFailed())
            return;
        const QStringList offered = targets();
        for (const char *t : {"image/png", "image/jpeg", "x-special/gnome-copied-files", "application/x-kde4-urilist"})
            QVERIFY2(offered.contains(QLatin1String(t)), qPrintable(offered.join(' ')));
        for (const char *t : {"text/plain", "UTF8_STRING", "STRING", "TEXT", "text/uri-list"})
            QVERIFY2(!offered.contains(QLatin1String(t)), qPrintable(offered.join(' ')));

        QFile original(app->appDataDir() + "/image_library/noise.jpg");
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(xclip({"-selection", "clipboard", "-o", "-t", "image/jpeg"}), original.readAll());
        const QImage png = QImage::fromData(xclip({"-selection", "clipboard", "-o", "-t", "image/png"}), "PNG");
        QCOMPARE(png.size(), QSize(1200, 900));
        const QString files = QString::fromUtf8(xclip({"-selection", "clipboard", "-o", "-t", "x-special/gnome-copied-files"}));
        QVERIFY2(files.startsWith("copy\nfile://") && files.endsWith("/Noise.jpg"), qPrintable(files));
    }

    // Another program names our main window as the one to put the picture on. Afterwards the
    // window still gets its key presses, repaints and resizes.
    void aPasteOntoTheMainWindowLeavesItsEventsAlone()
    {
        copyFromTheImagesTab();
        if (QTest::currentTestFailed())
            return;
        const auto window = xcb_window_t(app->send({{"cmd", "window"}}).value("id").toInteger());
        QVERIFY(window != 0);
        Requestor requestor;
        const uint32_t needed = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const uint32_t before = requestor.allEventMasks(window);
        QCOMPARE(before & needed, needed);

        bool chunked = false;
        const QByteArray png = requestor.paste(window, "image/png", &chunked);
        QVERIFY(chunked);
        QCOMPARE(QImage::fromData(png, "PNG").size(), QSize(1200, 900));
        QTest::qWait(200);
        QCOMPARE(requestor.allEventMasks(window) & needed, needed);

        // Keys: typed into the search field with the real keyboard.
        QVERIFY(app->pointerClick("library-search"));
        QVERIFY(app->waitUntil([&] { return app->get("library-search", "activeFocus").toBool(); }));
        QVERIFY(xdotool({"type", "--delay", "20", "noise"}));
        QVERIFY(app->waitUntil([&] { return app->get("library-search", "text").toString() == "noise"; }));
        // Resizes: the window follows a new size the window manager gives it.
        const int width = app->send({{"cmd", "window"}}).value("width").toInt();
        QVERIFY(xdotool({"windowsize", QString::number(window), QString::number(width - 60), "600"}));
        QVERIFY(app->waitUntil([&] { return app->send({{"cmd", "window"}}).value("width").toInt() == width - 60; }));
    }
};

QTEST_MAIN(TstPictureCopy)
#include "tst_picture_copy_e2e.moc"
