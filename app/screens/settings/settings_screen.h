#pragma once

#include "screens/backup/backup_actions.h"
#include "screens/settings/account_data.h"
#include "sync/sync_service.h"
#include "widgets/app_version_tile.h"
#include "widgets/desktop_hotkey_setting.h"
#include "widgets/role_list_model.h"
#include "widgets/user_flow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

class AppLifecycle;
class AppUpdateService;
class Dialogs;
class LibraryStore;
class LocalClipboard;
class MoreAppsAvailability;
class Navigator;
class PhraseStore;
class ShareSheet;
class Toasts;
class UrlLauncher;
enum class AppLang;

// What the account work adds to the Settings pages. Each entry is optional; without it the page
// shows what this build offers.
struct SettingsAccountHooks {
    // Opens the sign-in page as a pushed page with a back arrow. None: this build cannot sign in
    // yet, and the row says so.
    std::function<QCoro::Task<>(Navigator *navigator)> openSignIn;
    // A view shown in the account card below "Sync now" while signed in (the sign-in methods'
    // tiles); it receives the sync engine as `syncService` and what makeAccountTiles made as
    // `tileState`. Empty: none.
    QUrl accountTilesView;
    // The state of that view, made once with the tab's state as its parent.
    std::function<QObject *(QObject *parent)> makeAccountTiles;
    // Opens the feedback screen. None: the feedback row is not offered, and the troubleshooting
    // pages' contact card says that feedback is not configured.
    std::function<QCoro::Task<>(Navigator *navigator)> openFeedback;
    // Proves the account again through the browser before it is deleted (see DeleteAccountState).
    DeleteAccountState::BrowserProof browserProof;
};

// The Settings tab, the fifth tab of the main shell: the account card with the sync status, the
// help pages, the free script catalog, the language, the "More settings" page with the shortcut,
// the icon order, the data actions, troubleshooting, downloads, "Account & data" and About, and
// the "Handy Apps" row while the maker's page of further apps answers. SettingsTab.qml,
// MoreSettingsPage.qml and AccountDataPage.qml show it.
//
// The "Handy Apps" availability is checked when the tab becomes the shown one, when the user comes
// back to the program while it is shown, and when the language changes while it is shown. Only the
// answer of the newest check is applied.
class SettingsScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActiveTab READ isActiveTab WRITE setActiveTab NOTIFY isActiveTabChanged)
    // The account card.
    Q_PROPERTY(bool hasAccount READ hasAccount CONSTANT)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY accountChanged)
    Q_PROPERTY(QString accountSubtitle READ accountSubtitle NOTIFY accountChanged)
    Q_PROPERTY(bool accountSubtitleIsError READ accountSubtitleIsError NOTIFY accountChanged)
    Q_PROPERTY(QString signedOutSubtitle READ signedOutSubtitle NOTIFY accountChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY accountChanged)
    Q_PROPERTY(QUrl accountTilesView READ accountTilesView CONSTANT)
    Q_PROPERTY(QObject *accountTiles READ accountTiles CONSTANT)
    Q_PROPERTY(SyncService *syncService READ syncService CONSTANT)
    // Help and content.
    Q_PROPERTY(bool feedbackOffered READ feedbackOffered CONSTANT)
    Q_PROPERTY(bool feedbackUnread READ feedbackUnread NOTIFY accountChanged)
    Q_PROPERTY(bool freeScriptsOffered READ freeScriptsOffered CONSTANT)
    // Titles with texts of their own per language, and the current language's name.
    Q_PROPERTY(QString sendGuideTitle READ sendGuideTitle NOTIFY languageChanged)
    Q_PROPERTY(QString contentTitle READ contentTitle NOTIFY languageChanged)
    Q_PROPERTY(QString moreSettingsTitle READ moreSettingsTitle NOTIFY languageChanged)
    Q_PROPERTY(QString moreAppsTitle READ moreAppsTitle NOTIFY languageChanged)
    Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY languageChanged)
    Q_PROPERTY(bool moreAppsReady READ moreAppsReady NOTIFY moreAppsReadyChanged)
    // The "More settings" page.
    Q_PROPERTY(DesktopHotkeySettingState *hotkeySetting READ hotkeySetting CONSTANT)
    Q_PROPERTY(BackupActions *backup READ backup CONSTANT)
    Q_PROPERTY(QString backupStatus READ backupStatus NOTIFY backupStatusChanged)
    // The About row: the newer version and its dot, as the About page's version row shows them.
    Q_PROPERTY(AppVersionTileState *versionTile READ versionTile CONSTANT)
    // The "Account & data" page.
    Q_PROPERTY(AccountDataState *accountData READ accountData CONSTANT)
public:
    struct Deps {
        PhraseStore *phraseStore = nullptr;
        // The image library store, then the document library store.
        QList<LibraryStore *> libraryStores;
        // None: no account group, no feedback row and no account actions.
        SyncService *syncService = nullptr;
        // After a local wipe that ended complete or partial.
        std::function<void()> onWiped;
        Navigator *navigator = nullptr;
        Dialogs *dialogs = nullptr;
        Toasts *toasts = nullptr;
        AppLifecycle *lifecycle = nullptr;
        UrlLauncher *urlLauncher = nullptr;  // opens the "Handy Apps" page and the About page's links
        MoreAppsAvailability *moreApps = nullptr;
        std::function<QUrl()> moreAppsUri;  // default: MoreAppsAvailability::moreAppsUri
        AppUpdateService *updates = nullptr;
        DesktopHotkeySettingState *hotkeySetting = nullptr;
        BackupActions::Deps backup;        // the data rows (store, file dialogs, messages)
        LocalClipboard *clipboard = nullptr;  // holds the icon order of the bottom bar
        LocalDataWiper *wiper = nullptr;      // clears this device's data
        ShareSheet *shareSheet = nullptr;     // the downloads page's "Share address"
        std::function<void(const QString &)> writeClipboard;  // the downloads page's "Copy address"
        // Makes a language the interface language (and stores it). Default: Lang::set.
        std::function<QCoro::Task<>(AppLang)> setLanguage;
        SettingsAccountHooks account;
        // Opens the free script catalog. None: the "Free Scripts" row is not offered.
        std::function<void()> openFreeScripts;
    };

    explicit SettingsScreenState(Deps deps, QObject *parent = nullptr);
    ~SettingsScreenState() override;

    bool isActiveTab() const { return m_active; }
    // The shell tells whether this tab is shown; becoming shown checks "Handy Apps".
    void setActiveTab(bool active);

    bool hasAccount() const { return m_sync != nullptr; }
    bool signedIn() const;
    QString accountEmail() const;
    QString accountSubtitle() const;
    bool accountSubtitleIsError() const;
    QString signedOutSubtitle() const;
    bool syncing() const;
    QUrl accountTilesView() const { return m_deps.account.accountTilesView; }
    QObject *accountTiles() const { return m_accountTiles; }
    SyncService *syncService() const { return m_sync; }
    bool feedbackOffered() const { return m_sync && m_deps.account.openFeedback; }
    bool feedbackUnread() const;
    bool freeScriptsOffered() const { return bool(m_deps.openFreeScripts); }
    QString sendGuideTitle() const;
    QString contentTitle() const;
    QString moreSettingsTitle() const;
    QString moreAppsTitle() const;
    QString languageLabel() const;
    bool moreAppsReady() const { return m_moreAppsReady; }
    DesktopHotkeySettingState *hotkeySetting() const { return m_deps.hotkeySetting; }
    BackupActions *backup() const { return m_backup; }
    QString backupStatus() const { return m_backupStatus; }
    AppVersionTileState *versionTile() const { return m_versionTile; }
    AccountDataState *accountData() const { return m_accountData; }

    // The local date and time of a moment as "MM-dd HH:mm".
    static QString clockText(const QDateTime &time);
    // The languages of the language sheet, in menu order, with the current one ticked.
    RoleListModel<AppLang> *languages() const { return m_languages; }

    // ---- taps of the main page ----
    Q_INVOKABLE void openSignIn();
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void openUsageGuide();
    Q_INVOKABLE void openSendGuide();
    Q_INVOKABLE void openFeedback();
    Q_INVOKABLE void openFreeScripts();
    Q_INVOKABLE void pickLanguage();
    Q_INVOKABLE void openMoreSettings();
    Q_INVOKABLE void openMoreApps();
    // ---- taps of the "More settings" page ----
    Q_INVOKABLE void openIconOrder();
    Q_INVOKABLE void showImportHelp();
    Q_INVOKABLE void openTroubleshooting();
    Q_INVOKABLE void openDownloads();
    Q_INVOKABLE void openAccountData();
    Q_INVOKABLE void openAbout();

    // ---- the flows, awaitable ----
    QCoro::Task<> checkMoreApps();
    QCoro::Task<> pickLanguageFlow();
    QCoro::Task<> openMoreAppsFlow();
    QCoro::Task<> showImportHelpFlow();

Q_SIGNALS:
    void isActiveTabChanged();
    void accountChanged();
    void languageChanged();
    void moreAppsReadyChanged();
    void backupStatusChanged();

private:
    void launch(QCoro::Task<> task, const QString &label);
    QCoro::Task<> flow(QString label, BusyFlag *busy, std::function<QCoro::Task<>(FlowScope &)> body);
    void setMoreAppsReady(bool ready);
    void updateBackupStatus();
    void showPage(const QString &route, const QString &file, const QString &property, QObject *state);
    void pushSettingsPage(const QString &route, const QString &file);

    Deps m_deps;
    QPointer<SyncService> m_sync;
    BackupActions *m_backup;
    AccountDataState *m_accountData;
    AppVersionTileState *m_versionTile;
    QObject *m_accountTiles = nullptr;
    RoleListModel<AppLang> *m_languages;
    bool m_active = false;
    bool m_moreAppsReady = false;
    QUrl m_moreAppsAddress;
    int m_moreAppsCheck = 0;
    QString m_backupStatus;
    BusyFlag m_picking;
};
