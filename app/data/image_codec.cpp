/*
 * Decodes pictures to QImage, estimates beforehand what that will cost in memory, and encodes
 * JPEG. The leading bytes choose the path: HEIF goes through libheif, whose functions are looked
 * up at run time, and everything else through Qt's image reader. Both paths enforce the same size
 * limit, Qt through its allocation limit and HEIF through a check of its own. The cost estimate
 * follows the same choice of path and the same scaling rule as the decoding, so a change to one
 * needs a matching change to the other.
 */
#include "data/image_codec.h"

#include "foundation/logging.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <libheif/heif.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The functions of libheif this program calls: the member's name, then the function's.
#define QUIPSTOW_HEIF_FUNCTIONS(X)                                                                                     \
    X(checkFiletype, heif_check_filetype)                                                                              \
    X(contextAlloc, heif_context_alloc)                                                                                \
    X(contextFree, heif_context_free)                                                                                  \
    X(readFromMemory, heif_context_read_from_memory_without_copy)                                                      \
    X(primaryImageHandle, heif_context_get_primary_image_handle)                                                       \
    X(imageHandleRelease, heif_image_handle_release)                                                                   \
    X(imageHandleWidth, heif_image_handle_get_width)                                                                   \
    X(imageHandleHeight, heif_image_handle_get_height)                                                                 \
    X(decodeImage, heif_decode_image)                                                                                  \
    X(imageRelease, heif_image_release)                                                                                \
    X(imageWidth, heif_image_get_width)                                                                                \
    X(imageHeight, heif_image_get_height)                                                                              \
    X(planeReadonly, heif_image_get_plane_readonly)

// One pointer for each function in the list above, null until resolved. decltype takes the
// signature from libheif's header without referring to the function itself, so calls are
// type-checked but the program needs no link to the library.
struct Heif {
#define QUIPSTOW_HEIF_MEMBER(member, function) decltype(&function) member = nullptr;
    QUIPSTOW_HEIF_FUNCTIONS(QUIPSTOW_HEIF_MEMBER)
#undef QUIPSTOW_HEIF_MEMBER
};

// libheif and the codecs it links (x265, aom, dav1d, libde265) are loaded the first time a picture
// in an ISO media box comes in, not with the program: loaded at start they are some 2 MiB
// resident and their relocations, for a format most sessions never see.
// The library's functions, or null when it cannot be loaded (then no picture is taken for HEIF).
const Heif *heif()
{
    // Initialised once, even when several threads arrive together. A failure is remembered as
    // well: after a null the library is not tried again.
    static const Heif *const loaded = []() -> const Heif * {
        // The library stays open, since the pointers kept from it are used for the rest of the
        // process.
        void *lib = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            qCWarning(lcStorage, "HEIF pictures cannot be read: %s", dlerror());
            return nullptr;
        }
        static Heif h;
        bool complete = true;
        // One missing function makes the whole library count as unusable, so callers test only the
        // result of heif() and never a single pointer.
        const auto resolve = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            complete = complete && fn;
        };
#define QUIPSTOW_HEIF_RESOLVE(member, function) resolve(h.member, #function);
        QUIPSTOW_HEIF_FUNCTIONS(QUIPSTOW_HEIF_RESOLVE)
#undef QUIPSTOW_HEIF_RESOLVE
        if (!complete) {
            qCWarning(lcStorage, "HEIF pictures cannot be read: libheif lacks a function this program calls");
            return nullptr;
        }
        return &h;
    }();
    return loaded;
}

using HeifContext = std::unique_ptr<heif_context, decltype(&heif_context_free)>;

// The picture's primary image handle, or null; the context must outlive it.
std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>
readHeifHandle(const Heif &h, const QByteArray &bytes, HeifContext &ctx)
{
    // The bytes are read without a copy, so they must outlive the context as well. A context that
    // could not be allocated ends the test at once, and a null handle is never passed to the
    // release function.
    heif_image_handle *handle = nullptr;
    if (!ctx || h.readFromMemory(ctx.get(), bytes.constData(), size_t(bytes.size()), nullptr).code != heif_error_Ok
        || h.primaryImageHandle(ctx.get(), &handle).code != heif_error_Ok)
        handle = nullptr;
    return {handle, h.imageHandleRelease};
}

// The limit is global to Qt's image readers, so setting it once serves every thread.
void setDecodeLimitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(kPictureDecodeLimitMb); });
}

// Gives a null image on any failure. The size is checked on the handle, before decoding allocates
// the pixels.
QImage decodeHeif(const QByteArray &bytes)
{
    const Heif *h = heif();
    if (!h)
        return {};
    // Declared before the handle, so it is destroyed after it.
    HeifContext ctx(h->contextAlloc(), h->contextFree);
    const auto handle = readHeifHandle(*h, bytes, ctx);
    if (!handle)
        return {};
    const qint64 w = h->imageHandleWidth(handle.get());
    const qint64 hgt = h->imageHandleHeight(handle.get());
    // 64-bit sides keep the product from overflowing. At four bytes a pixel, 512 MiB is 134217728
    // pixels: 11585 by 11585 passes, 11586 by 11586 is refused.
    if (w <= 0 || hgt <= 0 || w * hgt * 4 > qint64(kPictureDecodeLimitMb) * 1024 * 1024)
        return {};
    heif_image *rawImage = nullptr;
    // Decoding applies the container's rotation and mirroring.
    const heif_error err =
        h->decodeImage(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    if (err.code != heif_error_Ok || !rawImage)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, h->imageRelease);
    const int width = h->imageWidth(image.get(), heif_channel_interleaved);
    const int height = h->imageHeight(image.get(), heif_channel_interleaved);
    // Bytes from one row to the next; it may exceed width * 4 because of padding, so QImage has to
    // be told.
    int stride = 0;
    const uint8_t *data = h->planeReadonly(image.get(), heif_channel_interleaved, &stride);
    if (!data || width <= 0 || height <= 0)
        return {};
    // Copy out of libheif's buffer before it is released.
    return QImage(data, width, height, stride, QImage::Format_RGBA8888).copy();
}

}  // namespace

bool isHeifPicture(const QByteArray &bytes)
{
    // Every HEIF file opens with an ISO media "ftyp" box; other pictures are told without
    // loading libheif.
    if (bytes.size() < 12 || std::memcmp(bytes.constData() + 4, "ftyp", 4) != 0)
        return false;
    const Heif *h = heif();
    if (!h)
        return false;
    // Only the first 64 bytes are passed on, which also keeps the length within int. A HEIF kind
    // that libheif knows but cannot decode gives false and is left to Qt's reader.
    const heif_filetype_result r =
        h->checkFiletype(reinterpret_cast<const uint8_t *>(bytes.constData()), int(qMin<qsizetype>(bytes.size(), 64)));
    return r == heif_filetype_yes_supported;
}

// Reads only the header. When scaling is needed, the result counts both the decoded picture and
// its scaled copy, as the two exist together for a while.
qint64 pictureDecodeBytes(const QByteArray &bytes, int maxSide)
{
    QSize size;
    bool scaledWhileDecoding = false;
    if (isHeifPicture(bytes)) {
        // Not null here, since isHeifPicture is true only once the library has loaded.
        const Heif &h = *heif();
        HeifContext ctx(h.contextAlloc(), h.contextFree);
        if (const auto handle = readHeifHandle(h, bytes, ctx))
            size = QSize(h.imageHandleWidth(handle.get()), h.imageHandleHeight(handle.get()));
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        size = reader.size();
        // The JPEG reader decodes straight at a smaller scale (up to twice the size asked for).
        scaledWhileDecoding = reader.format() == "jpeg";
    }
    if (!size.isValid() || size.isEmpty())
        return 0;
    const qint64 full = qint64(size.width()) * size.height() * 4;
    if (maxSide <= 0 || std::max(size.width(), size.height()) <= maxSide)
        return full;
    const QSize target = size.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
    const qint64 scaled = qint64(target.width()) * target.height() * 4;
    // For 4000 by 3000 and maxSide 1600, full is 48000000 and scaled (1600 by 1200) is 7680000.
    // Twice the size on each side is four times the pixels, so a JPEG needs at most 30720000 +
    // 7680000 = 38400000 bytes; other formats need 55680000.
    return scaledWhileDecoding ? std::min(full, 4 * scaled) + scaled : full + scaled;
}

QImage decodePicture(const QByteArray &bytes, int maxSide)
{
    setDecodeLimitOnce();
    if (isHeifPicture(bytes)) {
        QImage image = decodeHeif(bytes);
        // HEIF is decoded whole and scaled afterwards, so the size limit applies to the full
        // picture however small maxSide is.
        if (maxSide > 0 && !image.isNull() && std::max(image.width(), image.height()) > maxSide)
            image = image.scaled(image.size().scaled(maxSide, maxSide, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        return image;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The stored size, before the orientation is applied; a square bound fits either way.
    const QSize stored = reader.size();
    // Must be set before reading. A 10000 by 2 picture bounded to 1600 would get height 0 by
    // truncation, so each side is kept at 1 or more. If the header gives no size, the picture is
    // read unscaled and may come out larger than maxSide.
    if (maxSide > 0 && stored.isValid() && std::max(stored.width(), stored.height()) > maxSide)
        reader.setScaledSize(stored.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    QImage opaque;
    // JPEG has no transparency, so the picture is painted over white; merely converting the format
    // would not blend it with a background.
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    } else {
        opaque = image.convertToFormat(QImage::Format_RGB32);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(opaque))
        return {};
    return out;
}
