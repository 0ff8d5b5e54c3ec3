// Measures the UI thread's work for one copy captured into a clipboard history of 10,000 records:
// the host hands one text to "drain", the history appends it and saves. Counts the CPU time of
// the UI thread only (the file is written on the I/O worker). Usage: bench_clipboard_capture
// [records] [copies]
#include "bench_support.h"
#include "embedder/method_channel.h"
#include "library_generator.h"
#include "platform/desktop_clipboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int recordCount = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int copies = argc > 2 ? std::atoi(argv[2]) : 40;
    QTemporaryDir dir;

    // A history file as capture leaves it: records newest first, with their fragments.
    const GeneratedLibrary lib = generateLibrary(recordCount + copies, 7);
    {
        QFile f(dir.path() + QStringLiteral("/desktop_clipboard.json"));
        f.open(QIODevice::WriteOnly);
        f.write(generateClipboardHistory(recordCount));
    }

    // The host's end of the watcher channel: one captured text per drain.
    BinaryMessenger::Pair pair = BinaryMessenger::createPair(&app);
    MethodChannel host(QStringLiteral("quipnest/desktop_clipboard"), pair.host);
    QStringList pending;
    host.setMethodCallHandler([&pending](const MethodCall &call, MethodResult result) {
        if (call.method == QLatin1String("drain"))
            result.success(Value::stringList(std::exchange(pending, {})));
        else
            result.success();
    });

    DesktopClipboard history(pair.app, Clock::system(), TimerFactory::system(), dir.path());
    runTask(history.load());
    Samples cpu;
    for (int i = 0; i < copies; ++i) {
        pending = {lib.phrases[recordCount + i].content() + QStringLiteral(" https://example.com/%1").arg(i)};
        const qint64 before = threadCpuNs();
        runTask(history.drain());
        cpu.addNs(threadCpuNs() - before);
    }
    if (history.records().size() != recordCount + copies) {
        std::fprintf(stderr, "bench_clipboard_capture: %lld records, expected %d\n",
                     static_cast<long long>(history.records().size()), recordCount + copies);
        return 1;
    }
    figure("clipboard_capture_10k_ui_cpu", cpu.median(), "ms");
    figure("clipboard_capture_10k_ui_cpu_p90", cpu.quantile(0.9), "ms");
    figure("clipboard_capture_10k_ui_cpu_max", cpu.max(), "ms");
    return 0;
}
