#include "main.h"

#include "embedder/service_registry.h"
#include "embedder/services/credential_store.h"
#include "embedder/services/displays.h"
#include "embedder/services/window_control.h"

#include "account/remote_sign_in_config.h"
#include "build_guard.h"
#include "data/app_paths.h"
#include "data/library_requests.h"
#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/sample_seed_gate.h"
#include "data/storage_factory.h"
#include "l10n/lang.h"
#include "overlay/overlay_launcher.h"
#include "platform/app_lifecycle.h"
#include "platform/desktop_clipboard.h"
#include "platform/desktop_hotkey.h"
#include "platform/desktop_window.h"
#include "platform/file_actions.h"
#include "platform/local_clipboard.h"
#include "screens/app_context.h"
#include "screens/phrase_app.h"
#include "screens/shell/startup_error.h"
#include "services/app_update_service.h"
#include "services/detached.h"
#include "services/sync_http_client.h"
#include "sync/sync_api.h"
#include "sync/sync_service.h"
#include "theme.h"
#include "widgets/dialogs.h"
#include "widgets/file_send_actions.h"
#include "widgets/navigator.h"
#include "widgets/toasts.h"
#ifdef QUIPSTOW_TEST_HOOKS
#include "testhooks/inspector.h"
#endif

#include <QCoreApplication>
#include <QDateTime>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <qcoro/qcorosignal.h>

#include <functional>

// Generated with the QML module: registers its C++ types.
extern void qml_register_types_Quipstow();

namespace {

// Everything start-up makes lives here until the process ends.
struct App {
    HostContext host;
    AppContext *context = nullptr;
    QQmlEngine *engine = nullptr;
    PhraseApp *phraseApp = nullptr;
    QPointer<QQuickItem> root;
    std::shared_ptr<FileImageStore> imageStore;
    PhraseStore *phraseStore = nullptr;
    LibraryStore *imageLibrary = nullptr;
    LibraryStore *docLibrary = nullptr;
    SyncApi *syncApi = nullptr;
    SyncService *syncService = nullptr;
    std::unique_ptr<SampleSeedGate> seedGate;
};

App *g_app = nullptr;

// The root item (Root.qml): made when the first thing is shown, the error page or the frame.
QQuickItem *ensureRoot(App &app)
{
    if (app.root)
        return app.root;
    QQmlComponent component(app.engine, QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/Root.qml")));
    QObject *object = component.create();
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qCritical("App: the root view could not be loaded: %s", qPrintable(component.errorString()));
        delete object;
        return nullptr;
    }
    item->setParent(app.host.window);
    item->setParentItem(app.host.window->contentItem());
    app.root = item;
    return item;
}

// Shows the error page for a file that a start-up step could not read and waits for the user.
// Returns true when the file was moved aside (the step is then tried again).
QCoro::Task<bool> askAboutUnreadableFile(App *app, QString fileName, QString detail, std::function<QString()> moveAside)
{
    QQuickItem *root = ensureRoot(*app);
    if (!root) {
        QCoreApplication::exit(1);
        co_return false;
    }
    auto *page = new StartupErrorState(fileName, detail, root);
    root->setProperty("startupError", QVariant::fromValue<QObject *>(page));
    for (;;) {
        const auto choice = co_await qCoro(page, &StartupErrorState::chosen);
        if (choice == StartupErrorState::Choice::quit) {
            QCoreApplication::exit(1);
            co_return false;
        }
        QString moved;
        try {
            moved = moveAside();
        } catch (const std::exception &e) {
            qWarning("App: could not move %s aside: %s", qPrintable(fileName), e.what());
        }
        if (!moved.isEmpty()) {
            qInfo("App: moved %s aside to %s", qPrintable(fileName), qPrintable(moved));
            root->setProperty("startupError", QVariant::fromValue<QObject *>(nullptr));
            page->deleteLater();
            co_return true;
        }
        page->setProblem(::tr(QStringLiteral("无法移走该文件，请检查文件夹权限。"),
                              QStringLiteral("The file could not be moved aside. Check the folder's permissions.")));
    }
}

// Runs one start-up step that reads the given file; when it fails, asks the user. Returns false
// when start-up must end.
// Moves a file of the application-support folder aside; the new path, or empty on failure.
QString moveDataFileAside(const QString &fileName)
{
    return StartupErrorState::moveFileAside(appSupportDir(), fileName, QDateTime::currentDateTime());
}

QCoro::Task<bool> guardedStep(App *app, QString fileName, std::function<QCoro::Task<>()> step,
                              std::function<QString()> moveAside = {})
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
        qWarning("App: %s could not be read: %s", qPrintable(fileName), qPrintable(detail));
        const bool again = co_await askAboutUnreadableFile(app, fileName, detail, moveAside);
        if (!again)
            co_return false;
    }
}

void showFrame(App &app)
{
    QQuickItem *root = ensureRoot(app);
    if (root)
        root->setProperty("showApp", true);
}

// Starts clipboard-history capture. Only an unreadable history file stops start-up; a host that
// does not answer leaves the history without capture.
QCoro::Task<> startClipboardCapture()
{
    try {
        co_await DesktopClipboard::instance().start();
    } catch (const ClipboardHistoryError &) {
        throw;
    } catch (const std::exception &e) {
        qWarning("App: clipboard capture did not start: %s", e.what());
    }
}

// The picture store, then the phrase store on "phrases.json". A file that cannot be read throws.
QCoro::Task<> openStores(App *app)
{
    if (!app->imageStore) {
        app->imageStore = createImageStore();
        app->context->setImageStore(app->imageStore.get());
    }
    std::shared_ptr<PhraseStorage> storage = createPhraseStorage();
    std::shared_ptr<ImageStore> images = app->imageStore;
    std::unique_ptr<PhraseStore> store = co_await PhraseStore::open(storage, images);
    app->phraseStore = store.release();
    app->phraseStore->setParent(app->context);
    app->context->setPhraseStore(app->phraseStore);
}

QCoro::Task<> openLibrary(App *app, LibraryKind kind)
{
    std::unique_ptr<LibraryStore> store = co_await createLibraryStore(kind);
    LibraryStore *library = store.release();
    library->setParent(app->context);
    if (kind == LibraryKind::image) {
        app->imageLibrary = library;
        app->context->setImageLibrary(library);
    } else {
        app->docLibrary = library;
        app->context->setDocLibrary(library);
    }
}

QCoro::Task<> startApp(App *app)
{
    // 2. The build's facts.
    reportBuildConfig();
    // 3. Remote sign-in switches: started, not awaited.
    RemoteSignInConfigService::activateProduction();
    // 4. The saved language, before any text is built.
    co_await Lang::load();
    // 5. Update check: started, not awaited.
    launchDetached(AppUpdateService::instance().check(), QStringLiteral("update check"));
    // 6. The window: title, then shown.
    app->phraseApp = new PhraseApp(app->host.window, app->context);
    try {
        ServiceRegistry *services = app->host.services;
        WindowControl *windowControl = services ? services->get<WindowControl>() : nullptr;
        Displays *displays = services ? services->get<Displays>() : nullptr;
        if (windowControl)
            co_await initDesktopWindow(windowControl, displays);
    } catch (const std::exception &e) {
        // A window that could not be placed is still shown where the system puts it.
        qWarning("App: the window frame could not be restored: %s", e.what());
    }
    if (app->host.window && !app->host.window->isVisible())
        app->host.window->show();
    // 7. Global hot key: the saved chord is registered (failures are absorbed there).
    co_await DesktopHotkey::install(app->host.messenger).initialize();
    // 8. Clipboard-history capture.
    {
        DesktopClipboard &history = DesktopClipboard::install(app->host.messenger);
        app->context->setDesktopClipboard(&history);
        app->context->setLocalClipboard(new LocalClipboard(&history));
        const QString file = QStringLiteral("desktop_clipboard.json");
        std::function<QCoro::Task<>()> start = []() { return startClipboardCapture(); };
        std::function<QString()> moveAside = []() { return DesktopClipboard::instance().moveBrokenFileAside(); };
        const bool started = co_await guardedStep(app, file, start, moveAside);
        if (!started)
            co_return;
    }
    // 9.-10. Picture store and phrase store.
    {
        const QString file = QStringLiteral("phrases.json");
        std::function<QCoro::Task<>()> open = [app]() { return openStores(app); };
        const bool opened = co_await guardedStep(app, file, open);
        if (!opened)
            co_return;
    }
    // 11. Orphan sweep: started, not awaited; its result and failure are ignored.
    launchDetached(app->phraseStore->sweepOrphanAttachments(), QStringLiteral("orphan attachment sweep"));
    // 12.-13. First-run samples.
    // 14. Image and document libraries.
    for (const LibraryKind kind : {LibraryKind::image, LibraryKind::doc}) {
        const QString file =
            kind == LibraryKind::image ? QStringLiteral("image_library.json") : QStringLiteral("doc_library.json");
        std::function<QCoro::Task<>()> open = [app, kind]() { return openLibrary(app, kind); };
        const bool opened = co_await guardedStep(app, file, open);
        if (!opened)
            co_return;
    }
    // 15.-17. Service client and sync engine.
    app->syncApi = new SyncApi(serviceBaseUrl().toString());
    app->context->setSyncApi(app->syncApi);
    app->seedGate = std::make_unique<SampleSeedGate>();
    SyncService::Options syncOptions;
    syncOptions.credentials = app->host.services ? app->host.services->shared<CredentialStore>() : nullptr;
    syncOptions.lifecycle = app->context->lifecycle();
    // First-run samples are not seeded by this build yet: nothing to seed again.
    app->syncService = new SyncService(app->phraseStore, app->syncApi, {app->imageLibrary, app->docLibrary},
                                       app->seedGate.get(), {}, std::move(syncOptions), app->context);
    co_await app->syncService->start();
    app->context->setSyncService(app->syncService);
    // 18. The root view.
    showFrame(*app);
}

}  // namespace

void appMain(const HostContext &context)
{
    // 1. Bindings: style, engine, the singletons QML uses, the screens' seams.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    auto *app = new App;
    g_app = app;
    app->host = context;
    app->context = new AppContext(context.window);
    app->context->setHost(context);
    auto *navigator = new StackNavigator(app->context);
    app->context->setNavigator(navigator);
    app->context->setFrameScheduler(new WindowFrameScheduler(context.window, app->context));
    app->context->setLifecycle(
        new WindowLifecycle(context.window, Clock::system(), WindowLifecycle::kGraceMs, app->context));
    auto *dialogs = new QmlDialogs(app->context);
    app->context->setDialogs(dialogs, dialogs);
    auto *toasts = new ToastHub(TimerFactory::system(), app->context);
    app->context->setToasts(toasts, toasts);
    navigator->setDialogSource([dialogs]() { return dialogs->openCount(); }, [dialogs]() { dialogs->dismissAll(); });
    QObject::connect(dialogs, &QmlDialogs::requested, navigator, &Navigator::changed);

    // The module's own types first: registering anything under its name before would keep the
    // engine from loading them.
    qml_register_types_Quipstow();
    qmlRegisterSingletonInstance("Quipstow", 1, 0, "Lang", &Lang::instance());
    qmlRegisterSingletonInstance("Quipstow", 1, 0, "AppCtx", app->context);
    qmlRegisterSingletonInstance("Quipstow", 1, 0, "Theme", Theme::instance());
    qmlRegisterSingletonInstance("Quipstow", 1, 0, "LibraryRequests", &LibraryRequests::instance());
    app->engine = new QQmlEngine(context.window);
    app->engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    setUpFileSending(context, app->engine);
    app->context->setFileActions(&FileActions::instance());
#ifdef QUIPSTOW_TEST_HOOKS
    startInspectorIfAsked(context.window);
#endif
    launchDetached(startApp(app), QStringLiteral("App start-up"));
}
