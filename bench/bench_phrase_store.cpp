// Measures the phrase store on a generated library: opening "phrases.json" (the median of seven
// opens and the first of them, beside the reference of mapping the same file and parsing it into a
// simdjson DOM), saving after one edit (the time the UI thread is blocked, and the time until the
// write is durable), one search keystroke and the UI thread's share of a reload.
// Usage: bench_phrase_store <phrases file> <name>
#include "bench_support.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "reference_read.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quipstow"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <phrases file> <name>\n", argv[0]);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const std::string name = argv[2];
    auto fig = [&name](const char *what, double value, const char *unit) {
        figure((name + "_" + what).c_str(), value, unit);
    };
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    QDir().mkpath(dir.path() + QStringLiteral("/Quipstow"));
    const QString path = dir.path() + QStringLiteral("/Quipstow/phrases.json");
    if (!QFile::copy(source, path)) {
        std::fprintf(stderr, "cannot copy %s\n", argv[1]);
        return 1;
    }

    Samples open;
    std::unique_ptr<PhraseStore> store;
    for (int i = 0; i < 7; ++i) {
        store.reset();
        // The records of the store just closed are freed on the pool: not part of the next open.
        QThreadPool::globalInstance()->waitForDone();
        QElapsedTimer t;
        t.start();
        store = runTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        open.addNs(t.nsecsElapsed());
    }
    // The first open is the one a start of the program pays: the pool's threads are started and
    // the process has no memory of its own to use again yet.
    const double first = open.ms.front();
    // Reference: map the file and parse it into a DOM.
    Samples reference;
    for (int i = 0; i < 7; ++i)
        reference.addNs(mapAndParseNs(path));

    fig("open", open.median(), "ms");
    fig("open_first", first, "ms");
    fig("open_reference_mmap_simdjson", reference.median(), "ms");
    fig("open_ratio", open.median() / reference.median(), "x");

    Samples blocked, durable;
    for (int i = 0; i < 15; ++i) {
        const Phrase &target = store->phrases()[qsizetype(i * 7919) % store->phrases().size()];
        const QString id = target.id();
        const QString content = target.content() + QStringLiteral(" edited");
        QElapsedTimer t;
        t.start();
        // The task runs on the UI thread until its first wait: that is the time the UI is blocked.
        QCoro::Task<> save = store->updatePhrase(id, {.content = content});
        blocked.addNs(t.nsecsElapsed());
        runTask(std::move(save));
        durable.addNs(t.nsecsElapsed());
    }
    fig("save_after_edit_ui", blocked.median(), "ms");
    fig("save_after_edit_durable", durable.median(), "ms");

    Samples search;
    const QStringList keystrokes = {"h", "he", "hel", "您", "您好", "д", "за", "👋", "pri", "x"};
    for (int round = 0; round < 5; ++round) {
        for (const QString &q : keystrokes) {
            QElapsedTimer t;
            t.start();
            const auto hits = store->search(std::nullopt, q);
            search.addNs(t.nsecsElapsed());
        }
    }
    fig("search_keystroke", search.median(), "ms");

    // A reload (what a return to the window does): the UI thread's share, from the swap of the
    // libraries to the release of the old one.
    Samples reloadUi;
    for (int i = 0; i < 5; ++i) {
        const qint64 before = threadCpuNs();
        runTask(store->reload());
        reloadUi.addNs(threadCpuNs() - before);
    }
    fig("reload_ui_cpu", reloadUi.median(), "ms");
    return 0;
}
