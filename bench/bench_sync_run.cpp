// A whole sync run of the engine against the loopback test service, on libraries of the given
// sizes (the first sync of each is made beforehand and not measured).
// Usage: bench_sync_run [phrases...]   (default 10000 20000 40000 100000)
//
// Figures, medians of 5 runs, wall time from the call of syncNow until the run has ended (the
// service's own time included): sync_run_<n>_unchanged (nothing changed since the last run) and
// sync_run_<n>_1pct (1 % of the phrases edited since; the edit itself is not measured).
// Reference: sync_run_<n>_reference_mmap_simdjson, mapping the device's "phrases.json" and parsing
// it into a simdjson DOM, in the same process. sync_run_<n>_1pct_service_cpu is the CPU time the
// loopback service spent during a 1 % run (what a run costs there, not in the engine).
//
// The engine trusts the service's throw-away CA through the process's default TLS configuration,
// as a release build has no other way to.
#include "bench_support.h"
#include "library_generator.h"

#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/sample_seed_gate.h"
#include "foundation/file_storage.h"
#include "reference_read.h"
#include "services/sync_http_client.h"
#include "sync/library_sync.h"
#include "sync/sync_api.h"
#include "sync/sync_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Timers that never fire: the engine's debounce after the bench's own edits starts no run.
class IdleShot final : public OneShotTimer {
public:
    void start(int) override {}
    void stop() override {}
    bool isActive() const override { return false; }
};
class IdleRepeat final : public RepeatingTimer {
public:
    void start(int) override {}
    void stop() override {}
    bool isActive() const override { return false; }
};
class IdleTimers final : public TimerFactory {
public:
    std::unique_ptr<OneShotTimer> oneShot() override { return std::make_unique<IdleShot>(); }
    std::unique_ptr<RepeatingTimer> repeating() override { return std::make_unique<IdleRepeat>(); }
};

struct Service {
    QProcess process;
    QString baseUrl;
    QString caFile;
};

bool startService(Service &service, const QString &folder)
{
    service.process.setProgram(QStringLiteral("python3"));
    service.process.setArguments({QStringLiteral(QUIPSTOW_LOOPBACK_SERVICE), folder, QStringLiteral("0"),
                                  QStringLiteral("--exit-with-stdin")});
    service.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.process.start();
    if (!service.process.waitForStarted(10000))
        return false;
    while (!service.process.canReadLine()) {
        if (!service.process.waitForReadyRead(60000))
            return false;
    }
    service.baseUrl = QString::fromUtf8(service.process.readLine()).trimmed();
    service.caFile = folder + QStringLiteral("/tls/ca.pem");
    return service.baseUrl.startsWith(QStringLiteral("https://"));
}

// CPU time (user and system) the process has used so far, in ms; 0 where it cannot be read.
double processCpuMs(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        else if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The service's CA, trusted by every client made from here on.
void trust(const QString &caFile)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(caFile));
    QSslConfiguration::setDefaultConfiguration(config);
}

nlohmann::ordered_json control(const Service &service, const QString &name, const nlohmann::ordered_json &body)
{
    std::unique_ptr<SyncHttpClient> client = newSyncHttpClient();
    QNetworkRequest request(QUrl(service.baseUrl + QStringLiteral("/__test/") + name));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const std::string text = body.dump();
    HttpLimits limits;
    limits.headTimeoutMs = 60000;
    const HttpResponse response =
        runTask(sendHttpRequest(client.get(), request, "POST", QByteArray::fromStdString(text), limits));
    return nlohmann::ordered_json::parse(response.body.toStdString());
}

// The library without pictures and attachments: a run's records, not its transfers, are measured.
GeneratedLibrary recordsOnly(int phraseCount)
{
    GeneratedLibrary library = generateLibrary(phraseCount);
    for (Phrase &p : library.phrases)
        p = Phrase(p.id(), p.groupId(), p.content());
    return library;
}

// One device signed in to its own account, its first sync made.
struct Device {
    QString folder;
    SyncApi api;
    std::unique_ptr<PhraseStore> store;
    std::unique_ptr<LibraryStore> images;
    std::unique_ptr<LibraryStore> docs;
    std::unique_ptr<SampleSeedGate> gate;
    std::unique_ptr<SyncService> engine;

    Device(QString folder_, const QString &baseUrl) : folder(std::move(folder_)), api(baseUrl) {}

    void open()
    {
        store = runTask(PhraseStore::open(std::make_shared<FileStorage>(QStringLiteral("phrases.json"), folder),
                                          std::make_shared<FileImageStore>(folder + QStringLiteral("/images"))));
        images = runTask(LibraryStore::open(LibraryKind::image,
                                            std::make_shared<FileStorage>(QStringLiteral("image_library.json"), folder),
                                            folder + QStringLiteral("/image_library")));
        docs = runTask(LibraryStore::open(LibraryKind::doc,
                                          std::make_shared<FileStorage>(QStringLiteral("doc_library.json"), folder),
                                          folder + QStringLiteral("/doc_library")));
        gate = std::make_unique<SampleSeedGate>(
            std::make_shared<FileStorage>(QStringLiteral("sample_seed_blocked.json"), folder));
        SyncService::Options options;
        options.stateStorage = std::make_shared<FileStorage>(QStringLiteral("sync_state.json"), folder);
        options.timers = std::make_shared<IdleTimers>();
        options.dataDirectory = folder;
        const QList<LibraryStore *> libraries{images.get(), docs.get()};
        SyncApi *client = &api;
        const QString dir = folder;
        options.makeLibrarySync = [client, libraries, dir]() -> std::unique_ptr<LibrarySyncHook> {
            return std::make_unique<LibrarySync>(
                client, libraries, std::make_shared<FileStorage>(QStringLiteral("library_sync_state.json"), dir));
        };
        engine = std::make_unique<SyncService>(
            store.get(), &api, libraries, gate.get(), []() -> QCoro::Task<> { co_return; }, std::move(options));
        runTask(engine->start());
    }

    // Wall time of one run, in ms; fails when the run did not end idle.
    double run()
    {
        QElapsedTimer t;
        t.start();
        runTask(engine->syncNow());
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (engine->status() != SyncStatus::idle) {
            const std::optional<SyncApiException> &refusal = engine->serviceFailure();
            std::fprintf(stderr, "the run ended %d (failure %d): %s\n", int(engine->status()), int(engine->failure()),
                         refusal ? refusal->what() : "");
            std::exit(1);
        }
        return ms;
    }
};

void measure(const Service &service, const QString &work, int phraseCount)
{
    const QString email = QStringLiteral("bench%1@example.com").arg(phraseCount);
    control(service, QStringLiteral("account"), {{"email", email.toStdString()}, {"password", "secret1"}});
    Device device(work + QStringLiteral("/device-%1").arg(phraseCount), service.baseUrl);
    QDir().mkpath(device.folder);
    device.open();
    const GeneratedLibrary library = recordsOnly(phraseCount);
    runTask(device.store->replaceAll(library.groups, library.phrases));
    runTask(device.engine->login(email, QStringLiteral("secret1")));
    device.run();  // the first sync: everything goes up
    device.run();

    const QString name = QStringLiteral("sync_run_%1").arg(phraseCount);
    Samples unchanged;
    for (int i = 0; i < 5; ++i)
        unchanged.addMs(device.run());
    Samples onePercent;
    Samples serviceCpu;
    for (int i = 0; i < 5; ++i) {
        QList<Phrase> phrases = device.store->phrases();
        for (qsizetype k = i; k < phrases.size(); k += 100) {
            const Phrase &p = phrases[k];
            phrases[k] = Phrase(p.id(), p.groupId(), p.content() + QStringLiteral(" (edit %1)").arg(i));
        }
        runTask(device.store->replaceAll(device.store->groups(), phrases));
        const double cpuBefore = processCpuMs(service.process.processId());
        onePercent.addMs(device.run());
        serviceCpu.addMs(processCpuMs(service.process.processId()) - cpuBefore);
    }
    Samples reference;
    for (int i = 0; i < 5; ++i)
        reference.addNs(mapAndParseNs(device.folder + QStringLiteral("/phrases.json")));
    figure((name + QStringLiteral("_unchanged")).toUtf8().constData(), unchanged.median(), "ms");
    figure((name + QStringLiteral("_1pct")).toUtf8().constData(), onePercent.median(), "ms");
    figure((name + QStringLiteral("_1pct_service_cpu")).toUtf8().constData(), serviceCpu.median(), "ms");
    figure((name + QStringLiteral("_reference_mmap_simdjson")).toUtf8().constData(), reference.median(), "ms");
    device.engine.reset();
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {10000, 20000, 40000, 100000};
    QTemporaryDir work(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                           .filePath(QStringLiteral("quipstow-bench-sync-XXXXXX")));
    Service service;
    if (!work.isValid() || !startService(service, work.path() + QStringLiteral("/service"))) {
        std::fprintf(stderr, "the loopback service did not start\n");
        return 1;
    }
    trust(service.caFile);
    for (const int n : sizes)
        measure(service, work.path(), n);
    service.process.closeWriteChannel();
    service.process.waitForFinished(10000);
    return 0;
}
