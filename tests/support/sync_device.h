#pragma once

#include "data/image_store.h"
#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/sample_seed_gate.h"
#include "embedder/services/credential_store.h"
#include "foundation/file_storage.h"
#include "support/fake_seams.h"
#include "support/fake_timing.h"
#include "sync/sync_api.h"
#include "sync/sync_service.h"

#include <QHash>
#include <QString>

#include <memory>

// A credential store in memory; it can be told to fail.
class FakeCredentialStore final : public CredentialStore {
public:
    QHash<QString, QString> items;
    bool failing = false;
    int writes = 0;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
};

// A document on disk whose writes can be made to fail as on a full disk.
class FlakyStorage final : public PhraseStorage {
public:
    FlakyStorage(QString fileName, QString folder) : m_file(std::move(fileName), std::move(folder)) {}
    bool diskFull = false;
    int writes = 0;  // whole writes of the file that got through
    QCoro::Task<std::optional<QString>> read() override { return m_file.read(); }
    QCoro::Task<> write(QString text) override;
    QCoro::Task<std::optional<QByteArray>> readUtf8() override { return m_file.readUtf8(); }
    QCoro::Task<> writeUtf8(std::function<QByteArray()> produce) override;

private:
    FileStorage m_file;
};

// Short waits for tests, so a stalled exchange fails within about a second.
SyncApiLimits quickSyncLimits();

// One device: its own data folder, phrase store, picture folder, credential store, clock, timers
// and life cycle, and a sync engine over them talking to the given service.
class SyncDevice {
public:
    // withLibraries: the device also has an image and a document library, synchronised by the
    // engine's library sync.
    SyncDevice(QString folder, QString baseUrl, qint64 clockStartMs = 1'800'000'000'000LL,
               SyncApiLimits limits = quickSyncLimits(), bool withLibraries = false);
    ~SyncDevice();

    // Opens the store and starts the engine (again after close(), on the same folder and keyring).
    void open();
    void close();

    const QString folder;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeTimers> timers;
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    std::shared_ptr<FlakyStorage> phraseFile;
    std::shared_ptr<FlakyStorage> stateStorage;  // "sync_state.json"
    std::shared_ptr<FileImageStore> images;
    std::unique_ptr<SyncApi> api;
    std::unique_ptr<SampleSeedGate> gate;
    std::unique_ptr<FakeLifecycle> lifecycle;
    std::unique_ptr<PhraseStore> store;
    const bool withLibraries;
    std::unique_ptr<LibraryStore> imageLibrary;
    std::unique_ptr<LibraryStore> docLibrary;
    std::unique_ptr<SyncService> engine;
    int reseeds = 0;

    // Runs (or joins) a sync run to its end.
    void sync();
    // Whether no run is going on and none is due: no request follows until something changes or
    // time moves on. A run starts with the status "syncing" before its first request.
    bool settled() const { return engine->status() != SyncStatus::syncing && timers->activeCount() == 0; }
    QString stateFile() const { return folder + QStringLiteral("/sync_state.json"); }
    QString picturePath(const QString &name) const { return images->file(name); }
};
