/*
 * Builds a simulated device for sync tests: stores in a folder, a fake clock, timers and
 * lifecycle, and a SyncService that talks to the server at the given base URL. The clock, the
 * timers and the API client are made once in the constructor and survive close(); open() makes the
 * stores and the engine anew over the same folder, so the files carry the stored data from one
 * open() to the next. The credential store and the storage here fail on demand, through a flag
 * read at each call.
 */
#include "support/sync_device.h"

#include "sync/library_sync.h"

#include "support/await.h"

#include <QDir>

#include <cerrno>

QCoro::Task<std::optional<QString>> FakeCredentialStore::read(QString key)
{
    if (failing)
        throw std::runtime_error("keyring locked");
    co_return items.contains(key) ? std::optional<QString>(items.value(key)) : std::nullopt;
}

QCoro::Task<> FakeCredentialStore::write(QString key, QString value)
{
    if (failing)
        throw std::runtime_error("keyring locked");
    // Counts successful writes only: a failing store has already thrown, and remove() leaves the
    // number alone.
    ++writes;
    items.insert(key, value);
    co_return;
}

QCoro::Task<> FakeCredentialStore::remove(QString key)
{
    if (failing)
        throw std::runtime_error("keyring locked");
    items.remove(key);
    co_return;
}

QCoro::Task<> FlakyStorage::write(QString text)
{
    // The error comes before the file is touched, so what was stored earlier stays. ENOSPC is the
    // system's code for a full disk.
    if (diskFull)
        throw StorageError(ENOSPC, QStringLiteral("cannot write phrases.json"));
    co_await m_file.write(text);
    // Reached only when the write has finished without an exception, so failed writes are not
    // counted.
    ++writes;
}

QCoro::Task<> FlakyStorage::writeUtf8(std::function<QByteArray()> produce)
{
    if (diskFull)
        throw StorageError(ENOSPC, QStringLiteral("cannot write phrases.json"));
    co_await m_file.writeUtf8(std::move(produce));
    ++writes;
}

SyncApiLimits quickSyncLimits()
{
    SyncApiLimits limits;
    limits.openMs = 3000;
    limits.headMs = 1500;
    limits.bodyIdleMs = 1500;
    limits.transferOpenMs = 3000;
    limits.transferMs = 1500;
    return limits;
}

SyncDevice::SyncDevice(QString folder_, QString baseUrl, qint64 clockStartMs, SyncApiLimits limits, bool libraries)
    : folder(std::move(folder_)), clock(std::make_shared<FakeClock>(QDateTime::fromMSecsSinceEpoch(clockStartMs))),
      timers(std::make_shared<FakeTimers>(clock)), api(std::make_unique<SyncApi>(baseUrl, limits)),
      withLibraries(libraries)
{
    QDir().mkpath(folder);
    open();
}

SyncDevice::~SyncDevice() { close(); }

void SyncDevice::open()
{
    phraseFile = std::make_shared<FlakyStorage>(QStringLiteral("phrases.json"), folder);
    images = std::make_shared<FileImageStore>(folder + QStringLiteral("/images"), clock);
    store = awaitTask(PhraseStore::open(phraseFile, images, clock));
    gate = std::make_unique<SampleSeedGate>(
        std::make_shared<FileStorage>(QStringLiteral("sample_seed_blocked.json"), folder));
    lifecycle = std::make_unique<FakeLifecycle>();
    SyncService::Options options;
    stateStorage = std::make_shared<FlakyStorage>(QStringLiteral("sync_state.json"), folder);
    options.stateStorage = stateStorage;
    options.credentials = credentials;
    options.clock = clock;
    options.timers = timers;
    options.lifecycle = lifecycle.get();
    options.dataDirectory = folder;
    QList<LibraryStore *> libraries;
    if (withLibraries) {
        LibraryStore::Options libraryOptions;
        libraryOptions.clock = clock;
        imageLibrary = awaitTask(LibraryStore::open(LibraryKind::image,
                                                    std::make_shared<FileStorage>("image_library.json", folder),
                                                    folder + QStringLiteral("/image_library"), libraryOptions));
        docLibrary =
            awaitTask(LibraryStore::open(LibraryKind::doc, std::make_shared<FileStorage>("doc_library.json", folder),
                                         folder + QStringLiteral("/doc_library"), libraryOptions));
        // The device keeps ownership of both libraries; the engine and the sync hook get plain
        // pointers to them.
        libraries = {imageLibrary.get(), docLibrary.get()};
        // The list is captured by value because the local one ends with open(). The pointers in
        // it, and `this`, must stay valid for as long as the engine can call this.
        options.makeLibrarySync = [this, libraries]() -> std::unique_ptr<LibrarySyncHook> {
            LibrarySync::Options syncOptions;
            syncOptions.clock = clock;
            return std::make_unique<LibrarySync>(
                api.get(), libraries, std::make_shared<FileStorage>("library_sync_state.json", folder), syncOptions);
        };
    }
    engine = std::make_unique<SyncService>(
        store.get(), api.get(), libraries, gate.get(),
        [this]() -> QCoro::Task<> {
            // Only counts the request, so a test can check that it came; no samples are put back.
            ++reseeds;
            co_return;
        },
        std::move(options));
    awaitTask(engine->start());
}

void SyncDevice::close()
{
    if (engine) {
        // Whatever runs ends before the objects it uses go.
        awaitTask(engine->beginLocalWipe(), 60000);
    }
    // The engine goes first because it holds plain pointers to the lifecycle, libraries, store and
    // gate. When the destructor runs after an explicit close(), the pointers are already null and
    // this does nothing.
    engine.reset();
    lifecycle.reset();
    imageLibrary.reset();
    docLibrary.reset();
    store.reset();
    gate.reset();
}

// Allows 120 seconds, twice what close() gives the engine to finish.
void SyncDevice::sync() { awaitTask(engine->syncNow(), 120000); }
