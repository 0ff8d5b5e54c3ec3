// Measures what large or hostile inputs cost: one long copied text captured into the clipboard
// history (the UI thread's CPU time for it, the search for links and numbers included), opening a
// library index of many items, and repairing a long chain of nested phrase groups. Prints one
// figure a line, "<name> <value> <unit>". Usage: bench_large_inputs
#include "bench_support.h"
#include "data/library_store.h"
#include "data/phrase_repository.h"
#include "foundation/file_storage.h"
#include "foundation/timing.h"
#include "platform/desktop_clipboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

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
    const QList<std::pair<const char *, QString>> texts = {{"capture_1mb_text", megabyteOfText()},
                                                           {"capture_40k_numbers", numbers(40'000)},
                                                           {"capture_100k_numbers", numbers(100'000)}};
    for (const auto &[label, text] : texts) {
        Samples ui, total;
        for (int i = 0; i < 5; ++i) {
            QTemporaryDir dir;
            DesktopClipboard history(nullptr, Clock::system(), TimerFactory::system(), dir.path());
            runTask(history.load());
            QElapsedTimer wall;
            wall.start();
            const qint64 cpu = threadCpuNs();
            runTask(history.append(text));
            ui.addNs(threadCpuNs() - cpu);
            total.addNs(wall.nsecsElapsed());
        }
        figure((QByteArray(label) + "_ui_cpu").constData(), ui.median(), "ms");
        figure((QByteArray(label) + "_until_saved").constData(), total.median(), "ms");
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
    // The legacy form: every item becomes local-only when it is read.
    for (int items : {10'000, 50'000}) {
        const QByteArray index = legacyIndex(items);
        Samples wall, ui;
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
                runTask(LibraryStore::open(LibraryKind::image, storage, dir.path() + QStringLiteral("/image_library")));
            ui.addNs(threadCpuNs() - cpu);
            wall.addNs(t.nsecsElapsed());
        }
        const QByteArray name = "library_open_" + QByteArray::number(items / 1000) + "k";
        figure(name.constData(), wall.median(), "ms");
        figure((name + "_ui_cpu").constData(), ui.median(), "ms");
    }
}

void groupRepair()
{
    for (int depth : {2'000, 20'000}) {
        QList<PhraseGroup> chain;
        chain.reserve(depth);
        for (int i = 0; i < depth; ++i)
            chain.append(PhraseGroup(QStringLiteral("g%1").arg(i), QStringLiteral("Group %1").arg(i),
                                     i ? std::optional<QString>(QStringLiteral("g%1").arg(i - 1)) : std::nullopt));
        Samples t;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            timer.start();
            const QList<PhraseGroup> repaired = normalizeGroups(chain);
            t.addNs(timer.nsecsElapsed());
            if (repaired.size() != chain.size())
                std::fprintf(stderr, "unexpected size %d\n", int(repaired.size()));
        }
        figure(("group_repair_chain_" + QByteArray::number(depth / 1000) + "k").constData(), t.median(), "ms");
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
