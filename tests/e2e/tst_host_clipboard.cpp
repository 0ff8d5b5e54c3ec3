// The pasteboard channel "quipnest/clipboard" as other programs see its results, under X11.

#include "host/clipboard_channel.h"
#include "host/desktop_hotkey_controller.h"
#include "host/main_host_window.h"

#include "host/host_test_support.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QTest>

using namespace hosttest;

namespace {
const QString kChannel = QStringLiteral("quipnest/clipboard");
}  // namespace

// Stands in for the file manager's D-Bus service.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    // D-Bus callers find this slot by its name and signature, a string list followed by a string,
    // so neither may change.
    void ShowItems(const QStringList &uris, const QString &) { shown << uris; }
};

// Receives what QDesktopServices would hand to the desktop for file: addresses.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Called by name through the meta-object system, so it must remain a slot called open that
    // takes a QUrl.
    void open(const QUrl &url) { opened << url; }
};

// Each test calls the channel the way the app does, through call(), and then looks at the effect
// from outside: clipboard targets and bytes, a D-Bus service, a URL handler or the drag's
// callback. A fresh environment and window for every test keep the send folder and the hotkey
// state from carrying over.
class HostClipboardTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<MainHostWindow> window;
    QString dir;

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        dir = env->root() + QStringLiteral("/files");
        QDir().mkpath(dir);
        window = std::make_unique<MainHostWindow>();
        window->wakeUp(nullptr);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup()
    {
        // The window goes first, while the environment it was created in still exists.
        window.reset();
        env.reset();
    }

    // Creating and showing the window must not start clipboard watching, register the hotkey or
    // create the send folder.
    void nothingHappensBeforeTheAppAsks()
    {
        QVERIFY(!window->clipboardTimer);
        QVERIFY(window->clipboardChanges.isEmpty());
        QVERIFY(!window->globalHotkey->registered());
        QVERIFY(!QFile::exists(sendDirectoryPath()));
        // The comparison is exact, order included, so adding or moving a service means changing
        // this list too.
        const QStringList order{"file_selector",  "image_compress", "screen_retriever", "url_launcher",
                                "window_manager", "open_file",      "secure_storage"};
        QCOMPARE(window->services().registrationOrder(), order);
    }

    void copyPutsTextPicturesAndUrlsOnTheClipboard()
    {
        const QString a = makePicture(dir + "/a.png", 30, 20, Qt::red);
        const QString b = makePicture(dir + "/b b.jpg", 40, 50, Qt::blue);
        const QString broken = dir + "/broken.png";
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();

        // Two of the four pictures cannot be used, one being unreadable and one missing. They are
        // left out without failing the copy, and the others keep their order.
        const Value reply = call(*window, kChannel, "copy",
                                 map({{"text", "Hello <world>\nline 2"},
                                      {"images", Value::stringList({a, broken, b, dir + "/missing.png"})}}));
        // Success is a null reply here, unlike copyFile and reveal, which answer true or false.
        QVERIFY(reply.isNull());

        const QStringList targets = clipboardTargets();
        for (const char *t :
             {"text/plain", "UTF8_STRING", "image/png", "text/uri-list", "text/html", "x-special/gnome-copied-files"})
            QVERIFY2(targets.contains(QLatin1String(t)), t);
        QCOMPARE(QString::fromUtf8(readClipboard("UTF8_STRING")), QStringLiteral("Hello <world>\nline 2"));
        // Lines in text/uri-list end in CRLF; the empty part after the last one is skipped.
        const QStringList uris = QString::fromUtf8(readClipboard("text/uri-list")).split("\r\n", Qt::SkipEmptyParts);
        // Fully encoded, so the space in "b b.jpg" is expected as %20.
        QCOMPARE(uris,
                 QStringList({QUrl::fromLocalFile(a).toString(QUrl::FullyEncoded),
                              QUrl::fromLocalFile(b).toString(QUrl::FullyEncoded)}));
        // A clipboard holds a single image, and it is the first usable one: 30 x 20 is a.png,
        // while b b.jpg is 40 x 50.
        const QImage first = QImage::fromData(readClipboard("image/png"), "PNG");
        QCOMPARE(first.size(), QSize(30, 20));
        const QString html = QString::fromUtf8(readClipboard("text/html"));
        // The text is escaped before it becomes HTML, and its line break turns into a br element;
        // unescaped, "<world>" would vanish as an unknown tag.
        QVERIFY(html.contains("Hello &lt;world&gt;<br>line 2"));
        QVERIFY(html.contains(QUrl::fromLocalFile(b).toEncoded()));
        QVERIFY(QString::fromUtf8(readClipboard("x-special/gnome-copied-files")).startsWith("copy\nfile://"));
    }

    void copyWithoutTextOrPictures()
    {
        // No text: only the picture. Nothing at all: the clipboard is emptied.
        const QString a = makePicture(dir + "/a.png", 10, 10, Qt::green);
        // A null text counts as no text, so no text type may appear at all, not even an empty one.
        call(*window, kChannel, "copy", map({{"text", Value()}, {"images", Value::stringList({a})}}));
        const QMimeData *md = QGuiApplication::clipboard()->mimeData();
        QVERIFY(md->hasImage());
        QVERIFY(!md->formats().contains("text/plain"));
        // Nor its path as text, which a file list would offer to other programs.
        const QStringList targets = clipboardTargets();
        QVERIFY2(targets.contains("image/png"), qPrintable(targets.join(' ')));
        for (const char *t : {"text/plain", "UTF8_STRING", "text/uri-list", "text/html"})
            QVERIFY2(!targets.contains(QLatin1String(t)), t);

        // An empty text and a picture that does not exist leave nothing to offer. The picture
        // copied above must not remain.
        call(*window, kChannel, "copy", map({{"text", ""}, {"images", Value::stringList({dir + "/none.png"})}}));
        QVERIFY(QGuiApplication::clipboard()->mimeData()->formats().isEmpty());
        // The clipboard is still held by this program, with empty content, and has not passed to
        // another owner.
        QVERIFY(QGuiApplication::clipboard()->ownsClipboard());
    }

    void copyFileOffersTheFileAndItsBytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isImage");
        QTest::addColumn<QString>("rawType");  // the type carrying the file's own bytes, if any
        QTest::addColumn<bool>("asPicture");   // offered as a picture (PNG at least), not as a path
        // The suffix is matched whatever its case.
        QTest::newRow("jpeg in capitals") << "PHOTO.JPG" << true << "image/jpeg" << true;
        QTest::newRow("png") << "pic.png" << true << "image/png" << true;
        // With an empty rawType the test compares no original bytes; it only asks that a PNG can
        // be decoded.
        QTest::newRow("gif is re-encoded") << "anim.gif" << true << "" << true;
        // The caller says it is a picture but the file is not one, so it is offered as a path like
        // any other file.
        QTest::newRow("not a picture") << "doc.pdf" << true << "" << false;
        QTest::newRow("isImage false") << "other.jpg" << false << "" << false;
    }
    void copyFileOffersTheFileAndItsBytes()
    {
        QFETCH(QString, name);
        QFETCH(bool, isImage);
        QFETCH(QString, rawType);
        QFETCH(bool, asPicture);
        const QString path = dir + "/" + name;
        if (name.endsWith(".pdf")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n");
        } else {
            // The format is passed explicitly. "PHOTO.JPG" and "other.jpg" match neither earlier
            // suffix and become JPEG.
            const char *format = name.endsWith(".gif") ? "GIF" : name.toLower().endsWith(".png") ? "PNG" : "JPEG";
            if (QString(format) == "GIF" && !QImageWriter::supportedImageFormats().contains("gif")) {
                // No GIF writer: a tiny GIF by hand (1x1, one colour).
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c000000000100"
                                            "01000002024401003b"));
            } else {
                makePicture(path, 12, 8, Qt::darkCyan, format);
            }
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();

        Value::Map args{{Value("path"), Value(path)}};
        // For false the key is left out entirely, so that row also covers a call without the
        // argument.
        if (isImage)
            args.emplace_back(Value("isImage"), Value(true));
        QCOMPARE(call(*window, kChannel, "copyFile", Value(args)), Value(true));

        const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        const QStringList targets = clipboardTargets();
        // File managers get the file either way.
        QCOMPARE(QString::fromUtf8(readClipboard("x-special/gnome-copied-files")), "copy\n" + url);
        if (asPicture) {
            // As a copied picture: its bytes, and no path for a text field to paste.
            QVERIFY(!QImage::fromData(readClipboard("image/png"), "PNG").isNull());
            if (!rawType.isEmpty())
                QCOMPARE(readClipboard(rawType), bytes);
            for (const char *t : {"text/plain", "UTF8_STRING", "STRING", "TEXT", "text/uri-list", "text/html"})
                QVERIFY2(!targets.contains(QLatin1String(t)), t);
            // The path is still there under KDE's own type, which file managers read and text
            // fields do not.
            QCOMPARE(QString::fromUtf8(readClipboard("application/x-kde4-urilist")).trimmed(), url);
        } else {
            QVERIFY(!QGuiApplication::clipboard()->mimeData()->formats().contains("text/plain"));
            QCOMPARE(QString::fromUtf8(readClipboard("text/uri-list")).trimmed(), url);
            // Without the picture flag, or for a file that is no picture, not one image type may
            // be offered, or a chat window could paste pixels in place of the file.
            for (const QString &t : targets)
                QVERIFY2(!t.startsWith("image/"), qPrintable(t));
        }
    }

    void sendDirIsPrivateAndStable()
    {
        // The argument has no effect: the call below without one gives the same folder.
        const Value first = call(*window, kChannel, "sendDir", Value("ignored"));
        QCOMPARE(first.toString(), env->cacheDir() + "/VelmoraSend");
        QVERIFY(QFileInfo(first.toString()).isDir());
        // In QFileDevice's flags 0x0077 covers the rights of group and others. A folder with mode
        // 755 would leave 0x0055 here; only one closed to both gives zero.
        QCOMPARE(QFile::permissions(first.toString()) & 0x0077, QFileDevice::Permissions());
        QCOMPARE(call(*window, kChannel, "sendDir"), first);
    }

    void revealAsksTheFileManager()
    {
        // A second connection with its own name makes the fake a separate peer on the session bus,
        // so the host's call really travels over D-Bus.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager");
        QVERIFY(other.isConnected());
        FakeFileManager fm;
        // The object is registered before the service name, so a caller that finds the name also
        // finds the object.
        QVERIFY(other.registerObject("/org/freedesktop/FileManager1", &fm, QDBusConnection::ExportAllSlots));
        QVERIFY(other.registerService("org.freedesktop.FileManager1"));
        const QString path = dir + "/a file.txt";
        QCOMPARE(call(*window, kChannel, "reveal", map({{"path", path}})), Value(true));
        QTRY_COMPARE(fm.shown, QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
        // The name is given up again because revealFallsBackToTheFolder requires that nobody owns
        // it.
        other.unregisterService("org.freedesktop.FileManager1");
        QDBusConnection::disconnectFromBus("fake-file-manager");
    }

    void revealFallsBackToTheFolder()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.FileManager1"));
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        const QString path = dir + "/x.txt";
        const Value reply = call(*window, kChannel, "reveal", map({{"path", path}}));
        // Removed before the comparisons: a failing QCOMPARE returns at once and would leave the
        // handler pointing to a destroyed catcher.
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(reply, Value(true));
        // The folder is opened, not the file; opening the file's own address would start a program
        // for it.
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(dir)});
    }

    void dragOutReportsItsEnd()
    {
        QVariantList ended;
        // The opposite direction: this handler plays the app's part and receives what the host
        // calls. The channel object is a temporary, but the handler stays registered with the
        // messenger.
        MethodChannel(kChannel, window->appMessenger())
            .setMethodCallHandler([&ended](const MethodCall &c, MethodResult r) {
                if (c.method == QLatin1String("dragEnded"))
                    ended << c.arguments["dropped"].toBool();
                r.success();
            });
        const QString file = makePicture(dir + "/drag.png", 10, 10, Qt::red);
        const QPoint inside = window->mapToGlobal(QPoint(50, 50));
        QCOMPARE(runTool("xdotool", {"mousemove", QString::number(inside.x()), QString::number(inside.y())}).exitCode,
                 0);
        QCOMPARE(runTool("xdotool", {"mousedown", "1"}).exitCode, 0);
        // The press arrives through the X server some time after xdotool returns. startDrag
        // answers 0 while no button is known to be down, so the test waits until the window has
        // seen it.
        QTRY_VERIFY(window->leftButtonDown());
        // Let go over the bare desktop once the drag runs: nothing takes the file.
        QProcess release;
        // Started before the drag and in a process of its own, so the moves and the release come
        // while the drag is running. The first second leaves time for it to begin.
        release.start("sh",
                      {"-c",
                       "sleep 1; xdotool mousemove 5 5; sleep 0.3; xdotool mousemove 3 3; sleep 0.3; "
                       "xdotool mouseup 1"});
        // The reply 1 says only that a drag began; how it ended arrives separately as dragEnded.
        QCOMPARE(call(*window, kChannel, "startDrag", map({{"path", file}})), Value(1));
        QTRY_COMPARE_WITH_TIMEOUT(ended, QVariantList{false}, 10000);
        QVERIFY(!window->dragSource->dragging());
        // The release happened outside the window during a drag, and the remembered button state
        // must still be cleared, or a later startDrag would believe the button is held.
        QVERIFY(!window->leftButtonDown());
        release.waitForFinished();
    }

    // Two kinds of refusal are kept apart. A map without a usable path is a valid call that fails,
    // with false or 0; arguments of the wrong shape and unknown methods count as not implemented.
    void negativeAnswers()
    {
        QCOMPARE(call(*window, kChannel, "copyFile", map({{"isImage", true}})), Value(false));
        // A path that is not a string is treated like a missing one.
        QCOMPARE(call(*window, kChannel, "reveal", map({{"path", 3}})), Value(false));
        QCOMPARE(call(*window, kChannel, "startDrag", map({})), Value(0));
        // No button is held: no drag begins and nothing is called back.
        QCOMPARE(call(*window, kChannel, "startDrag", map({{"path", dir + "/a.png"}})), Value(0));
        QVERIFY(!window->dragSource->dragging());

        QVERIFY(notImplemented(*window, kChannel, "copy"));
        QVERIFY(notImplemented(*window, kChannel, "copyFile", Value("path")));
        // A map, but with a number as its key, which is not accepted as named arguments.
        QVERIFY(notImplemented(*window, kChannel, "reveal", Value(Value::Map{{Value(1), Value("x")}})));
        QVERIFY(notImplemented(*window, kChannel, "paste", map({})));
    }
};

QTEST_MAIN(HostClipboardTest)
#include "tst_host_clipboard.moc"
