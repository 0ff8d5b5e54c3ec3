#include "host/clipboard_channel.h"

#include "embedder/method_channel.h"
#include "foundation/app_paths.h"
#include "foundation/timing.h"
#include "host/channel_args.h"
#include "host/main_host_window.h"
#include "host/x11_picture_selection.h"

#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent>

namespace {

const QString kChannel = QStringLiteral("quipnest/clipboard");
// Asked to show a file selected in its folder; how long to wait before opening the folder instead.
constexpr int kRevealTimeoutMs = 8000;

// File managers of the GNOME family (Nautilus, Nemo, Caja, Thunar, PCManFM) paste files from
// this type: "copy" and one URL per line.
const QString kGnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
QByteArray gnomeCopiedFiles(const QList<QUrl> &urls)
{
    QByteArray out("copy");
    for (const QUrl &u : urls)
        out += '\n' + u.toEncoded();
    return out;
}

// KDE's file manager takes a URL list from this type before text/uri-list; Qt offers no text
// form of it to other programs.
const QString kKdeUriList = QStringLiteral("application/x-kde4-urilist");
QByteArray kdeUriList(const QList<QUrl> &urls)
{
    QByteArray out;
    for (const QUrl &u : urls)
        out += u.toEncoded() + "\r\n";
    return out;
}

// A picture read for the clipboard: the image as shown (turned as its EXIF data says) and, for a
// PNG or JPEG file whose picture needs no turning, the file's own bytes.
struct LoadedPicture {
    QImage image;
    QByteArray png;
    QByteArray jpeg;
};

LoadedPicture loadPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Asked before reading: once read, the reader no longer names the format.
    const QByteArray format = reader.format();
    LoadedPicture out;
    out.image = reader.read();
    if (!out.image.isNull() && reader.transformation() == QImageIOHandler::TransformationNone) {
        if (format == "png")
            out.png = bytes;
        else if (format == "jpeg")
            out.jpeg = bytes;
    }
    return out;
}

const QString kPng = QStringLiteral("image/png");
const QString kJpeg = QStringLiteral("image/jpeg");
// What Qt calls a picture of its own: other programs asking for it get PNG bytes.
const QString kQtImage = QStringLiteral("application/x-qt-image");

QByteArray encodePicture(const QImage &image, const QByteArray &format, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return out;
}

// Clipboard data with a picture that is encoded once: as PNG on a worker thread as soon as it is
// put on the clipboard, and as the file's own bytes for a PNG or plain JPEG file. Other programs
// ask for the picture on every paste, and clipboard managers on every copy; encoding a photo as
// PNG takes far longer than a frame, so it is never done on the UI thread. Other picture types
// Qt offers (BMP, TIFF...) are encoded on a worker when first asked for, then kept. Requests from
// other programs are answered from here by X11PictureSelection without waiting; Qt's own path
// (this process reading its clipboard) waits for the encoding.
class PictureMimeData : public QMimeData {
public:
    // png: the file's own PNG bytes, or empty to encode the image.
    PictureMimeData(const QImage &image, QByteArray png, QByteArray jpeg) : m_image(image), m_jpeg(std::move(jpeg))
    {
        setImageData(image);
        if (!png.isEmpty()) {
            m_png = QtFuture::makeReadyFuture(std::move(png));
            return;
        }
        // Light compression: several times quicker than the default for photos, a little larger.
        m_png = QtConcurrent::run(encodePicture, image, QByteArray("png"), 80);
    }

    QStringList formats() const override
    {
        QStringList out = QMimeData::formats();
        for (const QString &type : {kPng, kJpeg}) {
            if (hasOwnBytes(type) && !out.contains(type))
                out.append(type);
        }
        return out;
    }
    bool hasFormat(const QString &type) const override { return hasOwnBytes(type) || QMimeData::hasFormat(type); }

    // Every picture type other programs see offered: Qt offers the picture in each type it can
    // write, as "image/<format>".
    static QStringList pictureTypes()
    {
        static const QStringList types = [] {
            QStringList out{kPng, kJpeg, kQtImage};
            for (const QByteArray &format : QImageWriter::supportedImageFormats()) {
                const QString type = QStringLiteral("image/") + QString::fromLatin1(format.toLower());
                if (!out.contains(type))
                    out << type;
            }
            return out;
        }();
        return types;
    }

    // The bytes of one of the picture types, made off the UI thread.
    QFuture<QByteArray> encoded(const QString &type) const
    {
        if (type == kPng || type == kQtImage)
            return m_png;
        if (type == kJpeg && !m_jpeg.isEmpty())
            return QtFuture::makeReadyFuture(m_jpeg);
        if (const auto it = m_others.constFind(type); it != m_others.constEnd())
            return *it;
        // As Qt names it: "image/bmp" is written by the "BMP" writer, at its default quality.
        const QByteArray format = type.mid(type.indexOf(QLatin1Char('/')) + 1).toLatin1().toUpper();
        QFuture<QByteArray> bytes = QtConcurrent::run(encodePicture, m_image, format, -1);
        m_others.insert(type, bytes);
        return bytes;
    }

protected:
    QVariant retrieveData(const QString &type, QMetaType metaType) const override
    {
        if (type == kPng)
            return m_png.result();
        if (type == kJpeg && !m_jpeg.isEmpty())
            return m_jpeg;
        return QMimeData::retrieveData(type, metaType);
    }

private:
    bool hasOwnBytes(const QString &type) const { return type == kPng || (type == kJpeg && !m_jpeg.isEmpty()); }

    QImage m_image;
    QFuture<QByteArray> m_png;
    QByteArray m_jpeg;
    mutable QHash<QString, QFuture<QByteArray>> m_others;
};

// Lets `selection` answer other programs' requests for the pictures `data` holds: a picture's
// types from their encodings, picture bytes held as they are from those bytes.
void servePictures(X11PictureSelection *selection, const QMimeData *data)
{
    if (!selection)
        return;
    if (const auto *picture = dynamic_cast<const PictureMimeData *>(data)) {
        selection->serve(data, PictureMimeData::pictureTypes(),
                         [picture](const QString &type) { return picture->encoded(type); });
        return;
    }
    QStringList types;
    for (const QString &type : data->formats()) {
        if (type.startsWith(QLatin1String("image/")))
            types << type;
    }
    selection->serve(data, types, [data](const QString &type) { return QtFuture::makeReadyFuture(data->data(type)); });
}

// Whether a file holds a picture we can read, judged from its header without decoding it.
bool isReadablePicture(const QString &path)
{
    QImageReader reader(path);
    return reader.canRead() && reader.size().isValid();
}

QString htmlFor(const QString &text, const QList<QUrl> &pictures)
{
    QString html;
    if (!text.isEmpty())
        html += QStringLiteral("<p>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))
            + QStringLiteral("</p>");
    for (const QUrl &u : pictures)
        html +=
            QStringLiteral("<img src=\"") + QString::fromUtf8(u.toEncoded()).toHtmlEscaped() + QStringLiteral("\">");
    return html;
}

void revealInFileManager(const QString &path, MethodResult result)
{
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    const QString folder = QFileInfo(path).absolutePath();
    auto fallback = [folder, result]() {
        // Without a file manager service, open the folder: the file is shown, not selected.
        result.success(QDesktopServices::openUrl(QUrl::fromLocalFile(folder)));
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    msg << QStringList{QString::fromUtf8(url.toEncoded())} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, kRevealTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback, result](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         if (w->isError())
                             fallback();
                         else
                             result.success(true);
                     });
}

QPixmap dragImage(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    QPixmap pm = icon.pixmap(48, 48);
    if (!pm.isNull())
        return pm;
    // No icon theme: a plain sheet of paper.
    pm = QPixmap(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.5));
    p.setBrush(QColor(0xf4, 0xf4, 0xf4));
    p.drawRoundedRect(QRectF(8.5, 4.5, 31, 39), 3, 3);
    return pm;
}

void startDrag(QPointer<MainHostWindow> window, const MethodChannel &channel, const QString &path, MethodResult result)
{
    if (!window || !window->leftButtonDown() || window->dragSource->dragging()) {
        result.success(0);
        return;
    }
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())});
    auto *drag = new QDrag(window.data());
    drag->setMimeData(mime);
    drag->setPixmap(dragImage(path));
    drag->setHotSpot(QPoint(24, 24));

    window->dragSource->onEnd = [window, channel](bool dropped) {
        if (window) {
            // The button went up outside our window's sight; tell the view so it is not left
            // thinking it is still held.
            const QPointF local = window->mapFromGlobal(QCursor::pos());
            auto *release = new QMouseEvent(QEvent::MouseButtonRelease, local, QCursor::pos(), Qt::LeftButton,
                                            Qt::NoButton, Qt::NoModifier);
            QCoreApplication::postEvent(window.data(), release);
        }
        Value::Map args{{Value("dropped"), Value(dropped)}};
        channel.invokeMethod(QStringLiteral("dragEnded"), Value(std::move(args)), {});
    };
    // Answer first: the reply is delivered while the drag runs its own event loop.
    result.success(1);
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    // drag is not deleted here: X11 drop targets fetch its data after exec returns, and Qt
    // deletes it itself once the target has finished.
    // The posted release must come before "dragEnded"; both go through the event queue in order.
    const bool dropped = action != Qt::IgnoreAction;
    if (window) {
        window->dragSource->end(dropped);
    } else {
        // The window (and its drag source) is gone: still tell the App once.
        Value::Map args{{Value("dropped"), Value(dropped)}};
        channel.invokeMethod(QStringLiteral("dragEnded"), Value(std::move(args)), {});
    }
}

}  // namespace

void HostFileDragSource::end(bool dropped)
{
    auto cb = std::move(onEnd);
    onEnd = nullptr;
    if (cb)
        cb(dropped);
}

QString sendDirectoryPath()
{
    const QString base = userCacheDir();
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        return {};
    return base + QStringLiteral("/VelmoraSend");
}

QMimeData *phraseMimeData(const QString &text, const QStringList &imagePaths)
{
    QList<QUrl> urls;
    LoadedPicture first;
    // Only the first picture is decoded (it is the one offered as image data); the others are
    // checked from their headers, which keeps copying nine large pictures quick.
    for (const QString &path : imagePaths) {
        if (first.image.isNull()) {
            first = loadPicture(path);
            if (first.image.isNull())
                continue;
        } else if (!isReadablePicture(path)) {
            continue;
        }
        urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    }
    QMimeData *md = first.image.isNull() ? new QMimeData : new PictureMimeData(first.image, first.png, first.jpeg);
    // One picture without text is offered as the picture only: a file list would also reach
    // text fields, as its paths.
    if (text.isEmpty() && urls.size() == 1)
        return md;
    if (!text.isEmpty())
        md->setText(text);
    if (!first.image.isNull()) {
        md->setUrls(urls);
        md->setData(kGnomeCopiedFiles, gnomeCopiedFiles(urls));
    }
    if (!text.isEmpty() || !urls.isEmpty())
        md->setHtml(htmlFor(text, urls));
    return md;
}

QMimeData *fileMimeData(const QString &path, bool isImage)
{
    const QList<QUrl> urls{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())};
    const LoadedPicture picture = isImage ? loadPicture(path) : LoadedPicture();
    if (picture.image.isNull()) {
        auto *md = new QMimeData;
        md->setUrls(urls);
        md->setData(kGnomeCopiedFiles, gnomeCopiedFiles(urls));
        return md;
    }
    // A picture is offered as a single copied picture is (its PNG form encoded once, a JPEG's own
    // bytes), and as a file only under the file managers' own types: a text/uri-list would also
    // reach text fields, as its path.
    auto *md = new PictureMimeData(picture.image, picture.png, picture.jpeg);
    md->setData(kGnomeCopiedFiles, gnomeCopiedFiles(urls));
    md->setData(kKdeUriList, kdeUriList(urls));
    return md;
}

void installClipboardChannel(MainHostWindow *w, BinaryMessenger *messenger)
{
    const MethodChannel channel(kChannel, messenger);
    QPointer<MainHostWindow> window(w);
    QPointer<X11PictureSelection> selection(
        new X11PictureSelection([window] { return window->timerFactory().oneShot(); }, w));
    channel.setMethodCallHandler([window, channel, selection](const MethodCall &call, MethodResult result) {
        if (call.method == QLatin1String("sendDir")) {
            const QString path = sendDirectoryPath();
            if (path.isEmpty()) {
                result.success();
                return;
            }
            makePrivateDir(path);  // a folder that cannot be made still gives its path
            result.success(path);
            return;
        }
        if (!isTextKeyedMap(call.arguments)) {
            result.notImplemented();
            return;
        }
        const Value &args = call.arguments;
        const Value path = args["path"];
        if (call.method == QLatin1String("copy")) {
            const Value text = args["text"];
            QStringList paths;
            for (const Value &v : args["images"].toList()) {
                if (v.isString())
                    paths << v.toString();
            }
            QMimeData *data = phraseMimeData(text.toString(), paths);
            QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
            servePictures(selection, data);
            result.success();
        } else if (call.method == QLatin1String("copyFile")) {
            if (!path.isString()) {
                result.success(false);
                return;
            }
            QClipboard *clipboard = QGuiApplication::clipboard();
            QMimeData *data = fileMimeData(path.toString(), isExactlyTrue(args["isImage"]));
            clipboard->setMimeData(data, QClipboard::Clipboard);
            servePictures(selection, data);
            result.success(clipboard->ownsClipboard());
        } else if (call.method == QLatin1String("reveal")) {
            if (!path.isString()) {
                result.success(false);
                return;
            }
            revealInFileManager(path.toString(), result);
        } else if (call.method == QLatin1String("startDrag")) {
            if (!path.isString()) {
                result.success(0);
                return;
            }
            startDrag(window, channel, path.toString(), result);
        } else {
            result.notImplemented();
        }
    });
}
