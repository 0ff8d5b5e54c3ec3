// Measures what another program's paste of a copied picture costs our UI thread, under X11:
// the host's "copy" puts a phrase with one photo (1600x1200 JPEG) on the clipboard, then xclip
// asks for it as image/png. For each paste: the longest time the UI thread went without
// returning to its event loop, and the UI thread's CPU time. The first paste follows the copy at
// once (as a clipboard manager's does); the others come later. The picture is some megabytes as
// PNG, so it goes in chunks. A paste as BMP (a type encoded when first asked for) follows.
// Reference: the same paste of the text. Usage: bench_paste_picture [pastes]
#include "bench_support.h"
#include "embedder/method_channel.h"
#include "host/clipboard_channel.h"
#include "host/main_host_window.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace {

// The longest time the UI thread took to deliver an event posted to it: a helper thread posts
// one every millisecond.
class StallMeter {
public:
    StallMeter()
        : m_pinger([this] {
              while (!m_stop) {
                  QElapsedTimer posted;
                  posted.start();
                  QMetaObject::invokeMethod(
                      &m_target,
                      [this, posted] { m_max = std::max(m_max.load(), double(posted.nsecsElapsed()) / 1e6); },
                      Qt::QueuedConnection);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~StallMeter()
    {
        m_stop = true;
        m_pinger.join();
    }
    void reset() { m_max = 0; }
    double max() const { return m_max; }

private:
    QObject m_target;
    std::atomic<double> m_max{0};
    std::atomic<bool> m_stop{false};
    std::thread m_pinger;
};

// Runs xclip on a thread of its own (so starting it costs the UI thread nothing) while the
// UI thread serves the request.
void paste(const char *type, Samples &stall, Samples &cpu, StallMeter &meter)
{
    QEventLoop loop;
    int status = -1;
    QThread *runner = QThread::create([&] {
        const char *args[] = {"sh", "-c", nullptr, nullptr};
        const std::string cmd = std::string("xclip -selection clipboard -t ") + type + " -o > /dev/null";
        args[2] = cmd.c_str();
        pid_t pid = 0;
        if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char **>(args), environ) == 0)
            waitpid(pid, &status, 0);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    meter.reset();
    const qint64 before = threadCpuNs();
    runner->start();
    loop.exec();
    runner->wait();
    delete runner;
    cpu.addNs(threadCpuNs() - before);
    stall.addMs(meter.max());
    if (status != 0)
        std::fprintf(stderr, "bench_paste_picture: xclip failed for %s\n", type);
}

}  // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", dir.path().toUtf8() + "/cache");
    QGuiApplication app(argc, argv);
    const int pastes = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;

    // A photo-like picture: smooth shading with grain, which compresses like a photograph.
    QImage photo(1600, 1200, QImage::Format_RGB32);
    QRandomGenerator rng(5);
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int grain = int(rng.bounded(24));
            line[x] = qRgb((x / 7 + grain) & 0xff, (y / 5 + grain) & 0xff, ((x + y) / 11 + grain) & 0xff);
        }
    }
    const QString picture = dir.path() + QStringLiteral("/photo.jpg");
    photo.save(picture, "JPEG", 90);

    MainHostWindow window;
    BinaryMessenger::Pair pair = BinaryMessenger::createPair(&app);
    installClipboardChannel(&window, pair.host);
    const MethodChannel channel(QStringLiteral("quipnest/clipboard"), pair.app);
    StallMeter meter;

    Value::Map args{{Value("text"), Value(QStringLiteral("A phrase with a photo"))},
                    {Value("images"), Value::stringList({picture})}};
    runTask(channel.invokeMethod(QStringLiteral("copy"), Value(std::move(args))));
    Samples firstStall, firstCpu, stall, cpu, textStall, textCpu, otherStall, otherCpu;
    paste("image/png", firstStall, firstCpu, meter);
    for (int i = 1; i < pastes; ++i) {
        QEventLoop pause;
        QTimer::singleShot(300, &pause, &QEventLoop::quit);
        pause.exec();
        paste("image/png", stall, cpu, meter);
        paste("UTF8_STRING", textStall, textCpu, meter);
    }
    paste("image/bmp", otherStall, otherCpu, meter);
    figure("paste_picture_first_ui_stall", firstStall.max(), "ms");
    figure("paste_picture_ui_stall", stall.median(), "ms");
    figure("paste_picture_ui_stall_max", stall.max(), "ms");
    figure("paste_picture_bmp_first_ui_stall", otherStall.max(), "ms");
    figure("paste_picture_ui_stall_reference_text", textStall.median(), "ms");
    figure("paste_picture_ui_cpu", cpu.median(), "ms");
    figure("paste_picture_ui_cpu_reference_text", textCpu.median(), "ms");
    return 0;
}
