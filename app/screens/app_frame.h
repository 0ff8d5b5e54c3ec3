#pragma once

#include "screens/clipboard/clipboard_screen.h"
#include "screens/library/library_screen.h"
#include "screens/phrases/phrases_tab.h"
#include "screens/settings/settings_screen.h"
#include "screens/shell/main_shell.h"
#include "screens/shell/shell_keys.h"
#include "services/prompt_navigation.h"
#include "widgets/desktop_hotkey_setting.h"
#include "widgets/dialogs.h"
#include "widgets/toasts.h"

#include <QObject>

#include <functional>

class AppLifecycle;
class FrameScheduler;
class SyncService;
class FilePicker;
class PhrasesTabPrompts;

// The states of the application frame: the main shell and the screens of its tabs, with the
// seams its views show (dialogs and messages). The start-up makes one for the frame's views and a
// new one whenever the language changes, as the views are made anew then too.
class AppFrame : public QObject {
    Q_OBJECT
    Q_PROPERTY(MainShellState *shell READ shell CONSTANT)
    Q_PROPERTY(PhrasesTabState *phrasesTab READ phrasesTab CONSTANT)
    Q_PROPERTY(LibraryScreenState *imagesTab READ imagesTab CONSTANT)
    Q_PROPERTY(LibraryScreenState *cloudTab READ cloudTab CONSTANT)
    Q_PROPERTY(ClipboardScreenState *clipboardTab READ clipboardTab CONSTANT)
    Q_PROPERTY(SettingsScreenState *settingsTab READ settingsTab CONSTANT)
    Q_PROPERTY(DesktopHotkeySettingState *hotkeySetting READ hotkeySetting CONSTANT)
    Q_PROPERTY(QmlDialogs *dialogs READ dialogs CONSTANT)
    Q_PROPERTY(ToastHub *toasts READ toasts CONSTANT)
    // What the window's keyboard shortcuts do.
    Q_PROPERTY(ShellKeys *keys READ keys CONSTANT)
public:
    struct Deps {
        MainShellState::Deps shell;
        PhrasesTabState::Deps phrases;
        LibraryScreenState::Deps images;
        LibraryScreenState::Deps cloud;
        ClipboardScreenState::Deps clipboard;
        // The Settings tab: what the frame does not hand it itself (the seams, the stores, the
        // sync engine, the shortcut row and the return to the Phrases tab after a wipe).
        SettingsScreenState::Deps settings;
        DesktopHotkeySettingState::Deps hotkeySetting;
        QmlDialogs *dialogs = nullptr;  // what DialogHost.qml shows
        ToastHub *toasts = nullptr;     // what ToastHost.qml shows
        // Hands the frame's navigation host (PhraseApp.qml) to the navigator.
        std::function<void(QObject *view)> attachNavigation;
        // Opens the feedback page (the Phrases tab's reply prompt); none: its "View" opens nothing.
        std::function<QCoro::Task<>(Navigator *navigator)> openFeedback;
        // The file dialogs of the phrase editor.
        FilePicker *filePicker = nullptr;
        // The application's life cycle (the Phrases tab's returns to the front).
        AppLifecycle *lifecycle = nullptr;
        PromptNavigation *promptNavigation = nullptr;  // whether a route is still moving
    };

    explicit AppFrame(Deps deps, QObject *parent = nullptr);
    ~AppFrame() override;

    MainShellState *shell() const { return m_shell; }
    PhrasesTabState *phrasesTab() const { return m_phrasesTab; }
    LibraryScreenState *imagesTab() const { return m_imagesTab; }
    LibraryScreenState *cloudTab() const { return m_cloudTab; }
    ClipboardScreenState *clipboardTab() const { return m_clipboardTab; }
    SettingsScreenState *settingsTab() const { return m_settingsTab; }
    DesktopHotkeySettingState *hotkeySetting() const { return m_hotkeySetting; }
    QmlDialogs *dialogs() const { return m_dialogs; }
    ToastHub *toasts() const { return m_toasts; }
    ShellKeys *keys() const { return m_keys; }

    // The frame's view is ready (its navigation stack may be used).
    Q_INVOKABLE void attach(QObject *view);
    // The state of a tab's screen (tab ids as MainShellState's), or null for a tab without one.
    Q_INVOKABLE QObject *tabState(int tabId) const;
    // Whether the QML module holds a file (path relative to the module, e.g.
    // "screens/phrases/PhrasesTab.qml"): a tab offers its screen only when it exists.
    Q_INVOKABLE static bool hasQml(const QString &relativePath);

private:
    // Opens the phrase editor on a phrase (an empty id: a new phrase in groupId).
    void openEditor(const QString &phraseId, const QString &groupId);
    // The Phrases tab's start-up chain and prompts, for as long as this frame lives.
    void startPrompts(SyncService *sync, FrameScheduler *frames, AppLifecycle *lifecycle,
                      std::function<QCoro::Task<>(Navigator *navigator)> openFeedback,
                      PromptNavigation *promptNavigation);

    MainShellState *m_shell;
    PhrasesTabState *m_phrasesTab;
    LibraryScreenState *m_imagesTab;
    LibraryScreenState *m_cloudTab;
    ClipboardScreenState *m_clipboardTab;
    DesktopHotkeySettingState *m_hotkeySetting;
    SettingsScreenState *m_settingsTab;
    QmlDialogs *m_dialogs;
    ToastHub *m_toasts;
    ShellKeys *m_keys;
    std::function<void(QObject *)> m_attachNavigation;
    PhraseStore *m_store;
    Navigator *m_navigator;
    FilePicker *m_filePicker;
    PhrasesTabPrompts *m_prompts = nullptr;
};
