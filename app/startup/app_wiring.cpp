/*
 * Builds the long-lived parts of the app, loads the root view on demand and joins the parts into a
 * frame that the root shows. Everything passes through one AppParts: wireApp fills in the parts
 * that need only the host, later steps add the stores, clients and sync service, and showFrame
 * hands the resulting pointers to a new AppFrame. That order matters, because a frame copies the
 * pointers as they are when it is built and does not notice a part set afterwards. Most parts are
 * children of one owner object, itself a child of the window.
 */
#include "startup/app_wiring.h"

#include "embedder/service_registry.h"
#include "embedder/services/credential_store.h"
#include "embedder/services/displays.h"
#include "embedder/services/file_opener.h"
#include "embedder/services/file_picker.h"
#include "embedder/services/image_compressor.h"
#include "embedder/services/share_sheet.h"
#include "embedder/services/url_launcher.h"
#include "embedder/services/window_control.h"

#include "account/browser_auth_client.h"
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
#include "foundation/file_storage.h"
#include "foundation/logging.h"
#include "l10n/lang.h"
#include "overlay/overlay_launcher.h"
#include "platform/clipboard_service.h"
#include "platform/desktop_clipboard.h"
#include "platform/desktop_hotkey.h"
#include "platform/desktop_window.h"
#include "platform/file_actions.h"
#include "platform/local_clipboard.h"
#include "platform/window_lifecycle.h"
#include "screens/account/account_pages.h"
#include "screens/account/account_tiles.h"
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
#include "widgets/open_link.h"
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

#include <qcoro/qcorosignal.h>

#include <functional>
#include <memory>
#include <optional>

// Generated with the QML module: registers its C++ types.
extern void qml_register_types_Quipstow();

namespace {

// The root item (Root.qml): made when the first thing is shown, the error page or the frame.
// Dialogs, sheets and menus live in the window's overlay, beside the root view, so the mirroring
// for a right-to-left language is set on the window's top item for both to inherit.
void mirrorWindowWithLanguage(QQuickItem *root, QQuickWindow *window)
{
    // The window's top item is not made from QML here, so the attached LayoutMirroring name is
    // looked up through the root's context, which carries the imports of Root.qml.
    QQmlContext *context = qmlContext(root);
    auto apply = [context, window] {
        QQuickItem *top = window->contentItem();
        QQmlProperty(top, QStringLiteral("LayoutMirroring.enabled"), context).write(Lang::instance().rightToLeft());
        // Without this the setting would stay on the top item alone; with it, the root view and
        // the overlay beside it take the same direction.
        QQmlProperty(top, QStringLiteral("LayoutMirroring.childrenInherit"), context).write(true);
    };
    // The signal reports later changes only, so the language already in force is applied once by
    // hand.
    apply();
    // The root is the receiver, so the connection ends with it and the captured context is not
    // used after the root is gone.
    QObject::connect(&Lang::instance(), &Lang::currentChanged, root, apply);
}

// The frame's states with everything they use.
AppFrame *buildFrame(AppParts &app)
{
    // The host may bring no registry. Each look-up below then yields null, and the frame is still
    // built with those services absent.
    ServiceRegistry *services = app.host.services;
    AppFrame::Deps deps;
    deps.shell.sync = app.syncService;
    deps.shell.navigator = app.navigator;
    deps.shell.frames = app.frames;
    deps.shell.updates = app.updates;
    deps.shell.history = app.history;
    // The address of a member of AppParts, not of the frame: what is kept there carries over when
    // a language change replaces the frame.
    deps.shell.memory = &app.shellMemory;
    deps.shell.toasts = app.toasts;
    UrlLauncher *launcher = services ? services->get<UrlLauncher>() : nullptr;
    // A small bundle of pointers that the closures below copy by value, so they stay usable after
    // this function returns. The sync service and both browser clients must already be in the
    // parts by now.
    const AccountPages accountPages{app.syncService, app.dialogs,      app.toasts,       launcher,
                                    app.signInConfig, app.googleClient, app.appleClient};
    deps.shell.account = accountPages;
    PhrasesTabState::Deps &phrases = deps.phrases;
    phrases.store = app.phraseStore;
    phrases.dialogs = app.dialogs;
    phrases.toasts = app.toasts;
    phrases.shareSheet = services ? services->get<ShareSheet>() : nullptr;
    phrases.windowControl = services ? services->get<WindowControl>() : nullptr;
    phrases.syncService = app.syncService;
    phrases.fileActions = app.fileActions;
    phrases.lastGroupStorage = createLastGroupStorage();
    BinaryMessenger *messenger = app.host.messenger;
    // Captures the messenger alone, not the local deps, which are moved away at the end of this
    // function.
    phrases.copyToClipboard = [messenger](QStringList paths, std::optional<QString> text) {
        return copyToClipboard(messenger, std::move(paths), std::move(text));
    };
    // Both library screens get the same wiring and differ only in kind and store: image fills
    // deps.images from imageLibrary, doc fills deps.cloud from docLibrary. A dependency added here
    // reaches both.
    for (const LibraryKind kind : {LibraryKind::image, LibraryKind::doc}) {
        LibraryScreenState::Deps &library = kind == LibraryKind::image ? deps.images : deps.cloud;
        library.kind = kind;
        library.library = kind == LibraryKind::image ? app.imageLibrary : app.docLibrary;
        library.phraseStore = app.phraseStore;
        library.dialogs = app.dialogs;
        library.toasts = app.toasts;
        library.navigator = app.navigator;
        library.filePicker = services ? services->get<FilePicker>() : nullptr;
        library.fileOpener = services ? services->get<FileOpener>() : nullptr;
        library.fileActions = app.fileActions;
        library.shareSheet = phrases.shareSheet;
        library.compressor = services ? services->get<ImageCompressor>() : nullptr;
    }
    // The parts keep ownership through their smart pointer; the clipboard screen and the settings
    // only borrow it, so it must outlive every frame.
    deps.clipboard.clipboard = app.localClipboard.get();
    deps.clipboard.dialogs = app.dialogs;
    deps.clipboard.toasts = app.toasts;
    deps.clipboard.lifecycle = app.lifecycle;
    SettingsScreenState::Deps &settings = deps.settings;
    settings.libraryStores = {app.imageLibrary, app.docLibrary};
    settings.urlLauncher = services ? services->get<UrlLauncher>() : nullptr;
    settings.moreApps = app.moreApps;
    settings.clipboard = app.localClipboard.get();
    settings.wiper = app.wiper;
    settings.shareSheet = phrases.shareSheet;
    // Plain text goes straight to Qt's clipboard here, unlike the phrases' copy above, which goes
    // through the host's messenger and can carry file paths too.
    settings.writeClipboard = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    settings.account.openSignIn = [accountPages](Navigator *navigator) { return accountPages.openSignIn(navigator); };
    settings.account.openFeedback = [accountPages](Navigator *navigator) { return accountPages.openFeedback(navigator); };
    deps.openFeedback = settings.account.openFeedback;
    settings.account.browserProof = [accountPages](QString provider) { return accountPages.browserProof(provider); };
    settings.account.accountTilesView = QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/account/AccountTiles.qml"));
    settings.account.makeAccountTiles = [accountPages](QObject *parent) -> QObject * {
        return accountPages.makeTiles(parent);
    };
    deps.hotkeySetting.hotkey = app.hotkey;
    deps.hotkeySetting.toasts = app.toasts;
    deps.dialogs = app.dialogs;
    deps.toasts = app.toasts;
    StackNavigator *navigator = app.navigator;
    deps.attachNavigation = [navigator](QObject *view) { navigator->attach(view); };
    deps.filePicker = services ? services->get<FilePicker>() : nullptr;
    deps.lifecycle = app.lifecycle;
    deps.promptNavigation = app.promptNavigation;
    // The owner is only the fallback for deletion at the end of the program; showFrame deletes a
    // replaced frame earlier.
    return new AppFrame(std::move(deps), app.owner);
}

}  // namespace

AppParts *wireApp(const HostContext &context)
{
    // The views take the app's controls from QuipstowStyle (over these).
    QQuickStyle::setStyle(QStringLiteral("Material"));
    auto *app = new AppParts;
    app->host = context;
    // Parts given this parent are destroyed with the window. The AppParts struct itself is a plain
    // allocation that no QObject owns.
    app->owner = new QObject(context.window);
    QObject *owner = app->owner;
    app->navigator = new StackNavigator(owner);
    // Tab, Return and the arrows in groups, for the whole window.
    if (context.window)
        new WindowKeyNavigation(context.window);
    app->frames = new WindowFrameScheduler(context.window, owner);
    app->lifecycle = new WindowLifecycle(context.window, Clock::system(), WindowLifecycle::kGraceMs, owner);
    app->dialogs = new QmlDialogs(owner);
    app->toasts = new ToastHub(TimerFactory::system(), owner);
    QmlDialogs *dialogs = app->dialogs;
    // The navigator learns about open dialogs only through these two closures: one counts them,
    // the other closes them all.
    app->navigator->setDialogSource([dialogs]() { return dialogs->openCount(); },
                                    [dialogs]() { dialogs->dismissAll(); });
    // A signal joined to a signal: whoever listens for navigation changes also hears when a dialog
    // is requested.
    QObject::connect(dialogs, &QmlDialogs::requested, app->navigator, &Navigator::changed);
    WindowFrameScheduler *frames = app->frames;
    app->promptNavigation = new PromptNavigation(
        [frames, owner](std::function<void()> fn) { frames->afterNextFrame(owner, std::move(fn)); }, owner);
    app->promptNavigation->setRequestFrame([frames]() { frames->requestFrame(); });
    // Pages and dialogs report to the same observer, so it sees both kinds of route. It has to
    // exist before either is connected.
    app->navigator->setRouteObserver(app->promptNavigation);
    dialogs->setRouteObserver(app->promptNavigation);
    app->fileActions =
        new FileActions(FileActions::Dependencies{context.messenger, context.services, nullptr, nullptr}, owner);
    app->hotkey = new DesktopHotkey(context.messenger, DesktopHotkey::defaultStorage(), owner);
    app->history =
        new DesktopClipboard(context.messenger, Clock::system(), TimerFactory::system(), std::nullopt, owner);

    // The module's own types first.
    qml_register_types_Quipstow();
    // A child of the window rather than of the owner, so it is not destroyed along with the
    // owner's other children.
    app->engine = new QQmlEngine(context.window);
    app->engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // When the program ends, the views go first, while every state they show is still there. The
    // window would take the parts with it first (they were made before the views), and the views'
    // bindings would then read the states already gone.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, owner,
                     [app]() { delete app->root; });
    // Our share chooser stands in when the host registered no share sheet.
    if (context.services && context.window)
        installShareChooser(*context.services, app->fileActions, app->engine, context.window->contentItem());
#ifdef QUIPSTOW_TEST_HOOKS
    startInspectorIfAsked(context.window, InspectorTargets{app->navigator, app->dialogs, app->hotkey});
#endif
    return app;
}

QQuickItem *ensureRoot(AppParts &app)
{
    // Repeated calls return the same item, so the error page and every later frame share one root.
    if (app.root)
        return app.root;
    // A qrc address loads synchronously by default, so the component is ready, or has failed, by
    // the time create() is called on the next line.
    QQmlComponent component(app.engine, QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/Root.qml")));
    QObject *object = component.create();
    auto *item = qobject_cast<QQuickItem *>(object);
    // Covers two failures: nothing was created, or the object is not a visual item. Deleting the
    // object is right for both, since deleting null does nothing.
    if (!item) {
        qCCritical(lcStartup, "the root view could not be loaded: %s", qPrintable(component.errorString()));
        delete object;
        return nullptr;
    }
    // Two parents for two purposes: the QObject parent owns the item, while the parent item places
    // it in the window's scene. Setting only the second would show it without giving it an owner.
    item->setParent(app.host.window);
    item->setParentItem(app.host.window->contentItem());
    mirrorWindowWithLanguage(item, app.host.window);
    // Stored only on success, so after a failed load the next call tries again.
    app.root = item;
    return item;
}

// Shows a new frame: the views are made anew for it, the old frame's states go with their views.
void showFrame(AppParts &app)
{
    // Comes before any change: if the root cannot be loaded, no new frame is built and the current
    // one stays.
    QQuickItem *root = ensureRoot(app);
    if (!root)
        return;
    // The new frame is complete before the exchange, so app.frame goes from the old frame straight
    // to the new one. On the first call the old value is null.
    AppFrame *old = std::exchange(app.frame, buildFrame(app));
    root->setProperty("frame", QVariant::fromValue(app.frame));
    // The root already points at the new frame. Deletion waits for the event loop because this can
    // run inside a language-change signal, possibly while code of the old frame is still on the
    // call stack.
    if (old)
        old->deleteLater();
}

BrowserGoogleAuthClient *makeBrowserClient(AppParts &app, const QString &provider, std::unique_ptr<SyncApi> &api)
{
    // The caller's pointer owns the service client, and the auth client below holds only a raw
    // pointer to it. The caller must keep it alive as long as the auth client; passing in a slot
    // already in use would destroy the earlier one.
    api = std::make_unique<SyncApi>(serviceBaseUrl().toString());
    ServiceRegistry *services = app.host.services;
    UrlLauncher *launcher = services ? services->get<UrlLauncher>() : nullptr;
    BrowserGoogleAuthClient::Deps deps;
    deps.api = api.get();
    deps.provider = provider;
    deps.openUrl = [launcher](QUrl address) { return openSecureLink(launcher, std::move(address)); };
    // One file per provider: "google" gives google_web_pending_flow.json and "apple" gives
    // apple_web_pending_flow.json, so a flow pending with one does not overwrite the other's.
    deps.storage = std::make_shared<FileStorage>(provider + QStringLiteral("_web_pending_flow.json"));
    deps.credentials = services ? services->shared<CredentialStore>() : nullptr;
    deps.lifecycle = app.lifecycle;
#ifdef QUIPSTOW_TEST_HOOKS
    // End-to-end tests wait out a shorter time-out than a person is given.
    bool given = false;
    const int timeoutMs = qEnvironmentVariableIntValue("QUIPSTOW_SIGN_IN_TIMEOUT_MS", &given);
    // An unset or non-numeric variable leaves given false, and zero or a negative number fails the
    // second test; in each case the default stays. A value of 5000 gives five seconds.
    if (given && timeoutMs > 0)
        deps.timeoutMs = timeoutMs;
#endif
    return new BrowserGoogleAuthClient(std::move(deps), app.owner);
}
