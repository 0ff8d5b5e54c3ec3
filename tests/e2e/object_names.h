/*
 * Supplies the strings that tests hand to the app driver to pick a window or an item, as the file
 * dialog steps do with the picker's window and list. Items that exist once are constants; repeated
 * ones are functions that add an index, id or file name to a fixed prefix. The compiler cannot
 * check a string against the QML, so a wrong one shows only when a test runs. Everything is
 * inline, so many sources of one executable can include the header. Several names are prefixes of
 * others, so compare them whole.
 */
#pragma once

#include <QString>

// The objectNames the end-to-end tests find items by, in one place: a renamed item in the QML is
// renamed here once. Names that carry an id or a file name are functions of it.
namespace ui {

// The shell: sign-in gate, navigation, tabs, start-up error page, messages.
// The sign-in screen's guest entry, and the agreement dialog it asks first.
inline const QString continueAsGuest = QStringLiteral("guest-entry");
inline const QString agreementAgree = QStringLiteral("agreement-dialog-agree");
inline const QString agreementCancel = QStringLiteral("agreement-dialog-cancel");
// The sign-in screen, the browser sign-in's waiting dialog, the account card's link rows and the
// way out through "Account & data".
inline const QString accountScreen = QStringLiteral("accountScreen");
// The items of this screen have hyphenated names while the screen itself is "accountScreen". Both
// styles occur throughout, so copy a name from here and don't derive it from a pattern.
inline const QString accountBack = QStringLiteral("account-back");
inline const QString accountLater = QStringLiteral("account-later");
inline const QString accountEmailField = QStringLiteral("account-email-field");
// The text ends in "-field" though the constant's name does not; the same goes for the password
// below.
inline const QString accountCode = QStringLiteral("account-code-field");
inline const QString accountPassword = QStringLiteral("account-password-field");
inline const QString accountSendCode = QStringLiteral("account-send-code");
inline const QString accountForgot = QStringLiteral("account-forgot");
inline const QString accountError = QStringLiteral("account-error");
inline const QString accountSubmit = QStringLiteral("account-submit");
inline const QString accountToLogin = QStringLiteral("account-to-login");
inline const QString registerLink = QStringLiteral("register-link");
inline const QString googleContinue = QStringLiteral("google-continue");
inline const QString appleContinue = QStringLiteral("apple-continue");
inline const QString googleCancel = QStringLiteral("google-cancel");
inline const QString googleWaitingTitle = QStringLiteral("google-waiting-title");
inline const QString googleAccountTile = QStringLiteral("google-account-tile");
inline const QString appleAccountTile = QStringLiteral("apple-account-tile");
inline const QString googlePasswordField = QStringLiteral("google-password-field");
inline const QString googlePasswordOk = QStringLiteral("google-password-ok");
inline const QString accountDataPage = QStringLiteral("account-data-page");
// Feedback: the settings row with its unread dot, the page, a sent message's card and the reply
// box on it, and the Phrases tab's prompt about a new reply.
inline const QString feedbackRow = QStringLiteral("feedback-row");
inline const QString feedbackUnreadDot = QStringLiteral("feedback-unread-dot");
inline const QString feedbackPage = QStringLiteral("feedback-page");
inline const QString feedbackMessage = QStringLiteral("feedback-message");
inline const QString feedbackSubmit = QStringLiteral("feedback-submit");
// The index goes in as a plain decimal number: feedbackItem(0) is "feedback-item-0".
inline QString feedbackItem(int index) { return QStringLiteral("feedback-item-%1").arg(index); }
// feedbackReply(2) is "feedback-reply-2", which differs from the prompt's "feedback-reply" below
// only by its number.
inline QString feedbackReply(int index) { return QStringLiteral("feedback-reply-%1").arg(index); }
inline QString feedbackReplyText(int index) { return QStringLiteral("feedback-reply-text-%1").arg(index); }
// Called a prompt because a variable cannot share the name of the function feedbackReply() in one
// namespace.
inline const QString feedbackReplyPrompt = QStringLiteral("feedback-reply");
inline const QString signOut = QStringLiteral("sign-out");
inline const QString mainShell = QStringLiteral("mainShell");
inline const QString appNavigator = QStringLiteral("appNavigator");
inline const QString desktopNavigation = QStringLiteral("desktopNavigation");
// Navigation entry, label and tab page take the same number: for tab 1 they are "nav-1",
// "navLabel-1" and "tab-1".
inline QString nav(int tab) { return QStringLiteral("nav-%1").arg(tab); }
inline QString navLabel(int tab) { return QStringLiteral("navLabel-%1").arg(tab); }
// Inside the body the parameter hides the function of the same name, so tab is the number there.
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
// The value is joined with + and not put in with arg(), so a percent sign in it stays as it is.
inline QString choice(const QString &value) { return QStringLiteral("choice-") + value; }
inline const QString probeDialog = QStringLiteral("probeDialog");
inline const QString deleteGroupDialog = QStringLiteral("delete-group-dialog");
inline const QString deleteItemDialog = QStringLiteral("delete-item-dialog");

// The Phrases tab: tiles, groups, search, batch mode, the group manager.
inline QString phrase(const QString &id) { return QStringLiteral("phrase-") + id; }
// The check box, the expander and the edit action are found by the id of their phrase: for "p1"
// they are "check-p1", "expand-p1" and "action-edit-p1".
inline QString check(const QString &phraseId) { return QStringLiteral("check-") + phraseId; }
inline QString expand(const QString &phraseId) { return QStringLiteral("expand-") + phraseId; }
inline QString actionEdit(const QString &phraseId) { return QStringLiteral("action-edit-") + phraseId; }
// Shares its prefix with groupManage: an id of "manage" would give "group-manage" as well, so test
// data must not use that id.
inline QString group(const QString &id) { return QStringLiteral("group-") + id; }
// Takes a group's id, unlike the phrase functions above: "g1" gives "manage-delete-g1".
inline QString manageDelete(const QString &groupId) { return QStringLiteral("manage-delete-") + groupId; }
inline QString thumb(const QString &storedName) { return QStringLiteral("thumb-") + storedName; }
// "thumbBroken-a.png" does not start with "thumb-", so a broken thumbnail cannot be taken for a
// good one, even by a search on the prefix.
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
// The row, the pill and the screen each extend "free-scripts", which is a name of its own above.
inline const QString freeScriptsRow = QStringLiteral("free-scripts-row");
inline const QString freeScriptsPill = QStringLiteral("free-scripts-pill");
inline const QString freeScriptsScreen = QStringLiteral("free-scripts-screen");
inline const QString industrySearch = QStringLiteral("industry-search");
inline const QString catalogRetry = QStringLiteral("catalog-retry");
// The text has no "catalog" in it: catalogIndustry(3) is "industry-3". The number keeps it apart
// from "industry-search" and "industry-scripts".
inline QString catalogIndustry(int position) { return QStringLiteral("industry-%1").arg(position); }
inline const QString industryScripts = QStringLiteral("industry-scripts");
inline const QString scriptSearch = QStringLiteral("script-search");
inline const QString selectResults = QStringLiteral("select-results");
inline const QString selectedCount = QStringLiteral("selected-count");
inline const QString importScripts = QStringLiteral("import-scripts");
// Named by position and not by an id, so a test has to know the order of the list it looks at.
inline QString script(int position) { return QStringLiteral("script-%1").arg(position); }
// Takes the same position as script(): the check box of "script-2" is "script-check-2".
inline QString scriptCheck(int position) { return QStringLiteral("script-check-%1").arg(position); }
inline const QString settingsBack = QStringLiteral("settings-back");

// The phrase editor.
inline const QString phraseEdit = QStringLiteral("phrase-edit");
inline const QString editTitle = QStringLiteral("edit-title");
inline const QString editText = QStringLiteral("edit-text");
inline const QString editGroup = QStringLiteral("edit-group");
// editGroupEntry("g1") is "edit-group-g1". Even an empty id gives "edit-group-", which still
// differs from editGroup.
inline QString editGroupEntry(const QString &groupId) { return QStringLiteral("edit-group-") + groupId; }
inline const QString editAdd = QStringLiteral("edit-add");
// The add menu's entry for documents.
inline const QString addFile = QStringLiteral("add-file");
inline const QString editAttachmentCount = QStringLiteral("edit-attachment-count");
// Call it as ui::remove(). Unqualified and with a plain literal, the C library's remove(const char
// *) can be the better match, and that one deletes the file.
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
// An id of "add" would give the same text as libraryGroupAdd, so a test's groups need other ids.
inline QString libraryGroup(const QString &id) { return QStringLiteral("library-group-") + id; }
inline QString libraryItem(const QString &id) { return QStringLiteral("library-item-") + id; }
inline QString libraryName(const QString &itemId) { return QStringLiteral("library-name-") + itemId; }
// Goes by the item's id, while thumb() goes by the stored file name; the two arguments are not
// interchangeable.
inline QString libraryThumb(const QString &itemId) { return QStringLiteral("library-thumb-") + itemId; }
inline QString libraryExpand(const QString &itemId) { return QStringLiteral("library-expand-") + itemId; }
inline QString libraryCloud(const QString &itemId) { return QStringLiteral("library-cloud-") + itemId; }
// "library-cloud-only-7" also starts with the prefix of libraryCloud(), so a search on that prefix
// would find both kinds of mark.
inline QString libraryCloudOnly(const QString &itemId) { return QStringLiteral("library-cloud-only-") + itemId; }
// With an item's id this names one item's mark; libraryDownloading is the same text without an id.
inline QString libraryDownloadingItem(const QString &itemId) { return QStringLiteral("library-downloading-") + itemId; }
inline const QString imageViewerTitle = QStringLiteral("image-viewer-title");
inline const QString imageViewerPicture = QStringLiteral("image-viewer-picture");

// A file's actions and the share chooser.
inline const QString fileActionCopy = QStringLiteral("file-action-copy");
inline const QString fileActionShare = QStringLiteral("file-action-share");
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
// The menu carries its record's id, but the entries below do not. A test has to open the right
// record's menu first, as "clipboard-menu-copy" does not say whose it is.
inline QString clipboardMenu(const QString &recordId) { return QStringLiteral("clipboard-menu-") + recordId; }
inline const QString clipboardMenuCopy = QStringLiteral("clipboard-menu-copy");
inline const QString clipboardMenuPaste = QStringLiteral("clipboard-menu-paste");
inline const QString clipboardMenuDelete = QStringLiteral("clipboard-menu-delete");
inline QString clipboardChip(const QString &recordId, int index)
{
    // Record "r1" with index 0 gives "clipboard-chip-r1-0". The second arg() also scans the id
    // that the first put in, so an id must not contain a place marker such as %2.
    return QStringLiteral("clipboard-chip-%1-%2").arg(recordId).arg(index);
}

// Settings: the tab's rows, the "More settings" page with the global hot key, the icon order, the
// data rows and "Account & data" with clearing this device's data.
inline const QString moreSettingsEntry = QStringLiteral("more-settings-entry");
inline const QString moreSettingsPage = QStringLiteral("more-settings-page");
// A different item from accountEmailField, whose text is this one with "-field" added.
inline const QString accountEmail = QStringLiteral("account-email");
inline const QString accountEmailSubtitle = QStringLiteral("account-email-subtitle");
inline const QString signInRow = QStringLiteral("sign-in-row");
inline const QString syncNow = QStringLiteral("sync-now");
inline const QString languageRow = QStringLiteral("language-row");
inline const QString languageCurrent = QStringLiteral("language-current");
// The language code is added as given: "de" becomes "language-option-de".
inline QString languageOption(const QString &code) { return QStringLiteral("language-option-") + code; }
// The caption goes in unchanged, capitals and spaces included: "My data" gives "settings-group-My
// data". The argument must match the caption in the item's name letter for letter.
inline QString settingsGroup(const QString &caption) { return QStringLiteral("settings-group-") + caption; }
inline const QString iconOrderRow = QStringLiteral("icon-order-row");
// Handle and row take the same position: for 2 they are "icon-order-handle-2" and
// "icon-order-row-2".
inline QString iconOrderHandle(int position) { return QStringLiteral("icon-order-handle-%1").arg(position); }
// The At sets it apart from the constant iconOrderRow, the settings entry, whose name a function
// here could not reuse.
inline QString iconOrderRowAt(int position) { return QStringLiteral("icon-order-row-%1").arg(position); }
inline const QString importRow = QStringLiteral("import-row");
inline const QString exportRow = QStringLiteral("export-row");
inline const QString accountDataEntry = QStringLiteral("account-data-entry");
inline const QString clearLocalData = QStringLiteral("clear-local-data");
// This and the confirmation below both extend "clear-local-data", so a lookup by prefix could land
// on the wrong one of the three.
inline const QString clearLocalDataNoBackup = QStringLiteral("clear-local-data-no-backup");
inline const QString clearLocalDataConfirm = QStringLiteral("clear-local-data-confirm");
inline const QString usageGuideRow = QStringLiteral("usage-guide-row");
inline QString usagePlatform(const QString &id) { return QStringLiteral("usage-platform-") + id; }
// Has the form of a path with a leading slash, unlike the other strings here.
inline const QString guideZoomRoute = QStringLiteral("/usage-guide/card");
inline const QString desktopHotkeyTitle = QStringLiteral("desktop-hotkey-title");
inline const QString aboutRow = QStringLiteral("about-row");
inline const QString appVersionTitle = QStringLiteral("app-version-title");
inline const QString focusRing = QStringLiteral("focusRing");
// A settings row's title, by the row's name.
inline QString rowTitle(const QString &row) { return row + QStringLiteral("-title"); }
// rowTitle() of this row is "desktop-hotkey-row-title", which is not the "desktop-hotkey-title" of
// desktopHotkeyTitle.
inline const QString desktopHotkeyRow = QStringLiteral("desktop-hotkey-row");
inline const QString desktopHotkeyLabel = QStringLiteral("desktop-hotkey-label");
inline const QString desktopHotkeyHint = QStringLiteral("desktop-hotkey-hint");
inline const QString desktopHotkeyRestore = QStringLiteral("desktop-hotkey-restore");

// The host's own file dialog (a window of its own) and its items.
inline const QString filePickerWindow = QStringLiteral("file-picker-window");
// The dialog's items live in the picker's window, so the driver has to be pointed there first.
// fileDialogShown() does that and fileDialogClosed() points it back.
inline const QString fileDialogPath = QStringLiteral("file-dialog-path");
inline const QString fileDialogFolder = QStringLiteral("file-dialog-folder");
inline const QString fileDialogHint = QStringLiteral("file-dialog-hint");
// fileDialogShown() waits until this item has the active focus, so keys sent after it returns true
// reach the list.
inline const QString fileDialogList = QStringLiteral("file-dialog-list");
inline const QString fileDialogAccept = QStringLiteral("file-dialog-accept");
inline const QString fileDialogFilter = QStringLiteral("file-dialog-filter");
inline const QString fileDialogCancel = QStringLiteral("file-dialog-cancel");
inline const QString fileDialogName = QStringLiteral("file-dialog-name");
// The bar and its two answers are separate names; "file-dialog-replace" is the button, not the
// bar.
inline const QString fileDialogReplaceBar = QStringLiteral("file-dialog-replace-bar");
inline const QString fileDialogReplace = QStringLiteral("file-dialog-replace");
inline const QString fileDialogKeep = QStringLiteral("file-dialog-keep");
// Goes by the file's name with its extension, as in "file-row-photo.jpg", so a test need not know
// where the list sorts the file.
inline QString fileRow(const QString &name) { return QStringLiteral("file-row-") + name; }

}  // namespace ui
