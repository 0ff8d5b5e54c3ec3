// Measures the phrase store on generated libraries: opening "phrases.json", saving after one edit
// (the time the UI thread is blocked, and the time until the write is durable) and one search
// keystroke. Usage: bench_phrase_store [phrase counts...] (default 1000 10000 100000).
#include "bench_support.h"
#include "data/file_storage.h"
#include "data/phrase_document.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "library_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

using benchkit::run;
using benchkit::Stats;

void bench(int count)
{
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const GeneratedLibrary lib = generateLibrary(count);
    const QByteArray doc = encodePhraseDocument(lib.groups, lib.phrases);
    QDir().mkpath(dir.path() + QStringLiteral("/Quipstow"));
    {
        QFile f(dir.path() + QStringLiteral("/Quipstow/phrases.json"));
        f.open(QIODevice::WriteOnly);
        f.write(doc);
    }
    std::printf("\n%d phrases, %d groups, %.1f MB\n", count, int(lib.groups.size()), double(doc.size()) / 1e6);

    Stats open;
    std::unique_ptr<PhraseStore> store;
    for (int i = 0; i < 7; ++i) {
        store.reset();
        QElapsedTimer t;
        t.start();
        store = run(PhraseStore::open(createPhraseStorage(), createImageStore()));
        open.add(t.nsecsElapsed());
    }
    std::printf("  open:                       median %8.2f ms  max %8.2f ms\n", open.median(), open.max());
    Stats parse;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        const PhraseDocument parsed = parsePhraseDocument(doc);
        parse.add(t.nsecsElapsed());
    }
    std::printf("    of which parsing:         median %8.2f ms\n", parse.median());
    Stats read;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        const auto bytes = run(createPhraseStorage()->readBytes());
        read.add(t.nsecsElapsed());
    }
    std::printf("    of which reading:         median %8.2f ms\n", read.median());

    Stats blocked, durable;
    for (int i = 0; i < 15; ++i) {
        const Phrase &target = store->phrases()[qsizetype(i * 7919) % store->phrases().size()];
        const QString id = target.id();
        const QString content = target.content() + QStringLiteral(" edited");
        QElapsedTimer t;
        t.start();
        // The task runs on the UI thread until its first wait: that is the time the UI is blocked.
        QCoro::Task<> save = store->updatePhrase(id, {.content = content});
        blocked.add(t.nsecsElapsed());
        run(std::move(save));
        durable.add(t.nsecsElapsed());
    }
    std::printf("  save after one edit, UI:    median %8.2f ms  max %8.2f ms\n", blocked.median(), blocked.max());
    std::printf("  save after one edit, disk:  median %8.2f ms  max %8.2f ms\n", durable.median(), durable.max());

    // An edit while the previous save is still being written (the lists are shared with it).
    Stats overlapped;
    for (int i = 0; i < 10; ++i) {
        QCoro::Task<> first = store->updatePhrase(store->phrases()[i].id(), {.content = QStringLiteral("a%1").arg(i)});
        QElapsedTimer t;
        t.start();
        QCoro::Task<> second =
            store->updatePhrase(store->phrases()[i + 1].id(), {.content = QStringLiteral("b%1").arg(i)});
        overlapped.add(t.nsecsElapsed());
        run(std::move(first));
        run(std::move(second));
    }
    std::printf("  edit during a save, UI:     median %8.2f ms  max %8.2f ms\n", overlapped.median(), overlapped.max());

    Stats search;
    const QStringList keystrokes = {"h", "he", "hel", "您", "您好", "д", "за", "👋", "pri", "x"};
    int found = 0;
    for (int round = 0; round < 5; ++round) {
        for (const QString &q : keystrokes) {
            QElapsedTimer t;
            t.start();
            found += int(store->search(std::nullopt, q).size());
            search.add(t.nsecsElapsed());
        }
    }
    std::printf("  search keystroke (all):     median %8.2f ms  max %8.2f ms  (%d hits)\n", search.median(),
                search.max(), found);
    Stats groupSearch;
    const QString groupId = store->groups()[3].id();
    for (const QString &q : keystrokes) {
        QElapsedTimer t;
        t.start();
        found += int(store->search(groupId, q).size());
        groupSearch.add(t.nsecsElapsed());
    }
    std::printf("  search keystroke (group):   median %8.2f ms  max %8.2f ms\n", groupSearch.median(),
                groupSearch.max());
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quipstow"));
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.isEmpty())
        counts = {1000, 10000, 100000};
    for (int count : counts)
        bench(count);
    return 0;
}
