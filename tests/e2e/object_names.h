#pragma once

#include <QString>

// The objectNames the end-to-end tests find items by, in one place: a renamed item in the QML is
// renamed here once. Names that carry an id or a file name are functions of it.
namespace ui {

// The shell: sign-in gate, navigation, tabs, start-up error page, messages.
inline const QString continueAsGuest = QStringLiteral("continueAsGuest");
inline const QString mainShell = QStringLiteral("mainShell");
inline const QString appNavigator = QStringLiteral("appNavigator");
inline const QString desktopNavigation = QStringLiteral("desktopNavigation");
inline QString nav(int tab) { return QStringLiteral("nav-%1").arg(tab); }
inline QString navLabel(int tab) { return QStringLiteral("navLabel-%1").arg(tab); }
inline QString tab(int tab) { return QStringLiteral("tab-%1").arg(tab); }
inline const QString startupErrorPage = QStringLiteral("startupErrorPage");
inline const QString startupErrorText = QStringLiteral("startupErrorText");
inline const QString startupErrorMoveAside = QStringLiteral("startupErrorMoveAside");
inline const QString startupErrorRetry = QStringLiteral("startupErrorRetry");
inline const QString startupErrorQuit = QStringLiteral("startupErrorQuit");
inline const QString toast = QStringLiteral("toast");
inline const QString tooltipText = QStringLiteral("tooltip-text");

// Dialogs: the buttons and field of the shared dialog host, the choices of a choice dialog, the
// dialog the inspector's "confirm" opens, the confirmations of deletions.
inline const QString dialogOk = QStringLiteral("dialog-ok");
inline const QString dialogCancel = QStringLiteral("dialog-cancel");
inline const QString dialogField = QStringLiteral("dialog-field");
inline QString choice(const QString &value) { return QStringLiteral("choice-") + value; }
inline const QString probeDialog = QStringLiteral("probeDialog");
inline const QString deleteGroupDialog = QStringLiteral("delete-group-dialog");
inline const QString deleteItemDialog = QStringLiteral("delete-item-dialog");

// The Phrases tab: tiles, groups, search, batch mode, the group manager.
inline QString phrase(const QString &id) { return QStringLiteral("phrase-") + id; }
inline QString check(const QString &phraseId) { return QStringLiteral("check-") + phraseId; }
inline QString expand(const QString &phraseId) { return QStringLiteral("expand-") + phraseId; }
inline QString actionEdit(const QString &phraseId) { return QStringLiteral("action-edit-") + phraseId; }
inline QString group(const QString &id) { return QStringLiteral("group-") + id; }
inline QString manageDelete(const QString &groupId) { return QStringLiteral("manage-delete-") + groupId; }
inline QString thumb(const QString &storedName) { return QStringLiteral("thumb-") + storedName; }
inline QString thumbBroken(const QString &storedName) { return QStringLiteral("thumbBroken-") + storedName; }
inline const QString phrasesTitle = QStringLiteral("phrases-title");
inline const QString newPhrase = QStringLiteral("new-phrase");
inline const QString searchField = QStringLiteral("search-field");
inline const QString groupManage = QStringLiteral("group-manage");
inline const QString batchStart = QStringLiteral("batch-start");
inline const QString batchSelectAll = QStringLiteral("batch-select-all");
inline const QString batchDelete = QStringLiteral("batch-delete");
inline const QString batchDone = QStringLiteral("batch-done");

// The free script catalog: its entries, the industry list and an industry's scripts.
inline const QString freeScripts = QStringLiteral("free-scripts");
inline const QString freeScriptsRow = QStringLiteral("free-scripts-row");
inline const QString freeScriptsPill = QStringLiteral("free-scripts-pill");
inline const QString freeScriptsScreen = QStringLiteral("free-scripts-screen");
inline const QString industrySearch = QStringLiteral("industry-search");
inline const QString catalogRetry = QStringLiteral("catalog-retry");
inline QString catalogIndustry(int position) { return QStringLiteral("industry-%1").arg(position); }
inline const QString industryScripts = QStringLiteral("industry-scripts");
inline const QString scriptSearch = QStringLiteral("script-search");
inline const QString selectResults = QStringLiteral("select-results");
inline const QString selectedCount = QStringLiteral("selected-count");
inline const QString importScripts = QStringLiteral("import-scripts");
inline QString script(int position) { return QStringLiteral("script-%1").arg(position); }
inline QString scriptCheck(int position) { return QStringLiteral("script-check-%1").arg(position); }
inline const QString settingsBack = QStringLiteral("settings-back");

// The phrase editor.
inline const QString phraseEdit = QStringLiteral("phrase-edit");
inline const QString editTitle = QStringLiteral("edit-title");
inline const QString editText = QStringLiteral("edit-text");
inline const QString editGroup = QStringLiteral("edit-group");
inline QString editGroupEntry(const QString &groupId) { return QStringLiteral("edit-group-") + groupId; }
inline const QString editAdd = QStringLiteral("edit-add");
inline const QString editAttachmentCount = QStringLiteral("edit-attachment-count");
inline QString remove(const QString &pictureName) { return QStringLiteral("remove-") + pictureName; }
inline const QString editSave = QStringLiteral("edit-save");
inline const QString editBack = QStringLiteral("edit-back");
inline const QString editDelete = QStringLiteral("edit-delete");

// The library tabs (Images, Cloud Space) and the picture viewer.
inline const QString libraryAdd = QStringLiteral("library-add");
inline const QString librarySearch = QStringLiteral("library-search");
inline const QString libraryCount = QStringLiteral("library-count");
inline const QString libraryDownloading = QStringLiteral("library-downloading");
inline const QString libraryGroupAdd = QStringLiteral("library-group-add");
inline QString libraryGroup(const QString &id) { return QStringLiteral("library-group-") + id; }
inline QString libraryItem(const QString &id) { return QStringLiteral("library-item-") + id; }
inline QString libraryName(const QString &itemId) { return QStringLiteral("library-name-") + itemId; }
inline QString libraryThumb(const QString &itemId) { return QStringLiteral("library-thumb-") + itemId; }
inline QString libraryExpand(const QString &itemId) { return QStringLiteral("library-expand-") + itemId; }
inline QString libraryCloud(const QString &itemId) { return QStringLiteral("library-cloud-") + itemId; }
inline QString libraryCloudOnly(const QString &itemId) { return QStringLiteral("library-cloud-only-") + itemId; }
inline QString libraryDownloadingItem(const QString &itemId) { return QStringLiteral("library-downloading-") + itemId; }
inline const QString imageViewerTitle = QStringLiteral("image-viewer-title");
inline const QString imageViewerPicture = QStringLiteral("image-viewer-picture");

// A file's actions and the share chooser.
inline const QString fileActionCopy = QStringLiteral("file-action-copy");
inline const QString fileActionRename = QStringLiteral("file-action-rename");
inline const QString fileActionMove = QStringLiteral("file-action-move");
inline const QString fileActionDelete = QStringLiteral("file-action-delete");
inline const QString shareChooserPopup = QStringLiteral("share-chooser-popup");
inline const QString shareActionCopy = QStringLiteral("share-action-copy");
inline const QString shareCancel = QStringLiteral("share-cancel");

// The Clipboard tab: the list, its empty state, a record's menu and its entries, the picture chips
// of a record.
inline const QString clipboardList = QStringLiteral("clipboard-list");
inline const QString clipboardEmpty = QStringLiteral("clipboard-empty");
inline QString clipboardMenu(const QString &recordId) { return QStringLiteral("clipboard-menu-") + recordId; }
inline const QString clipboardMenuCopy = QStringLiteral("clipboard-menu-copy");
inline const QString clipboardMenuPaste = QStringLiteral("clipboard-menu-paste");
inline const QString clipboardMenuDelete = QStringLiteral("clipboard-menu-delete");
inline QString clipboardChip(const QString &recordId, int index)
{
    return QStringLiteral("clipboard-chip-%1-%2").arg(recordId).arg(index);
}

// Settings: the "More settings" entry and the global hot key on its page.
inline const QString moreSettingsEntry = QStringLiteral("more-settings-entry");
inline const QString desktopHotkeyTitle = QStringLiteral("desktop-hotkey-title");
inline const QString desktopHotkeyRow = QStringLiteral("desktop-hotkey-row");
inline const QString desktopHotkeyLabel = QStringLiteral("desktop-hotkey-label");
inline const QString desktopHotkeyHint = QStringLiteral("desktop-hotkey-hint");
inline const QString desktopHotkeyRestore = QStringLiteral("desktop-hotkey-restore");

// The host's own file dialog (a window of its own) and its items.
inline const QString filePickerWindow = QStringLiteral("file-picker-window");
inline const QString fileDialogPath = QStringLiteral("file-dialog-path");
inline const QString fileDialogFolder = QStringLiteral("file-dialog-folder");
inline const QString fileDialogHint = QStringLiteral("file-dialog-hint");
inline const QString fileDialogList = QStringLiteral("file-dialog-list");
inline const QString fileDialogAccept = QStringLiteral("file-dialog-accept");
inline const QString fileDialogCancel = QStringLiteral("file-dialog-cancel");
inline const QString fileDialogName = QStringLiteral("file-dialog-name");
inline const QString fileDialogReplaceBar = QStringLiteral("file-dialog-replace-bar");
inline const QString fileDialogReplace = QStringLiteral("file-dialog-replace");
inline const QString fileDialogKeep = QStringLiteral("file-dialog-keep");
inline QString fileRow(const QString &name) { return QStringLiteral("file-row-") + name; }

}  // namespace ui
