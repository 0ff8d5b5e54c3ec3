/*
 * Makes C++ classes known to QML without adding QML macros to them: each struct is a wrapper whose
 * QML_FOREIGN names the real class, and Qt's type registration reads the macros from this header.
 * The wrappers hold no data, and views work with the foreign class itself. Singletons are reached
 * by name, a few types can be created in a view, and the others can be named but not created, or
 * have no name at all. QML_FOREIGN needs the complete class, hence the long include list.
 */
#pragma once

// The C++ types the views know by name. The state classes live in the layers below, which know
// nothing of QML; they are declared to the QML module here.

#include "l10n/lang.h"
#include "platform/share_chooser.h"
#include "screens/app_frame.h"
#include "screens/backup/backup_actions.h"
#include "screens/catalog/free_scripts_screen.h"
#include "screens/catalog/industry_scripts_screen.h"
#include "screens/clipboard/clipboard_screen.h"
#include "screens/grouped_screen.h"
#include "screens/library/image_viewer.h"
#include "screens/library/library_screen.h"
#include "screens/phrase_edit/phrase_edit_screen.h"
#include "screens/phrases/phrases_tab.h"
#include "screens/settings/about_screen.h"
#include "screens/settings/account_data.h"
#include "screens/settings/help_guides.h"
#include "screens/settings/keyboard_tab_order_screen.h"
#include "screens/settings/platform_download_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/troubleshooting_screen.h"
#include "screens/shell/account_gate.h"
#include "screens/shell/main_shell.h"
#include "screens/shell/shell_keys.h"
#include "screens/shell/startup_error.h"
#include "sync/sync_service.h"
#include "theme.h"
#include "widgets/app_version_tile.h"
#include "widgets/batch_delete.h"
#include "widgets/desktop_hotkey_setting.h"
#include "widgets/dialogs.h"
#include "widgets/file_send_actions.h"
#include "widgets/navigator.h"
#include "widgets/phrase_thumbnails.h"
#include "widgets/screen_state.h"
#include "widgets/toasts.h"

#include <QJSEngine>
#include <QQmlEngine>

// ---- singletons: the program's own instances ----

// The interface language. Tests switch it with Lang::setCurrent.
struct LangSingleton {
    // The QML macros store their information in a meta-object, which Q_GADGET gives to a plain
    // struct; the wrapper need not be a QObject.
    Q_GADGET
    QML_FOREIGN(Lang)
    QML_NAMED_ELEMENT(Lang)
    QML_SINGLETON
public:
    // The engine calls this instead of a constructor, so views share the instance that the C++
    // code uses.
    static Lang *create(QQmlEngine *, QJSEngine *)
    {
        Lang *lang = &Lang::instance();
        // Without this the engine would take the object as its own and delete the program's
        // instance when the engine goes.
        QJSEngine::setObjectOwnership(lang, QJSEngine::CppOwnership);
        return lang;
    }
};

// The colours. Tests set the appearance with Theme's setters.
struct ThemeSingleton {
    Q_GADGET
    QML_FOREIGN(Theme)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
public:
    static Theme *create(QQmlEngine *, QJSEngine *)
    {
        Theme *theme = Theme::instance();
        // The same handover as for Lang: the theme has to outlive the engine, which must not
        // delete it.
        QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
        return theme;
    }
};

// Helpers of the views without state.
struct FileBadgesForeign {
    // This wrapper has no create(), so how the object comes about is up to FileBadges: a create()
    // of its own or a default constructor.
    Q_GADGET
    QML_FOREIGN(FileBadges)
    QML_NAMED_ELEMENT(FileBadges)
    QML_SINGLETON
};

// A singleton like FileBadges: views call it by its type name and do not declare an element of it.
struct FileSendActionsForeign {
    Q_GADGET
    QML_FOREIGN(FileSendActions)
    QML_NAMED_ELEMENT(FileSendActions)
    QML_SINGLETON
};

// ---- states a view makes for itself ----

struct FileActionRunnerForeign {
    // Neither a singleton nor uncreatable: a view can write FileActionRunner {} and gets an object
    // of its own. This works as long as the class can be default-constructed.
    Q_GADGET
    QML_FOREIGN(FileActionRunner)
    QML_NAMED_ELEMENT(FileActionRunner)
};

// Also created by views, so two drag sources on one page have separate state objects.
struct FileDragSourceStateForeign {
    Q_GADGET
    QML_FOREIGN(FileDragSourceState)
    QML_NAMED_ELEMENT(FileDragSourceState)
};

// ---- states made by the program and handed to the views ----

struct AppFrameForeign {
    // The text in QML_UNCREATABLE is the error a developer sees when a view tries to write
    // AppFrame {}. The name stays usable as a property type.
    Q_GADGET
    QML_FOREIGN(AppFrame)
    QML_NAMED_ELEMENT(AppFrame)
    QML_UNCREATABLE("made by the start-up")
};

// With the type registered, a view can declare its property as MainShellState instead of var, and
// a wrong object is refused when it is assigned.
struct MainShellStateForeign {
    Q_GADGET
    QML_FOREIGN(MainShellState)
    QML_NAMED_ELEMENT(MainShellState)
    QML_UNCREATABLE("made by its frame")
};

struct ShellKeysForeign {
    Q_GADGET
    QML_FOREIGN(ShellKeys)
    QML_NAMED_ELEMENT(ShellKeys)
    QML_UNCREATABLE("made by its frame")
};

struct AccountGateStateForeign {
    Q_GADGET
    QML_FOREIGN(AccountGateState)
    QML_NAMED_ELEMENT(AccountGateState)
    QML_UNCREATABLE("made by the main shell")
};

// The screens' common bases: their properties reach the views through the screens above.
struct ScreenStateForeign {
    // QML_ANONYMOUS registers the meta-object without a name. Types derived from this base need it
    // so that the QML tools can resolve the inherited properties and signals.
    Q_GADGET
    QML_FOREIGN(ScreenState)
    QML_ANONYMOUS
};

// Nameless as well: a view types its property with the name of the concrete screen state, not with
// this base.
struct GroupedScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(GroupedScreenState)
    QML_ANONYMOUS
};

struct PhrasesTabStateForeign {
    Q_GADGET
    QML_FOREIGN(PhrasesTabState)
    QML_NAMED_ELEMENT(PhrasesTabState)
    QML_UNCREATABLE("made by its frame")
};

struct AppVersionTileStateForeign {
    Q_GADGET
    QML_FOREIGN(AppVersionTileState)
    QML_NAMED_ELEMENT(AppVersionTileState)
    QML_UNCREATABLE("made by its screen")
};

struct DesktopHotkeySettingStateForeign {
    Q_GADGET
    QML_FOREIGN(DesktopHotkeySettingState)
    QML_NAMED_ELEMENT(DesktopHotkeySettingState)
    QML_UNCREATABLE("made by its frame")
};

// The model comes to a view as a value from C++; the name lets the receiving property be typed.
struct PhraseListModelForeign {
    Q_GADGET
    QML_FOREIGN(PhraseListModel)
    QML_NAMED_ELEMENT(PhraseListModel)
    QML_UNCREATABLE("owned by the Phrases tab")
};

struct GroupListModelForeign {
    Q_GADGET
    QML_FOREIGN(GroupListModel)
    QML_NAMED_ELEMENT(GroupListModel)
    QML_UNCREATABLE("owned by the Phrases tab")
};

struct PhraseEditScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(PhraseEditScreenState)
    QML_NAMED_ELEMENT(PhraseEditScreenState)
    QML_UNCREATABLE("made by the Phrases tab's frame")
};

// A QML property that holds such a model turns null when the C++ owner deletes it, so bindings
// that read through it have to cope with null.
struct EditorFileModelForeign {
    Q_GADGET
    QML_FOREIGN(EditorFileModel)
    QML_NAMED_ELEMENT(EditorFileModel)
    QML_UNCREATABLE("owned by the phrase editor")
};

struct BackupActionsForeign {
    Q_GADGET
    QML_FOREIGN(BackupActions)
    QML_NAMED_ELEMENT(BackupActions)
    QML_UNCREATABLE("made by the settings page")
};

struct BatchSelectionForeign {
    Q_GADGET
    QML_FOREIGN(BatchSelection)
    QML_NAMED_ELEMENT(BatchSelection)
    QML_UNCREATABLE("owned by a screen state")
};

struct PromptNavigationForeign {
    Q_GADGET
    QML_FOREIGN(PromptNavigation)
    QML_NAMED_ELEMENT(PromptNavigation)
    QML_UNCREATABLE("made by the application")
};

struct QmlDialogsForeign {
    Q_GADGET
    QML_FOREIGN(QmlDialogs)
    QML_NAMED_ELEMENT(QmlDialogs)
    QML_UNCREATABLE("made by the application")
};

struct ToastHubForeign {
    Q_GADGET
    QML_FOREIGN(ToastHub)
    QML_NAMED_ELEMENT(ToastHub)
    QML_UNCREATABLE("made by the application")
};

// The one wrapper whose QML name differs from its class. The popup's own file is ShareChooser.qml,
// and a QML file gives its name to a type, so the state behind it is called ShareChooserState.
struct ShareChooserForeign {
    Q_GADGET
    QML_FOREIGN(ShareChooser)
    QML_NAMED_ELEMENT(ShareChooserState)
    QML_UNCREATABLE("made by the start-up")
};

struct StartupErrorStateForeign {
    Q_GADGET
    QML_FOREIGN(StartupErrorState)
    QML_NAMED_ELEMENT(StartupErrorState)
    QML_UNCREATABLE("made by the start-up")
};

struct LibraryScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(LibraryScreenState)
    QML_NAMED_ELEMENT(LibraryScreenState)
    QML_UNCREATABLE("made by its frame")
};

struct LibraryItemListModelForeign {
    Q_GADGET
    QML_FOREIGN(LibraryItemListModel)
    QML_NAMED_ELEMENT(LibraryItemListModel)
    QML_UNCREATABLE("owned by a library screen")
};

struct ImageViewerStateForeign {
    Q_GADGET
    QML_FOREIGN(ImageViewerState)
    QML_NAMED_ELEMENT(ImageViewerState)
    QML_UNCREATABLE("made by a library screen")
};

struct ClipboardScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(ClipboardScreenState)
    QML_NAMED_ELEMENT(ClipboardScreenState)
    QML_UNCREATABLE("made by its frame")
};

struct ClipboardRecordModelForeign {
    Q_GADGET
    QML_FOREIGN(ClipboardRecordModel)
    QML_NAMED_ELEMENT(ClipboardRecordModel)
    QML_UNCREATABLE("owned by the Clipboard tab")
};

// ---- the free script catalog ----

struct FreeScriptsScreenStateForeign {
    // A further screen state takes a wrapper of this form and its header in the include list
    // above.
    Q_GADGET
    QML_FOREIGN(FreeScriptsScreenState)
    QML_NAMED_ELEMENT(FreeScriptsScreenState)
    QML_UNCREATABLE("made when the catalog opens")
};

struct IndustryScriptsScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(IndustryScriptsScreenState)
    QML_NAMED_ELEMENT(IndustryScriptsScreenState)
    QML_UNCREATABLE("made by the catalog")
};

// ---- the Settings tab and its pages ----

struct SettingsScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(SettingsScreenState)
    QML_NAMED_ELEMENT(SettingsScreenState)
    QML_UNCREATABLE("made by its frame")
};

struct AccountDataStateForeign {
    Q_GADGET
    QML_FOREIGN(AccountDataState)
    QML_NAMED_ELEMENT(AccountDataState)
    QML_UNCREATABLE("owned by the Settings tab")
};

struct DeleteAccountStateForeign {
    Q_GADGET
    QML_FOREIGN(DeleteAccountState)
    QML_NAMED_ELEMENT(DeleteAccountState)
    QML_UNCREATABLE("made by the Account & data page")
};

// Nothing checks the reason text against the code; it has to be changed by hand when another
// object becomes the maker.
struct KeyboardTabOrderScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(KeyboardTabOrderScreenState)
    QML_NAMED_ELEMENT(KeyboardTabOrderScreenState)
    QML_UNCREATABLE("made by the Settings tab")
};

struct PlatformDownloadScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(PlatformDownloadScreenState)
    QML_NAMED_ELEMENT(PlatformDownloadScreenState)
    QML_UNCREATABLE("made by the Settings tab")
};

struct TroubleshootingScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(TroubleshootingScreenState)
    QML_NAMED_ELEMENT(TroubleshootingScreenState)
    QML_UNCREATABLE("made by the Settings tab")
};

struct AboutScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(AboutScreenState)
    QML_NAMED_ELEMENT(AboutScreenState)
    QML_UNCREATABLE("made by the Settings tab")
};

struct HelpGuidesStateForeign {
    Q_GADGET
    QML_FOREIGN(HelpGuidesState)
    QML_NAMED_ELEMENT(HelpGuidesState)
    QML_UNCREATABLE("made by the Settings tab")
};

// A service and not a screen state. Being uncreatable, it cannot be started a second time from a
// view by mistake.
struct SyncServiceForeign {
    Q_GADGET
    QML_FOREIGN(SyncService)
    QML_NAMED_ELEMENT(SyncService)
    QML_UNCREATABLE("made by the start-up")
};

// The account pages receive their navigator as a plain QObject pointer; this registration lets the
// view declare that property as Navigator.
struct NavigatorForeign {
    Q_GADGET
    QML_FOREIGN(Navigator)
    QML_NAMED_ELEMENT(Navigator)
    QML_UNCREATABLE("made by the application")
};
