// Measures what large or hostile inputs cost: a copied text captured into the clipboard history
// (the UI thread's CPU time for one capture, the fragment search included), opening a library
// index of many items, and repairing a long chain of nested phrase groups.
// Usage: bench_large_inputs
#include "bench_support.h"
#include "data/file_storage.h"
#include "data/library_store.h"
#include "data/phrase_repository.h"
#include "platform/desktop_clipboard.h"
#include "services/timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using benchkit::run;
using benchkit::Stats;
using benchkit::threadCpuNs;

QString numbers(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::number(10'000'000 + i * 7) + QLatin1Char('\n');
    return text;
}

// About a megabyte of ordinary text with an address, a mail address and a phone number per line.
QString megabyteOfText()
{
    QString text;
    for (int i = 0; text.size() < 1'000'000; ++i)
        text += QStringLiteral("Line %1: see https://example.com/page/%1?x=%1 or mail user%1@example.org, "
                               "call +44 (20) 7946 %2 — 详情请看https://example.cn/%1，谢谢！\n")
                    .arg(i)
                    .arg(1000 + i % 9000);
    return text;
}

void clipboardCapture()
{
    std::printf("\nclipboard capture (one copied text appended and saved)\n");
    const QList<std::pair<const char *, QString>> texts = {
        {"1 MB of text", megabyteOfText()}, {"40,000 numbers", numbers(40'000)}, {"100,000 numbers", numbers(100'000)}};
    for (const auto &[label, text] : texts) {
        Stats ui, total;
        for (int i = 0; i < 5; ++i) {
            QTemporaryDir dir;
            DesktopClipboard history(nullptr, Clock::system(), TimerFactory::system(), dir.path());
            run(history.load());
            QElapsedTimer wall;
            wall.start();
            const qint64 cpu = threadCpuNs();
            run(history.append(text));
            ui.add(threadCpuNs() - cpu);
            total.add(wall.nsecsElapsed());
        }
        std::printf("  %-18s UI thread CPU median %8.2f ms  max %8.2f ms   until saved median %8.2f ms\n", label,
                    ui.median(), ui.max(), total.median());
    }
}

QByteArray legacyIndex(int items)
{
    // Written before the library sync existed: every item becomes local-only when it is read.
    QByteArray out = "{\"groups\":[{\"id\":\"g\",\"name\":\"All\"}],\"items\":[";
    for (int i = 0; i < items; ++i) {
        if (i)
            out += ',';
        out += "{\"id\":\"" + QByteArray::number(1'700'000'000'000'000LL + i)
            + "_0\",\"groupId\":\"g\",\"name\":\"photo " + QByteArray::number(i) + ".jpg\",\"file\":\""
            + QByteArray::number(1'700'000'000'000'000LL + i) + "_0.jpg\",\"size\":123456,\"addedAt\":1700000000000}";
    }
    out += "]}";
    return out;
}

void libraryOpen()
{
    std::printf("\nopening a library index (legacy form: every item local-only)\n");
    for (int items : {10'000, 50'000}) {
        const QByteArray index = legacyIndex(items);
        Stats wall, ui;
        for (int i = 0; i < 3; ++i) {
            QTemporaryDir dir;
            QFile f(dir.path() + QStringLiteral("/image_library.json"));
            f.open(QIODevice::WriteOnly);
            f.write(index);
            f.close();
            auto storage = std::make_shared<FileStorage>(QStringLiteral("image_library.json"), dir.path());
            QElapsedTimer t;
            t.start();
            const qint64 cpu = threadCpuNs();
            auto store =
                run(LibraryStore::open(LibraryKind::image, storage, dir.path() + QStringLiteral("/image_library")));
            ui.add(threadCpuNs() - cpu);
            wall.add(t.nsecsElapsed());
        }
        std::printf("  %6d items (%.1f MB): open median %8.2f ms  (UI thread CPU %8.2f ms)\n", items,
                    double(index.size()) / 1e6, wall.median(), ui.median());
    }
}

void groupRepair()
{
    std::printf("\nrepairing the group tree\n");
    for (int depth : {2'000, 20'000}) {
        QList<PhraseGroup> chain;
        chain.reserve(depth);
        for (int i = 0; i < depth; ++i)
            chain.append(PhraseGroup(QStringLiteral("g%1").arg(i), QStringLiteral("Group %1").arg(i),
                                     i ? std::optional<QString>(QStringLiteral("g%1").arg(i - 1)) : std::nullopt));
        Stats t;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            timer.start();
            const QList<PhraseGroup> repaired = normalizeGroups(chain);
            t.add(timer.nsecsElapsed());
            if (repaired.size() != chain.size())
                std::printf("  unexpected size %d\n", int(repaired.size()));
        }
        std::printf("  a chain of %6d nested groups: median %8.2f ms\n", depth, t.median());
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quipstow"));
    clipboardCapture();
    libraryOpen();
    groupRepair();
    return 0;
}
