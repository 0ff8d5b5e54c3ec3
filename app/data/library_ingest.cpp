#include "data/library_ingest.h"

#include "data/library_image.h"
#include "data/library_store.h"
#include "foundation/app_error.h"
#include "foundation/worker_task.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace {

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(file, 0, QStringLiteral("cannot read ") + path);
    return file.readAll();
}

// How many files are listed one at a time before the rest go in runs: about a screenful of cards.
constexpr qsizetype kOneByOne = 10;

[[noreturn]] void throwGone() { throw AppError(AppError::Kind::state, QStringLiteral("the library is gone")); }

// One picked file on its way in.
struct Job {
    enum class State { waiting, stored, skipped };
    State state = State::waiting;
    LibraryStore::StoredFile file;
};

// What the workers of one ingest share. Everything runs on the UI thread; only the files' own
// work runs on the pool.
struct Ingest {
    QPointer<LibraryStore> library;
    QString groupId;
    QStringList paths;
    LibraryIngestOptions options;
    QList<Job> jobs;            // one per path, in the order picked
    qsizetype next = 0;         // the next path to take up
    qsizetype settled = 0;      // the jobs before this one are listed or skipped
    bool listing = false;       // a worker is listing what is done
    std::exception_ptr failure; // the first failure: no new file is taken up
    LibraryIngestResult result;
};

// Reads, shrinks and stores one file; nothing when it is skipped for its size.
QCoro::Task<std::optional<LibraryStore::StoredFile>> storeOne(std::shared_ptr<Ingest> in, QString path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (info.size() > in->options.pickLimit)
        co_return std::nullopt;
    if (!in->library)
        throwGone();
    if (!in->options.pictures) {
        QCoro::Task<LibraryStore::StoredFile> copying = in->library->storeFileFromPath(name, path);
        co_return co_await std::move(copying);
    }
    std::function<QByteArray()> read = [path] { return readWhole(path); };
    QCoro::Task<QByteArray> reading = runOnWorker(read);
    QByteArray bytes = co_await std::move(reading);
    QCoro::Task<LibraryImage> compressing = compressLibraryImage(name, std::move(bytes), in->options.compressor);
    LibraryImage image = co_await std::move(compressing);
    if (image.bytes.size() > in->options.storedLimit)
        co_return std::nullopt;
    if (!in->library)
        throwGone();
    QCoro::Task<LibraryStore::StoredFile> storing = in->library->storeFile(image.name, std::move(image.bytes));
    co_return co_await std::move(storing);
}

// Lists the files done, in the order picked, as long as the next ones are done; one worker at a
// time (the others' files are taken along in its next run).
QCoro::Task<> listDone(std::shared_ptr<Ingest> in)
{
    if (in->listing)
        co_return;
    in->listing = true;
    struct Release {
        Ingest *in;
        ~Release() { in->listing = false; }
    } release{in.get()};
    while (!in->failure) {
        QList<LibraryStore::StoredFile> run;
        qsizetype end = in->settled;
        int skipped = 0;
        // The first files one by one: a list that shows them makes a card at a time.
        const qsizetype most = in->settled < kOneByOne ? 1 : in->jobs.size();
        for (; end < in->jobs.size() && end - in->settled < most && in->jobs[end].state != Job::State::waiting; ++end) {
            if (in->jobs[end].state == Job::State::stored)
                run << in->jobs[end].file;
            else
                ++skipped;
        }
        if (end == in->settled)
            co_return;
        if (!run.isEmpty()) {
            if (!in->library)
                throwGone();
            QCoro::Task<QList<LibraryItem>> adding = in->library->addStoredFiles(in->groupId, run);
            co_await std::move(adding);
        }
        in->settled = end;
        in->result.added += int(run.size());
        in->result.skipped += skipped;
        if (in->options.progress)
            in->options.progress(int(end), int(in->jobs.size()));
    }
}

// Takes up one picked file after another until none is left or one failed.
QCoro::Task<> work(std::shared_ptr<Ingest> in)
{
    while (!in->failure && in->next < in->paths.size()) {
        const qsizetype i = in->next++;
        try {
            QCoro::Task<std::optional<LibraryStore::StoredFile>> storing = storeOne(in, in->paths[i]);
            const std::optional<LibraryStore::StoredFile> stored = co_await std::move(storing);
            in->jobs[i].state = stored ? Job::State::stored : Job::State::skipped;
            if (stored)
                in->jobs[i].file = *stored;
            QCoro::Task<> listing = listDone(in);
            co_await std::move(listing);
        } catch (...) {
            if (!in->failure)
                in->failure = std::current_exception();
        }
    }
}

}  // namespace

QCoro::Task<LibraryIngestResult> ingestLibraryFiles(LibraryStore *library, QString groupId, QStringList paths,
                                                     LibraryIngestOptions options)
{
    auto in = std::make_shared<Ingest>();
    in->library = library;
    in->groupId = std::move(groupId);
    in->paths = std::move(paths);
    in->options = std::move(options);
    in->jobs.resize(in->paths.size());
    const int workers = int(std::clamp<qsizetype>(in->options.parallel, 1, std::max<qsizetype>(1, in->paths.size())));
    // Tasks start at once: the workers run side by side from here.
    std::vector<QCoro::Task<>> running;
    for (int w = 0; w < workers; ++w)
        running.push_back(work(in));
    for (QCoro::Task<> &task : running)
        co_await std::move(task);
    if (in->failure) {
        // Files stored after the failure, or before it but not listed yet, go again.
        for (qsizetype i = in->settled; i < in->jobs.size(); ++i) {
            if (in->jobs[i].state == Job::State::stored && in->library)
                in->library->deleteStoredFile(in->jobs[i].file);
        }
        std::rethrow_exception(in->failure);
    }
    co_return in->result;
}
