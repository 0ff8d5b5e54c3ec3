#include "startup/startup_sequence.h"

#include "embedder/service_registry.h"
#include "embedder/services/credential_store.h"
#include "embedder/services/displays.h"
#include "embedder/services/file_opener.h"
#include "embedder/services/file_picker.h"
#include "embedder/services/image_compressor.h"
#include "embedder/services/share_sheet.h"
#include "embedder/services/url_launcher.h"
#include "embedder/services/window_control.h"

#include "account/remote_sign_in_config.h"
#include "build_guard.h"
#include "data/import_staging.h"
#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/sample_data.h"
#include "data/sample_seed_gate.h"
#include "data/storage_factory.h"
#include "foundation/app_paths.h"
#include "foundation/detached.h"
#include "foundation/logging.h"
#include "l10n/lang.h"
#include "overlay/overlay_launcher.h"
#include "platform/clipboard_service.h"
#include "platform/desktop_clipboard.h"
#include "platform/desktop_hotkey.h"
#include "platform/desktop_window.h"
#include "platform/file_actions.h"
#include "platform/input_context_warm_up.h"
#include "platform/local_clipboard.h"
#include "platform/window_lifecycle.h"
#include "screens/app_frame.h"
#include "screens/phrase_app.h"
#include "screens/shell/startup_error.h"
#include "services/app_update_service.h"
#include "services/more_apps_availability.h"
#include "services/prompt_navigation.h"
#include "services/sync_http_client.h"
#include "share_chooser_view.h"
#include "sync/library_sync.h"
#include "sync/local_data_wiper.h"
#include "sync/sync_api.h"
#include "sync/sync_service.h"
#include "theme.h"
#include "widgets/dialogs.h"
#include "widgets/file_send_actions.h"
#include "widgets/key_navigation.h"
#include "widgets/navigator.h"
#include "widgets/rounded_image.h"
#include "widgets/toasts.h"
#include "window_frame_scheduler.h"
#ifdef QUIPSTOW_TEST_HOOKS
#include "testhooks/inspector.h"
#endif

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "startup/app_wiring.h"
#include "startup/incubation_controller.h"
#include <functional>
#include <memory>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// How long the notice about an unreadable library index stays.
constexpr int kLibraryNoticeMs = 12000;

// Shows the error page for a file that a start-up step failed on and waits for the user. Returns
// true when the step is to be tried again: the file was moved aside (an unreadable file) or the
// user asked to try again (a file that could not be saved).
QCoro::Task<bool> askAboutFile(AppParts *app, QString fileName, QString detail, StartupErrorState::Reason reason,
                               std::function<QString()> moveAside)
{
    QQuickItem *root = ensureRoot(*app);
    if (!root) {
        QCoreApplication::exit(1);
        co_return false;
    }
    auto *page = new StartupErrorState(fileName, detail, reason, root);
    root->setProperty("startupError", QVariant::fromValue<QObject *>(page));
    const auto close = [root, page]() {
        root->setProperty("startupError", QVariant::fromValue<QObject *>(nullptr));
        page->deleteLater();
    };
    for (;;) {
        const auto choice = co_await qCoro(page, &StartupErrorState::chosen);
        if (choice == StartupErrorState::Choice::quit) {
            QCoreApplication::exit(1);
            co_return false;
        }
        if (choice == StartupErrorState::Choice::retry) {
            close();
            co_return true;
        }
        QString moved;
        try {
            moved = moveAside();
        } catch (const std::exception &e) {
            qCWarning(lcStartup, "could not move %s aside: %s", qPrintable(fileName), e.what());
        }
        if (!moved.isEmpty()) {
            qCInfo(lcStartup, "moved %s aside to %s", qPrintable(fileName), qPrintable(moved));
            close();
            co_return true;
        }
        page->setProblem(::tr(QStringLiteral("无法移走该文件，请检查文件夹权限。"),
                              QStringLiteral("The file could not be moved aside. Check the folder's permissions.")));
    }
}

// Moves a file of the application-support folder aside; the new path, or empty on failure.
QString moveDataFileAside(const QString &fileName)
{
    return StartupErrorState::moveFileAside(appSupportDir(), fileName, QDateTime::currentDateTime());
}

// Runs one start-up step on the given file; when it fails, asks the user. A step whose failures
// are all failures to save (`reason` notWritable) is offered a retry, never a move aside. Returns
// false when start-up must end.
QCoro::Task<bool> guardedStep(AppParts *app, QString fileName, std::function<QCoro::Task<>()> step,
                              std::function<QString()> moveAside = {},
                              StartupErrorState::Reason reason = StartupErrorState::Reason::unreadable)
{
    if (!moveAside)
        moveAside = [fileName]() { return moveDataFileAside(fileName); };
    for (;;) {
        QString detail;
        try {
            co_await step();
            co_return true;
        } catch (const std::exception &e) {
            detail = QString::fromUtf8(e.what());
        }
        qCWarning(lcStartup, "%s could not be %s: %s", qPrintable(fileName),
                  reason == StartupErrorState::Reason::notWritable ? "saved" : "read", qPrintable(detail));
        const bool again = co_await askAboutFile(app, fileName, detail, reason, moveAside);
        if (!again)
            co_return false;
    }
}

// Runs a start-up step once from here, so that it runs alongside the steps before it; the
// function returned hands out that run first and runs the step anew for every retry.
QCoro::Task<> firstOrAgain(std::shared_ptr<std::optional<QCoro::Task<>>> started, std::function<QCoro::Task<>()> step)
{
    if (*started) {
        QCoro::Task<> run = std::move(**started);
        started->reset();
        co_await run;
    } else {
        co_await step();
    }
}

std::function<QCoro::Task<>()> startedStep(std::function<QCoro::Task<>()> step)
{
    auto started = std::make_shared<std::optional<QCoro::Task<>>>(step());
    return [started, step]() { return firstOrAgain(started, step); };
}

// True while a phrases document moved aside at some start is still in the data folder: the
// pictures and attachments it names must stay for the user to recover.
bool setAsidePhrasesExist()
{
    try {
        return !QDir(appSupportDir()).entryList({QStringLiteral("phrases.json.corrupt-*")}, QDir::Files).isEmpty();
    } catch (const std::exception &) {
        return true;
    }
}

// The notice for library indexes that could not be read at start: which file, and where its copy
// was kept. Empty when every index read fine.
QString unreadableLibraryNotice(const QList<LibraryStore *> &libraries)
{
    QStringList lines;
    for (const LibraryStore *library : libraries) {
        if (!library || !library->openedUnreadable())
            continue;
        if (library->keptIndexCopy().isEmpty())
            lines << ::tr(QStringLiteral("“{P0}”无法完整读取，只显示读到的部分。"),
                          QStringLiteral("\u201C{P0}\u201D could not be read completely; the library shows what "
                                         "could be read."))
                         .replace(QStringLiteral("{P0}"), library->indexFileName());
        else
            lines << ::tr(QStringLiteral("“{P0}”无法完整读取，只显示读到的部分。原文件已另存为“{P1}”。"),
                          QStringLiteral("\u201C{P0}\u201D could not be read completely; the library shows what "
                                         "could be read. A copy of the file was kept as \u201C{P1}\u201D."))
                         .replace(QStringLiteral("{P0}"), library->indexFileName())
                         .replace(QStringLiteral("{P1}"), QFileInfo(library->keptIndexCopy()).fileName());
    }
    return lines.join(QLatin1Char('\n'));
}

// Starts clipboard-history capture. Only an unreadable history file stops start-up; a host that
// does not answer leaves the history without capture.
QCoro::Task<> startClipboardCapture(DesktopClipboard *history)
{
    try {
        co_await history->start();
    } catch (const ClipboardHistoryError &) {
        throw;
    } catch (const std::exception &e) {
        qCWarning(lcStartup, "clipboard capture did not start: %s", e.what());
    }
}

// The picture store, then the phrase store on "phrases.json". A file that cannot be read throws.
QCoro::Task<> openStores(AppParts *app)
{
    if (!app->imageStore)
        app->imageStore = createImageStore();
    std::shared_ptr<PhraseStorage> storage = createPhraseStorage();
    std::shared_ptr<ImageStore> images = app->imageStore;
    std::unique_ptr<PhraseStore> store = co_await PhraseStore::open(storage, images);
    app->phraseStore = store.release();
    app->phraseStore->setParent(app->owner);
}

// The first-run samples, in the interface language.
QCoro::Task<> seedIfFresh(AppParts *app)
{
    co_await seedSamplesIfFresh(app->phraseStore, app->imageStore, app->seedGate.get(), ::tr);
}

// The sync engine's re-seed when it releases the sample gate on an empty library.
QCoro::Task<> reseedSamples(PhraseStore *store, std::shared_ptr<ImageStore> images)
{
    co_await seedSampleData(store, std::move(images), ::tr);
}

QCoro::Task<> openLibrary(AppParts *app, LibraryKind kind)
{
    LibraryStore::Options options;
    QPointer<FileActions> staging = app->fileActions;
    options.forgetCopies = [staging](QString path) -> QCoro::Task<> {
        if (staging)
            co_await staging->forgetCopies(std::move(path));
    };
    std::unique_ptr<LibraryStore> store = co_await createLibraryStore(kind, std::move(options));
    LibraryStore *library = store.release();
    library->setParent(app->owner);
    if (kind == LibraryKind::image)
        app->imageLibrary = library;
    else
        app->docLibrary = library;
}

// Fetches the sign-in switches once the service's TLS settings are made. Making them loads the TLS
// library and reads the system's certificates, which takes the time of several frames: done on
// the pool, the window and the stores do not wait for it.
QCoro::Task<> refreshSignInSwitches(QPointer<RemoteSignInConfigService> config)
{
    QFuture<void> tls = QtConcurrent::run([] { serviceSslConfiguration(); });
    co_await tls;
    if (!config)
        co_return;
    QCoro::Task<> refreshing = config->refresh();
    co_await refreshing;
}

// How long after the list's first frame start-up's own work is over: the search's folded texts
// on the pool and the font warm-up's steps.
constexpr int kStartupSettledMs = 1000;

// Gives the system back the memory that start-up's temporaries used (the phrases file's bytes and
// its parse, the views' compilation): malloc keeps what is freed in its heaps for later use, and
// the pool's threads each have heaps of their own.
void releaseStartupMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Ends at the service a session that an interrupted wipe was ending; failures are ignored.
QCoro::Task<> revokeLeftSession(QString token)
{
    const SyncApi api(serviceBaseUrl().toString());
    try {
        QCoro::Task<> ending = api.logout(token);
        co_await ending;
    } catch (const std::exception &) {
        // The device forgot the session already.
    }
}

// A local wipe that the program did not live through is finished before anything reads the data
// folder; the session it was ending is forgotten here and ended at the service.
QCoro::Task<> finishInterruptedWipe(AppParts *app)
{
    bool found = false;
    try {
        found = LocalDataWiper::finishInterruptedWipe(appSupportDir());
    } catch (const std::exception &e) {
        qCWarning(lcStartup, "the interrupted local wipe could not be finished: %s", e.what());
    }
    std::shared_ptr<CredentialStore> credentials =
        app->host.services ? app->host.services->shared<CredentialStore>() : nullptr;
    if (!found || !credentials)
        co_return;
    std::optional<QString> token;
    try {
        QCoro::Task<std::optional<QString>> reading = credentials->read(SyncService::kCredentialKey);
        token = co_await reading;
        QCoro::Task<> removing = credentials->remove(SyncService::kCredentialKey);
        co_await removing;
    } catch (const std::exception &e) {
        qCWarning(lcStartup, "the session of the interrupted wipe could not be removed: %s", e.what());
    }
    if (token)
        launchDetached(revokeLeftSession(*token), QStringLiteral("session revocation"));
}

}  // namespace

QCoro::Task<> startApp(AppParts *app)
{
    // 1. A local wipe that was under way when the program last ended, finished first.
    co_await finishInterruptedWipe(app);
    // 2. The build's facts.
    reportBuildConfig();
    // 3. Remote sign-in switches: started, not awaited.
    app->signInConfig = new RemoteSignInConfigService(RemoteSignInConfigService::production(), app->owner);
    launchDetached(refreshSignInSwitches(app->signInConfig), QStringLiteral("sign-in switches"));
    // 4. The saved language, before any text is built.
    co_await Lang::load();
    // 5. Update check: started, not awaited (once the phrase list is drawn, below: its HTTPS client
    // loads the system's certificates, which the first frames should not wait for).
    ServiceRegistry *services = app->host.services;
    app->updates =
        AppUpdateService::createDefault(services ? services->get<UrlLauncher>() : nullptr, app->owner).release();
    // 6. The window: title, then shown.
    app->phraseApp = new PhraseApp(app->host.window, app->owner);
    try {
        WindowControl *windowControl = services ? services->get<WindowControl>() : nullptr;
        Displays *displays = services ? services->get<Displays>() : nullptr;
        if (windowControl) {
            app->desktopWindow = new DesktopWindow(windowControl, displays, TimerFactory::system(),
                                                   DesktopWindowSettings::defaultStorage(), app->owner);
            co_await app->desktopWindow->init();
        }
    } catch (const std::exception &e) {
        // A window that could not be placed is still shown where the system puts it.
        qCWarning(lcStartup, "the window frame could not be restored: %s", e.what());
    }
    if (app->host.window && !app->host.window->isVisible())
        app->host.window->show();
    // The shell's outline, shown while the stores open.
    ensureRoot(*app);
    // Meanwhile the QML thread loads the frame's views and the first tab's, so that the list is
    // made as soon as the stores are open instead of waiting for its types then.
    QList<QQmlComponent *> preloaded;
    for (const char *view : {"screens/PhraseApp.qml", "screens/phrases/PhrasesTab.qml"}) {
        const QUrl url(QStringLiteral("qrc:/qt/qml/Quipstow/") + QLatin1String(view));
        preloaded << new QQmlComponent(app->engine, url, QQmlComponent::Asynchronous, app->owner);
    }
    // 7.-14. The hot key, clipboard capture, the phrase store and both libraries are started
    // together (none of them touches another's file); each failure is then asked about in that
    // order, one page at a time.
    DesktopClipboard *history = app->history;
    app->localClipboard = std::make_unique<LocalClipboard>(history);
    QCoro::Task<> hotkey = app->hotkey->initialize();
    std::function<QCoro::Task<>()> capture = startedStep([history]() { return startClipboardCapture(history); });
    std::function<QCoro::Task<>()> stores = startedStep([app]() { return openStores(app); });
    std::function<QCoro::Task<>()> imageLibraryStep =
        startedStep([app]() { return openLibrary(app, LibraryKind::image); });
    std::function<QCoro::Task<>()> docLibraryStep = startedStep([app]() { return openLibrary(app, LibraryKind::doc); });
    // 7. Global hot key: the saved chord is registered (failures are absorbed there).
    co_await hotkey;
    // 8. Clipboard-history capture.
    {
        const QString file = QStringLiteral("desktop_clipboard.json");
        std::function<QString()> moveAside = [history]() { return history->moveBrokenFileAside(); };
        const bool started = co_await guardedStep(app, file, capture, moveAside);
        if (!started)
            co_return;
    }
    // 9.-10. Picture store and phrase store.
    {
        const QString file = QStringLiteral("phrases.json");
        const bool opened = co_await guardedStep(app, file, stores);
        if (!opened)
            co_return;
    }
    // 11. Orphan sweep, with what imports that did not end left behind: started, not awaited; its
    // result and failure are ignored. Skipped while a phrases document that was moved aside still
    // names files the sweep would delete.
    if (setAsidePhrasesExist()) {
        qCInfo(lcStartup, "orphan attachment sweep skipped: a phrases document moved aside may still name its files");
    } else {
        launchDetached(sweepImportLeftovers(*app->phraseStore), QStringLiteral("import leftovers sweep"));
        launchDetached(app->phraseStore->sweepOrphanAttachments(), QStringLiteral("orphan attachment sweep"));
    }
    // 12.-13. First-run samples, unless a local wipe blocked them. A failure to save them is
    // offered a retry like any unwritable file.
    app->seedGate = std::make_unique<SampleSeedGate>();
    {
        const QString file = QStringLiteral("phrases.json");
        std::function<QCoro::Task<>()> seed = [app]() { return seedIfFresh(app); };
        const bool seeded = co_await guardedStep(app, file, seed, {}, StartupErrorState::Reason::notWritable);
        if (!seeded)
            co_return;
    }
    // 14. Image and document libraries.
    for (const LibraryKind kind : {LibraryKind::image, LibraryKind::doc}) {
        const QString file =
            kind == LibraryKind::image ? QStringLiteral("image_library.json") : QStringLiteral("doc_library.json");
        // Opening never fails on reading (an unreadable index opens with what could be read);
        // it fails only when an index that reads fine cannot be written back.
        const bool opened =
            co_await guardedStep(app, file, kind == LibraryKind::image ? imageLibraryStep : docLibraryStep, {},
                                 StartupErrorState::Reason::notWritable);
        if (!opened)
            co_return;
    }
    // 15.-17. Service client and sync engine, and the browser sign-in of each provider.
    app->syncApi = std::make_unique<SyncApi>(serviceBaseUrl().toString());
    app->googleClient = makeBrowserClient(*app, QStringLiteral("google"), app->googleApi);
    app->appleClient = makeBrowserClient(*app, QStringLiteral("apple"), app->appleApi);
    SyncService::Options syncOptions;
    syncOptions.credentials = app->host.services ? app->host.services->shared<CredentialStore>() : nullptr;
    syncOptions.lifecycle = app->lifecycle;
    {
        SyncApi *api = app->syncApi.get();
        QList<LibraryStore *> libraries{app->imageLibrary, app->docLibrary};
        syncOptions.makeLibrarySync = [api, libraries]() -> std::unique_ptr<LibrarySyncHook> {
            return std::make_unique<LibrarySync>(
                api, libraries, std::make_shared<FileStorage>(QStringLiteral("library_sync_state.json")));
        };
    }
    PhraseStore *phraseStore = app->phraseStore;
    std::shared_ptr<ImageStore> images = app->imageStore;
    app->syncService = new SyncService(
        phraseStore, app->syncApi.get(), {app->imageLibrary, app->docLibrary}, app->seedGate.get(),
        [phraseStore, images]() { return reseedSamples(phraseStore, images); }, std::move(syncOptions), app->owner);
    co_await app->syncService->start();
    LocalDataWiper::Options wipe;
    LocalClipboard *clipboard = app->localClipboard.get();
    wipe.clearClipboard = [clipboard]() { return clearLocalClipboardHistory(clipboard); };
    wipe.clearImageCache = [] { RoundedImage::clearCache(); };
    wipe.refreshOverlay = [] { return refreshOverlayAfterLocalWipe(); };
    app->wiper = new LocalDataWiper({app->imageLibrary, app->docLibrary}, app->phraseStore, app->syncService,
                                    std::move(wipe), app->owner);
    app->moreApps = MoreAppsAvailability::createDefault(app->owner).release();
    // 18. The root view, made anew for every language.
    showFrame(*app);
    QObject::connect(&Lang::instance(), &Lang::currentChanged, app->owner, [app] { showFrame(*app); });
    // Once the list is drawn: the update check, and what the first search would otherwise make;
    // then the memory start-up no longer needs, and the input context made ready for the first key.
    AppUpdateService *updates = app->updates;
    app->frames->afterNextFrame(updates,
                                [updates]() { launchDetached(updates->check(), QStringLiteral("update check")); });
    app->frames->afterNextFrame(phraseStore, [phraseStore]() { phraseStore->prepareSearch(); });
    // From then on, what is asked for in the background (a tab made when first shown, a list's rows
    // ahead of sight) is made a few milliseconds at a time between events. Not sooner: made in
    // steps, the first screen would take longer to show and keep more memory.
    QQmlEngine *engine = app->engine;
    app->frames->afterNextFrame(engine, [engine]() { engine->setIncubationController(new IncubationController(engine)); });
    app->frames->afterNextFrame(app->owner, [preloaded]() {
        qDeleteAll(preloaded);
        warmUpInputContext();
        QTimer::singleShot(kStartupSettledMs, releaseStartupMemory);
    });
    app->frames->requestFrame();
    const QString notice = unreadableLibraryNotice({app->imageLibrary, app->docLibrary});
    if (!notice.isEmpty())
        app->toasts->show(notice, kLibraryNoticeMs);
}
