/*
 * Makes the benchmarks' data: a phrase library in memory, a clipboard history built from such a
 * library, and JPEG files on disk, either as an indexed image library or as loose photos. The
 * phrase library takes all its random draws from one seeded generator, so an added or moved draw
 * changes what comes after it. A picture depends only on its own seed, size and noise. Both image
 * writers paint with photoLike, encode with jpeg and store with writeFile; when they report
 * failure, files already written stay in the folder.
 */
#include "library_generator.h"

#include "data/library_index.h"
#include "platform/desktop_clipboard.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace {

// The word list for a script, 0 to 6. The order matters: text() knows Chinese as 1, Japanese as 5
// and emoji as 6 by position.
const QStringList &vocabulary(int script)
{
    static const QList<QStringList> words = {
        {"hello",   "thanks",  "order", "shipping", "tomorrow", "price",  "discount", "please",
         "contact", "support", "your",  "package",  "arrives",  "within", "three",    "days",
         "Let",     "me",      "know",  "if",       "you",      "need",   "anything"},
        {"您好", "感谢", "订单",   "发货", "明天", "价格", "优惠", "请",     "联系", "客服",
         "您的", "包裹", "三天内", "送达", "如有", "需要", "随时", "告诉我", "。",   "，"},
        {"Здравствуйте", "спасибо", "заказ", "доставка", "завтра", "цена", "скидка", "пожалуйста", "свяжитесь",
         "поддержка", "ваш", "посылка"},
        {"مرحبا", "شكرا", "طلب", "الشحن", "غدا", "السعر", "خصم", "من فضلك", "اتصل", "الدعم"},
        {"नमस्ते", "धन्यवाद", "ऑर्डर", "शिपिंग", "कल", "कीमत", "छूट", "कृपया", "संपर्क"},
        {"こんにちは", "ありがとう", "注文", "発送", "明日", "価格", "割引", "お願いします", "サポート"},
        {"👋", "🙏", "📦", "🚚", "✅", "💰"},
    };
    return words[script];
}

// Joins random words of one script until `target` UTF-16 units are reached. The last word, an
// emoji or the closing number line can carry the text past the target, so 200 is no hard limit.
QString text(QRandomGenerator &rng)
{
    // Seven scripts, equally likely: a 6 in the first draw (one in seven) gives emoji, otherwise a
    // second draw shares the other six sevenths among scripts 0 to 5.
    const int script = int(rng.bounded(7)) == 6 ? 6 : int(rng.bounded(6));
    const QStringList &words = vocabulary(script);
    const int target = int(rng.bounded(10, 201));
    // Chinese and Japanese are written without spaces between words.
    const bool spaced = script != 1 && script != 5;
    QString out;
    while (out.size() < target) {
        if (!out.isEmpty() && spaced)
            out += QLatin1Char(' ');
        out += words[int(rng.bounded(words.size()))];
        if (rng.bounded(12) == 0)
            out += QStringLiteral(" ") + vocabulary(6)[int(rng.bounded(6))];
    }
    if (rng.bounded(5) == 0)
        out += QStringLiteral("\n") + QString::number(rng.bounded(1000000));
    return out;
}

}  // namespace

GeneratedLibrary generateLibrary(int phraseCount, quint32 seed)
{
    QRandomGenerator rng(seed);
    GeneratedLibrary lib;
    qint64 micros = 1'750'000'000'000'000LL;
    int counter = 0;
    // Ids are unique through the counter and rise with the time part: the first is
    // 1750000000000137_0, the next 1750000000000274_1.
    auto newId = [&] { return QString::number(micros += 137) + QLatin1Char('_') + QString::number(counter++); };
    QStringList leafIds;
    for (int a = 0; a < 10; ++a) {
        const QString top = newId();
        lib.groups.append(PhraseGroup(top, QStringLiteral("Group %1 %2").arg(a).arg(text(rng).left(12))));
        // Groups of every level are collected, not just the lowest, so phrases land in all 10 + 50
        // + 200 = 260 of them.
        leafIds.append(top);
        for (int b = 0; b < 5; ++b) {
            const QString mid = newId();
            lib.groups.append(PhraseGroup(mid, text(rng).left(16), top));
            leafIds.append(mid);
            for (int c = 0; c < 4; ++c) {
                const QString low = newId();
                lib.groups.append(PhraseGroup(low, text(rng).left(16), mid));
                leafIds.append(low);
            }
        }
    }
    lib.phrases.reserve(phraseCount);
    for (int i = 0; i < phraseCount; ++i) {
        const QString id = newId();
        QStringList images;
        if (rng.bounded(10) == 0) {
            // The upper bound is exclusive: one to three pictures.
            const int n = int(rng.bounded(1, 4));
            for (int k = 0; k < n; ++k)
                images.append(newId() + QStringLiteral(".jpg"));
        }
        QList<PhraseAttachment> attachments;
        if (rng.bounded(50) == 0)
            attachments.append(PhraseAttachment(QStringLiteral("att_%1_%2.pdf").arg(micros).arg(i),
                                                AttachmentKind::file, QStringLiteral("Price list %1.pdf").arg(i),
                                                qint64(rng.bounded(10'000'000))));
        lib.phrases.append(Phrase(id, leafIds[int(rng.bounded(leafIds.size()))], text(rng), images, attachments));
    }
    return lib;
}

QByteArray generateClipboardHistory(int records)
{
    // One phrase is generated per record, so the loop below can index the phrases by record
    // number.
    const GeneratedLibrary lib = generateLibrary(records, 7);
    using Json = nlohmann::ordered_json;
    Json list = Json::array();
    for (int i = 0; i < records; ++i) {
        const QString text = lib.phrases[i].content();
        Json fragments = Json::array();
        for (const QString &f : DesktopClipboard::fragments(text))
            fragments.push_back(f.toStdString());
        // The number in the id falls as i rises, which keeps the list newest first:
        // 1750000000000000-0, then 1749999999999999-1.
        list.push_back(Json{{"id", std::to_string(1'750'000'000'000'000LL - i) + "-" + std::to_string(i)},
                            {"text", text.toStdString()},
                            {"fragments", std::move(fragments)}});
    }
    const Json doc{{"records", std::move(list)}, {"order", {0, 1, 2, 3}}};
    return QByteArray::fromStdString(doc.dump());
}

namespace {

// A picture that compresses like a photo: soft colour fields, a few shapes and sensor-like noise
// of the given strength.
QImage photoLike(int width, int height, quint32 seed, int noise)
{
    QRandomGenerator rng(seed);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor::fromHsv(int(rng.bounded(360)), 120, 230));
    sky.setColorAt(1, QColor::fromHsv(int(rng.bounded(360)), 180, 120));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv(int(rng.bounded(360)), 160, 200, 140));
        const int r = int(rng.bounded(width / 16, width / 4));
        painter.drawEllipse(QPoint(int(rng.bounded(width)), int(rng.bounded(height))), r, r * 3 / 4);
    }
    // Painting has to be finished before the loop below writes to the pixels directly.
    painter.end();
    // A fast generator of its own for the noise: millions of pixels.
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 keeps each pixel in 32 bits, which is what allows the row to be read as
        // QRgb; another format would need other access.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // A xorshift step. A state of zero would stay zero for good; the 1 added at the start
            // prevents that for seed 0.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // With noise 6 the remainder is 0 to 12, so n is -6 to 6. The same n goes to all three
            // channels, which varies brightness rather than colour.
            const int n = int(state % quint32(2 * noise + 1)) - noise;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255), qBound(0, qBlue(p) + n, 255));
        }
    }
    return image;
}

// Encodes in memory, so that writePhotos can judge the size before anything reaches the disk.
QByteArray jpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

// Returns false at the first file that cannot be made. Hard links need one file system and do not
// replace existing files, so with more than 40 pictures the folder must not already hold the
// linked names.
bool writeImageLibrary(const QString &dataFolder, int pictures, int width)
{
    const QString folder = dataFolder + QStringLiteral("/image_library");
    if (!QDir().mkpath(folder))
        return false;
    LibraryIndex index;
    index.groups.append(LibraryGroup(QStringLiteral("1750000000000000_0"), QStringLiteral("Photos")));
    // A few distinct pictures; the others are hard links to them under names of their own.
    constexpr int kDistinct = 40;
    QStringList originals;
    for (int i = 0; i < pictures; ++i) {
        const QString id = QString::number(1'750'000'000'000'000LL + 137 * (i + 1)) + QStringLiteral("_%1").arg(i + 1);
        const QString file = id + QStringLiteral(".jpg");
        const QString path = folder + QLatin1Char('/') + file;
        if (i < kDistinct) {
            const QByteArray bytes = jpeg(photoLike(width, width * 3 / 4, quint32(i + 1), 6), 85);
            if (!writeFile(path, bytes))
                return false;
            // Picture 40 links to original 0, picture 85 to original 5.
            originals << path;
        } else if (::link(QFile::encodeName(originals[i % kDistinct]).constData(), QFile::encodeName(path).constData())
                   != 0) {
            return false;
        }
        // The size is read back from disk, so the file or link must exist by now.
        index.items.append(LibraryItem(id, index.groups[0].id(), QStringLiteral("Photo %1.jpg").arg(i + 1), file,
                                       QFileInfo(path).size(), 1'750'000'000'000LL + i * 1000LL));
    }
    // The index goes last, so it is written only once all its pictures are there.
    return writeFile(dataFolder + QStringLiteral("/image_library.json"), encodeLibraryIndex(index));
}

// An empty list means failure, or that no photos were asked for.
QStringList writePhotos(const QString &folder, int count, int kilobytes)
{
    if (!QDir().mkpath(folder))
        return {};
    const qsizetype target = qsizetype(kilobytes) * 1024;
    // One photo, its quality found from `start`: within 10 % of the size asked for, never over
    // 1 MiB. Returns the quality it took.
    const auto write = [&](int i, int start) {
        // A phone camera's size; the file size comes from the quality.
        const QImage image = photoLike(4032, 3024, quint32(1000 + i), 3);
        int quality = start;
        // For 500 kilobytes the target is 512000 bytes, and 460800 to 563200 is accepted. Each
        // search takes at most eight steps, so from 75 the quality can fall to 51 or climb to 91.
        QByteArray bytes = jpeg(image, quality);
        for (int step = 0; step < 8 && (bytes.size() > target * 11 / 10 || bytes.size() > 1'048'576); ++step)
            bytes = jpeg(image, quality -= 3);
        for (int step = 0; step < 8 && bytes.size() < target * 9 / 10 && quality < 97; ++step)
            bytes = jpeg(image, quality += 2);
        // The climb looks only at the lower bound, so its last step may have passed 1 MiB. Going
        // down 5 undoes more than that step of 2.
        if (bytes.size() > 1'048'576)
            bytes = jpeg(image, quality -= 5);
        const QString path = folder + QStringLiteral("/photo-%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0'));
        return writeFile(path, bytes) ? quality : -1;
    };
    if (count <= 0)
        return {};
    // The first photo is made alone to find a fitting quality; the others start from it instead of
    // each searching from 75.
    const int quality = write(0, 75);
    if (quality < 0)
        return {};
    QList<int> rest;
    for (int i = 1; i < count; ++i)
        rest << i;
    bool ok = true;
    // Returns only when every index has been handled, so the lambda may refer to locals. One
    // failed photo does not stop the rest.
    QtConcurrent::blockingMap(rest, [&](int i) {
        if (write(i, quality) < 0)
            ok = false;
    });
    if (!ok)
        return {};
    QStringList paths;
    // The pattern must match the file name built in `write`.
    for (int i = 0; i < count; ++i)
        paths << folder + QStringLiteral("/photo-%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0'));
    return paths;
}
