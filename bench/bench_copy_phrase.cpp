// Measures copying a phrase with nine pictures on the Phrases tab: the time from the tap handler
// (PhrasesTabState::copyPhrase) to the system clipboard being set by the host's clipboard channel.
// Target: at most 50 ms. Prints the median. Usage: bench_copy_phrase [runs] [picture side in pixels]
// Runs with any Qt platform (offscreen by default; under X11 with QT_QPA_PLATFORM=xcb).
#include "bench_support.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "embedder/binary_messenger.h"
#include "host/clipboard_channel.h"
#include "host/main_host_window.h"
#include "platform/clipboard_service.h"
#include "screens/phrases/phrases_tab.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    // Qt reads the platform name while QGuiApplication is constructed, so the default has to be in
    // the environment before that; a value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8() + "/data");
    qputenv("XDG_CACHE_HOME", dir.path().toUtf8() + "/cache");
    qputenv("TMPDIR", dir.path().toUtf8());
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int side = argc > 2 ? std::max(16, std::atoi(argv[2])) : 1600;

    MainHostWindow window;
    auto pair = BinaryMessenger::createPair(&app);
    // The host's channel listens on one end of the pair and the copy below is sent through the
    // other, so the measured time includes the passage between them.
    installClipboardChannel(&window, pair.host);

    std::unique_ptr<PhraseStore> store = runTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
    const PhraseGroup group = runTask(store->addGroup(QStringLiteral("Bench")));
    QStringList names;
    for (int i = 0; i < 9; ++i) {
        const QString name = QStringLiteral("bench_%1.jpg").arg(i);
        // With the default side of 1600 each picture is 1600 x 1200. The hues run 0, 40, ... 320,
        // so the nine files differ in content.
        QImage image(side, side * 3 / 4, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 40, 200, 220));
        QPainter(&image).drawEllipse(image.rect().adjusted(side / 8, side / 8, -side / 8, -side / 8));
        const QString path = store->imageFile(name);
        QDir().mkpath(QFileInfo(path).path());
        image.save(path, "JPEG", 85);
        names << name;
    }
    const Phrase phrase =
        runTask(store->addPhrase(group.id(), QStringLiteral("Nine pictures and a line of text"), {}, names));

    // The state gets a plain pointer to the store, which is declared earlier and so outlives it.
    PhrasesTabState::Deps deps;
    deps.store = store.get();
    BinaryMessenger *messenger = pair.app;
    deps.copyToClipboard = [messenger](QStringList paths, std::optional<QString> text) {
        return copyToClipboard(messenger, std::move(paths), std::move(text));
    };
    PhrasesTabState state(deps);

    QClipboard *clipboard = QGuiApplication::clipboard();
    Samples ms;
    for (int i = 0; i < runs; ++i) {
        // Clearing removes the text of the run before, which would otherwise match at once. The
        // events are handled before the connection below is made, so that a change signal from the
        // clearing is not taken for the copy.
        clipboard->clear();
        QCoreApplication::processEvents();
        QEventLoop loop;
        QElapsedTimer timer;
        double elapsed = -1;
        auto c = QObject::connect(clipboard, &QClipboard::dataChanged, &loop, [&] {
            // The first change that carries the phrase's text stops the clock; later ones find
            // elapsed no longer negative and leave the figure alone.
            if (elapsed < 0 && clipboard->text() == phrase.content()) {
                elapsed = double(timer.nsecsElapsed()) / 1e6;
                loop.quit();
            }
        });
        // Gives up after 10 seconds, with elapsed still -1. The loop is the timer's context, so a
        // timer left over from a finished run does nothing.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        timer.start();
        state.copyPhrase(phrase.id());
        // The clipboard may be set before copyPhrase returns. A quit() called before exec() does
        // not end the loop, so it is entered only while the time is still unknown.
        if (elapsed < 0)
            loop.exec();
        QObject::disconnect(c);
        // The clipboard can be set before the state has finished its copy, so the run waits for
        // the flag to drop before the next one starts.
        while (state.copying())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (elapsed < 0) {
            std::fprintf(stderr, "run %d: the clipboard was not set\n", i);
            return 1;
        }
        ms.addMs(elapsed);
    }
    figure("copy_phrase_9_pictures", ms.median(), "ms");
    return 0;
}
