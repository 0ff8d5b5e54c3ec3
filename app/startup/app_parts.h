#pragma once

#include "app_main.h"

#include "account/remote_sign_in_config.h"
#include "data/image_store.h"
#include "data/sample_seed_gate.h"
#include "platform/local_clipboard.h"
#include "screens/shell/main_shell.h"
#include "sync/sync_api.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <memory>

class AppFrame;
class AppUpdateService;
class BrowserGoogleAuthClient;
class DesktopClipboard;
class DesktopHotkey;
class DesktopWindow;
class FileActions;
class LibraryStore;
class LocalDataWiper;
class MoreAppsAvailability;
class PhraseApp;
class PhraseStore;
class PromptNavigation;
class QQmlEngine;

class QmlDialogs;
class StackNavigator;
class SyncService;
class ToastHub;
class WindowFrameScheduler;
class WindowLifecycle;

// Everything start-up makes lives here until the process ends: the wiring (startup/app_wiring.h)
// makes the seams and the platform logic, the start-up sequence (startup/startup_sequence.h) the
// stores and services, and the wiring hands them to the frame's states.
struct AppParts {
    HostContext host;
    QObject *owner = nullptr;  // parent of the QObjects below
    QQmlEngine *engine = nullptr;
    QPointer<QQuickItem> root;

    // The screens' seams.
    StackNavigator *navigator = nullptr;
    WindowFrameScheduler *frames = nullptr;
    WindowLifecycle *lifecycle = nullptr;
    QmlDialogs *dialogs = nullptr;
    ToastHub *toasts = nullptr;
    PromptNavigation *promptNavigation = nullptr;  // watches the navigator's routes

    // Platform logic and services.
    RemoteSignInConfigService *signInConfig = nullptr;
    // The browser sign-in of each provider, with a service client of its own.
    std::unique_ptr<SyncApi> googleApi;
    std::unique_ptr<SyncApi> appleApi;
    BrowserGoogleAuthClient *googleClient = nullptr;
    BrowserGoogleAuthClient *appleClient = nullptr;
    FileActions *fileActions = nullptr;
    DesktopHotkey *hotkey = nullptr;
    DesktopClipboard *history = nullptr;
    std::unique_ptr<LocalClipboard> localClipboard;  // for the Clipboard tab
    DesktopWindow *desktopWindow = nullptr;
    AppUpdateService *updates = nullptr;
    MoreAppsAvailability *moreApps = nullptr;  // the Settings tab's "Handy Apps" row
    PhraseApp *phraseApp = nullptr;

    // Stores and sync.
    std::shared_ptr<FileImageStore> imageStore;
    PhraseStore *phraseStore = nullptr;
    std::unique_ptr<SampleSeedGate> seedGate;
    LibraryStore *imageLibrary = nullptr;
    LibraryStore *docLibrary = nullptr;
    std::unique_ptr<SyncApi> syncApi;
    SyncService *syncService = nullptr;
    LocalDataWiper *wiper = nullptr;  // "Clear data on this device"

    // The frame's states, made anew for each language.
    ShellMemory shellMemory;
    AppFrame *frame = nullptr;
};
