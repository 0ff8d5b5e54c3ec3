// The phrase merge of one sync run on a large library: the changes this device holds since the
// last sync (a diff against the common ancestor) and the other device's changes merged into them.
// Usage: bench_sync_merge [phrases] [runs]
//
// Figures: sync_diff_merge_<n>_<share>: the diff plus the merge, with <share> of the phrases
// edited on each side (some the same phrases, some moved, deleted or added); a snapshot of the
// store is measured apart (sync_snapshot_<n>), since a run makes it once whatever changed.
// Reference: sync_copy_reference_<n>, a bare copy of the two snapshots that a merge returns (the
// store's and the ancestor), in the same runs: the least a merge that hands back both can cost.
#include "bench_support.h"
#include "library_generator.h"
#include "sync/sync_merge.h"

#include <QCoreApplication>

#include <optional>
#include <random>

namespace {

// A copy of the library with about share of its phrases edited, a few of them moved to another
// group, some deleted and as many added.
GeneratedLibrary edited(const GeneratedLibrary &library, double share, quint32 seed, const QString &tag)
{
    GeneratedLibrary out;
    out.groups = library.groups;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> roll(0, 1);
    std::uniform_int_distribution<qsizetype> groupOf(0, library.groups.size() - 1);
    int added = 0;
    out.phrases.reserve(library.phrases.size());
    for (const Phrase &p : library.phrases) {
        const double r = roll(random);
        if (r >= share) {
            out.phrases.append(p);
            continue;
        }
        const double kind = r / share;
        if (kind < 0.1) {
            ++added;  // deleted; one added in its place below
            continue;
        }
        QString group = p.groupId();
        if (kind < 0.2)
            group = library.groups[groupOf(random)].id();
        out.phrases.append(
            Phrase(p.id(), group, p.content() + QStringLiteral(" (%1)").arg(tag), p.images(), p.attachments()));
    }
    for (int i = 0; i < added; ++i)
        out.phrases.append(Phrase(QStringLiteral("%1-new-%2").arg(tag).arg(i), library.groups[groupOf(random)].id(),
                                  QStringLiteral("new %1").arg(i)));
    return out;
}

void measure(int phraseCount, double share, int runs)
{
    const GeneratedLibrary library = generateLibrary(phraseCount);
    const SyncSnapshot base = SyncMerge::snapshotOf(library.groups, library.phrases);
    const GeneratedLibrary here = edited(library, share, 7, QStringLiteral("here"));
    const GeneratedLibrary there = edited(library, share, 8, QStringLiteral("there"));
    const SyncSnapshot remote = SyncMerge::snapshotOf(there.groups, there.phrases);
    // What the service sends: the other device's changes.
    const QList<RemoteChange> incoming = SyncMerge::diffChanges(remote, base, 1);

    // Thread CPU time, steadier than the wall clock on a busy machine (the work is on one thread).
    Samples snapshot;
    Samples diff;
    Samples merge;
    Samples copy;
    qsizetype sent = 0;
    qsizetype merged = 0;
    for (int run = 0; run < runs; ++run) {
        qint64 start = threadCpuNs();
        const SyncSnapshot now = SyncMerge::snapshotOf(here.groups, here.phrases);
        snapshot.addNs(threadCpuNs() - start);
        start = threadCpuNs();
        const QList<RemoteChange> outgoing = SyncMerge::diffChanges(now, base, 2);
        diff.addNs(threadCpuNs() - start);
        start = threadCpuNs();
        const MergeResult result = SyncMerge::mergeRemote(now, incoming, base);
        merge.addNs(threadCpuNs() - start);
        sent = outgoing.size();
        merged = result.merged.size();
        std::optional<SyncSnapshot> copies[2];
        start = threadCpuNs();
        copies[0].emplace(now);
        copies[1].emplace(base);
        copy.addNs(threadCpuNs() - start);
    }
    std::fprintf(stderr, "bench_sync_merge: %d phrases, %lld changes out, %lld in, %lld entries merged\n", phraseCount,
                 qlonglong(sent), qlonglong(incoming.size()), qlonglong(merged));
    const QByteArray label = QByteArray::number(phraseCount / 1000) + "k";
    figure(("sync_snapshot_" + label).constData(), snapshot.median(), "ms");
    figure(("sync_copy_reference_" + label).constData(), copy.median(), "ms");
    const QByteArray name = label + "_" + QByteArray::number(int(share * 100)) + "pct";
    figure(("sync_diff_" + name).constData(), diff.median(), "ms");
    figure(("sync_merge_" + name).constData(), merge.median(), "ms");
    figure(("sync_diff_merge_" + name).constData(), diff.median() + merge.median(), "ms");
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int phrases = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    measure(phrases, 0.01, runs);
    measure(phrases, 1.0, runs);
    return 0;
}
