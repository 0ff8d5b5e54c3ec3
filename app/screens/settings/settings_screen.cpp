/*
 * Joins the Settings tab's rows to the services in m_deps. The constructor fills in defaults,
 * creates the child states that live as long as the tab, and relays the signals of the sync
 * service, the language and the data actions as signals of its own. A tap starts a detached
 * coroutine, which either pushes a page or runs a dialog or link through flow(). Most page states
 * are made anew for one visit and handed to showSettingsPage(), which deletes them afterwards;
 * "More settings" and "Account & data" show this object itself. Coroutines that outlive a wait
 * work on copied values or test a QPointer first.
 */
#include "screens/settings/settings_screen.h"

#include "foundation/app_lifecycle.h"
#include "foundation/detached.h"
#include "l10n/lang.h"
#include "l10n/send_guide_strings.h"
#include "l10n/settings_strings.h"
#include "screens/settings/about_screen.h"
#include "screens/settings/help_guides.h"
#include "screens/settings/keyboard_tab_order_screen.h"
#include "screens/settings/platform_download_screen.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/troubleshooting_screen.h"
#include "services/more_apps_availability.h"
#include "sync/sync_service.h"
#include "widgets/dialogs.h"
#include "widgets/error_text.h"
#include "widgets/navigator.h"
#include "widgets/open_link.h"
#include "widgets/toasts.h"

namespace {

constexpr int kMessageMs = 3000;

// The progress of a data action in words: what runs and, once it can be told, how far it got.
QString backupProgressText(BackupActions::Activity activity, qreal progress)
{
    // A negative progress means that the extent is not known yet; 0 is known and shows as 0%.
    const bool known = progress >= 0;
    // Rounded, then held within 0 to 100: 0.456 gives 46, and 1.2 gives 120, which is cut to 100.
    const int percent = known ? qBound(0, qRound(progress * 100), 100) : 0;
    switch (activity) {
    case BackupActions::Activity::exporting:
        return known ? ::tr(QStringLiteral("正在导出… %1%").arg(percent), QStringLiteral("Exporting… %1%").arg(percent))
                     : ::tr(QStringLiteral("正在导出…"), QStringLiteral("Exporting…"));
    case BackupActions::Activity::importing:
        return known ? ::tr(QStringLiteral("正在导入… %1%").arg(percent), QStringLiteral("Importing… %1%").arg(percent))
                     : ::tr(QStringLiteral("正在导入…"), QStringLiteral("Importing…"));
    // Saving the template shows no percentage, even when the progress is known.
    case BackupActions::Activity::savingTemplate:
        return ::tr(QStringLiteral("正在保存模板…"), QStringLiteral("Saving the template…"));
    case BackupActions::Activity::idle:
        break;
    }
    return {};
}

}  // namespace

// m_sync is read from m_deps after the move, which works because m_deps is declared first in the
// class and so is initialised first. Keep that order.
SettingsScreenState::SettingsScreenState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_sync(m_deps.syncService), m_picking([] {})
{
    // checkMoreApps() and the language flow call these two functions without testing them, and
    // calling an empty std::function throws. The defaults therefore have to be in place before
    // either can run.
    if (!m_deps.moreAppsUri)
        m_deps.moreAppsUri = [] { return MoreAppsAvailability::moreAppsUri(); };
    if (!m_deps.setLanguage)
        m_deps.setLanguage = [](AppLang lang) { return Lang::set(lang); };
    // Works on a copy and fills only what the caller left out, so a store or toasts given for the
    // data actions wins over the tab's own.
    BackupActions::Deps backup = m_deps.backup;
    if (!backup.store)
        backup.store = m_deps.phraseStore;
    if (!backup.toasts)
        backup.toasts = m_deps.toasts;
    m_backup = new BackupActions(std::move(backup), this);
    // Both signals lead to one slot that builds the text from activity and progress together; it
    // drops a repeat that changes nothing visible.
    connect(m_backup, &BackupActions::activityChanged, this, &SettingsScreenState::updateBackupStatus);
    connect(m_backup, &BackupActions::progressChanged, this, &SettingsScreenState::updateBackupStatus);

    AccountDataState::Deps account;
    account.syncService = m_deps.syncService;
    account.wiper = m_deps.wiper;
    account.navigator = m_deps.navigator;
    account.dialogs = m_deps.dialogs;
    account.toasts = m_deps.toasts;
    account.onWiped = m_deps.onWiped;
    account.browserProof = m_deps.account.browserProof;
    m_accountData = new AccountDataState(std::move(account), this);
    m_versionTile = new AppVersionTileState(m_deps.updates, this);
    // The accountTiles property is CONSTANT, so the object has to be made here, before a view can
    // read it. Without the hook it stays null.
    if (m_deps.account.makeAccountTiles)
        m_accountTiles = m_deps.account.makeAccountTiles(this);

    // The "current" role compares with Lang::current() when it is asked for, not when the rows are
    // set. The rows themselves are set once, below.
    m_languages = new RoleListModel<AppLang>(
        {{"code", [](const AppLang &l) { return QVariant(appLangInfo(l).code); }},
         {"label", [](const AppLang &l) { return QVariant(appLangInfo(l).label); }},
         {"current", [](const AppLang &l) { return QVariant(l == Lang::current()); }}},
        [](const AppLang &l) { return appLangInfo(l).code; }, this);
    m_languages->setRows(Lang::menuLanguages());

    // All the account card's changing properties, and the unread mark of the feedback row, share
    // accountChanged as their notifier. A change in any of these four signals makes the views read
    // them again.
    if (m_sync) {
        connect(m_sync, &SyncService::changed, this, &SettingsScreenState::accountChanged);
        connect(m_sync, &SyncService::statusChanged, this, &SettingsScreenState::accountChanged);
        connect(m_sync, &SyncService::lastSyncChanged, this, &SettingsScreenState::accountChanged);
        connect(m_sync, &SyncService::messageChanged, this, &SettingsScreenState::accountChanged);
        launchDetached(m_sync->refreshDroppedBackup(), QStringLiteral("dropped-items backup"));
    }
    // m_active is tested when the signal arrives, not when it is connected, so coming back to the
    // program with another tab shown starts no check. Passing `this` as context ends the
    // connection with this object.
    if (m_deps.lifecycle)
        connect(m_deps.lifecycle, &AppLifecycle::resumed, this, [this] {
            if (m_active)
                launch(checkMoreApps(), QStringLiteral("Handy Apps check"));
        });
    // The titles have to be read again even while the tab is hidden, so languageChanged is sent in
    // either case; only the check depends on the tab being shown.
    connect(&Lang::instance(), &Lang::currentChanged, this, [this] {
        emit languageChanged();
        if (m_active)
            launch(checkMoreApps(), QStringLiteral("Handy Apps check"));
    });
}

SettingsScreenState::~SettingsScreenState() = default;

void SettingsScreenState::launch(QCoro::Task<> task, const QString &label) { launchDetached(std::move(task), label); }

// Common frame of the flows below: it gives runUserFlow() the label, the toasts and the wish to
// show failures. busy may be null; only the language choice passes a flag, m_picking. The body
// should capture copies rather than `this`, as the present ones do, because it goes on after
// waits.
QCoro::Task<> SettingsScreenState::flow(QString label, BusyFlag *busy,
                                        std::function<QCoro::Task<>(FlowScope &)> body)
{
    UserFlow f{.label = std::move(label), .toasts = m_deps.toasts, .report = FailureReport::show, .failureText = {}};
    QCoro::Task<> running = runUserFlow(this, busy, std::move(f), std::move(body));
    co_await std::move(running);
}

void SettingsScreenState::setActiveTab(bool active)
{
    if (active == m_active)
        return;
    // Set before the signal, so that whoever reads isActiveTab in response gets the new value.
    m_active = active;
    emit isActiveTabChanged();
    // Only the moment the tab is selected counts; selecting it again while shown does not.
    if (active)
        launch(checkMoreApps(), QStringLiteral("Handy Apps check"));
}

// ---- the account card ----

bool SettingsScreenState::signedIn() const { return m_sync && m_sync->signedIn(); }

// m_sync is a QPointer and turns null if the service is deleted first, so the getters test it on
// each call instead of relying on the constructor.
QString SettingsScreenState::accountEmail() const { return m_sync ? m_sync->emailText() : QString(); }

bool SettingsScreenState::accountSubtitleIsError() const { return m_sync && m_sync->status() == SyncStatus::error; }

bool SettingsScreenState::syncing() const { return m_sync && m_sync->status() == SyncStatus::syncing; }

// Converts to local time first and leaves out the year: 07:04 UTC on 5 March reads "03-05 15:04"
// in a zone eight hours ahead.
QString SettingsScreenState::clockText(const QDateTime &time) { return time.toLocalTime().toString(QStringLiteral("MM-dd HH:mm")); }

// The order decides which text wins: an error hides the time of the last sync, and so does a
// running sync. Only when neither applies is the time shown, or the note that there has been none.
QString SettingsScreenState::accountSubtitle() const
{
    if (!m_sync)
        return {};
    if (m_sync->status() == SyncStatus::error)
        return syncMessage(*m_sync);
    if (m_sync->status() == SyncStatus::syncing)
        return ::tr(QStringLiteral("正在同步…"), QStringLiteral("Syncing…"));
    // This test must stay ahead of the dereference below.
    if (!m_sync->lastSync())
        return ::tr(QStringLiteral("还没同步过"), QStringLiteral("Not synced yet"));
    const QString t = clockText(*m_sync->lastSync());
    return ::tr(QStringLiteral("上次同步：%1").arg(t), QStringLiteral("Last synced: %1").arg(t));
}

QString SettingsScreenState::signedOutSubtitle() const { return m_sync ? syncMessage(*m_sync) : QString(); }

// The account info can be absent even with a service, so it is tested before its count is read;
// absent info means no mark.
bool SettingsScreenState::feedbackUnread() const
{
    return m_sync && m_sync->info() && m_sync->info()->feedbackUnread() > 0;
}

void SettingsScreenState::openSignIn()
{
    if (!m_sync)
        return;
    if (m_deps.account.openSignIn) {
        launch(m_deps.account.openSignIn(m_deps.navigator), QStringLiteral("sign-in page"));
        return;
    }
    // This build has no sign-in page yet: say so rather than open nothing.
    if (m_deps.toasts)
        m_deps.toasts->show(::tr(QStringLiteral("这个版本还不能登录账号"),
                                 QStringLiteral("Signing in is not available in this version yet")),
                            kMessageMs);
}

// A tap while signed out or during a running sync is ignored, so this row does not start a second
// sync on top of the first.
void SettingsScreenState::syncNow()
{
    if (!m_sync || !m_sync->signedIn() || syncing())
        return;
    launch(m_sync->syncNow(), QStringLiteral("sync now"));
}

// ---- titles ----

QString SettingsScreenState::sendGuideTitle() const { return ::sendGuideTitle(); }
QString SettingsScreenState::contentTitle() const { return settingsContentTitle(); }
// The leading :: reaches the free function of the same name; without it the method would call
// itself without end.
QString SettingsScreenState::moreSettingsTitle() const { return ::moreSettingsTitle(); }
QString SettingsScreenState::moreAppsTitle() const { return ::moreAppsTitle(); }
QString SettingsScreenState::languageLabel() const { return appLangInfo(Lang::current()).label; }

// ---- pages ----

void SettingsScreenState::showPage(const QString &route, const QString &file, const QString &property, QObject *state)
{
    // `property` is the name under which the view receives the state. The same pointer goes to
    // showSettingsPage(), which deletes it when the page is gone, so callers must pass a new
    // object each time and never one the tab keeps.
    const QVariantMap properties{{property, QVariant::fromValue(state)}};
    launch(showSettingsPage(m_deps.navigator, route, file, properties, state), route);
}

// Passes this object to the view as `settings` but hands over no state to delete. Giving it as the
// state argument would delete the whole tab when the page closes.
void SettingsScreenState::pushSettingsPage(const QString &route, const QString &file)
{
    const QVariantMap properties{{QStringLiteral("settings"), QVariant::fromValue<QObject *>(this)}};
    launch(showSettingsPage(m_deps.navigator, route, file, properties), route);
}

// The guide state is made for this one visit. Its parent is the tab, which deletes it if the tab
// goes before the page does.
void SettingsScreenState::openUsageGuide()
{
    showPage(QStringLiteral("/usage-guide"), QStringLiteral("UsageGuideScreen.qml"), QStringLiteral("guide"),
             new HelpGuidesState(m_deps.navigator, this));
}

void SettingsScreenState::openSendGuide()
{
    showPage(QStringLiteral("/send-guide"), QStringLiteral("SendGuideScreen.qml"), QStringLiteral("guide"),
             new HelpGuidesState(m_deps.navigator, this));
}

// feedbackOffered() also proves that the hook is set, so it can be called without a further test.
void SettingsScreenState::openFeedback()
{
    if (feedbackOffered())
        launch(m_deps.account.openFeedback(m_deps.navigator), QStringLiteral("feedback page"));
}

void SettingsScreenState::openFreeScripts()
{
    if (m_deps.openFreeScripts)
        m_deps.openFreeScripts();
}

void SettingsScreenState::openMoreSettings()
{
    pushSettingsPage(QStringLiteral("/more-settings"), QStringLiteral("MoreSettingsPage.qml"));
}

void SettingsScreenState::openAccountData()
{
    pushSettingsPage(QStringLiteral("/account-data"), QStringLiteral("AccountDataPage.qml"));
}

void SettingsScreenState::openIconOrder()
{
    showPage(QStringLiteral("/keyboard-tab-order"), QStringLiteral("KeyboardTabOrderScreen.qml"),
             QStringLiteral("screen"), new KeyboardTabOrderScreenState(m_deps.clipboard, this));
}

void SettingsScreenState::openTroubleshooting()
{
    TroubleshootingScreenState::Deps deps;
    deps.navigator = m_deps.navigator;
    deps.toasts = m_deps.toasts;
    // The hook is passed on only under the same condition as the feedback row, so with no sync
    // service the pages get none even if the hook exists.
    if (feedbackOffered())
        deps.openFeedback = m_deps.account.openFeedback;
    showPage(QStringLiteral("/troubleshooting"), QStringLiteral("TroubleshootingScreen.qml"), QStringLiteral("screen"),
             new TroubleshootingScreenState(std::move(deps), QString(), this));
}

// The share sheet and the clipboard writer may be missing; the page's state answers such a tap
// with its failure message.
void SettingsScreenState::openDownloads()
{
    PlatformDownloadScreenState::Deps deps;
    deps.launcher = m_deps.urlLauncher;
    deps.shareSheet = m_deps.shareSheet;
    deps.writeClipboard = m_deps.writeClipboard;
    deps.toasts = m_deps.toasts;
    showPage(QStringLiteral("/platform-downloads"), QStringLiteral("PlatformDownloadScreen.qml"),
             QStringLiteral("screen"), new PlatformDownloadScreenState(std::move(deps), this));
}

void SettingsScreenState::openAbout()
{
    showPage(QStringLiteral("/about"), QStringLiteral("AboutScreen.qml"), QStringLiteral("screen"),
             new AboutScreenState(m_deps.updates, m_deps.urlLauncher, m_deps.toasts, this));
}

// ---- language ----

void SettingsScreenState::pickLanguage() { launch(pickLanguageFlow(), QStringLiteral("choosing the language")); }

QCoro::Task<> SettingsScreenState::pickLanguageFlow()
{
    if (!m_deps.dialogs)
        co_return;
    // The flow's body waits for the user, and the tab may be gone by then. It captures these
    // copies instead of `this`, so it reads no member of the tab after the wait.
    Dialogs *dialogs = m_deps.dialogs;
    std::function<QCoro::Task<>(AppLang)> setLanguage = m_deps.setLanguage;
    RoleListModel<AppLang> *languages = m_languages;
    QCoro::Task<> running = flow(QStringLiteral("choosing the language"), &m_picking,
                  [dialogs, setLanguage, languages](FlowScope &scope) -> QCoro::Task<> {
                      SheetSpec sheet;
                      sheet.view = settingsPageUrl(QStringLiteral("LanguageSheet.qml"));
                      sheet.model = languages;
                      sheet.bottomSheet = true;
                      sheet.heightRatio = 0.75;
                      sheet.key = QStringLiteral("language-sheet-popup");
                      QCoro::Task<QVariant> asking = dialogs->openSheet(sheet);
                      const QVariant chosen = co_await scope.step(std::move(asking));
                      const std::optional<QString> code = answerText(chosen);
                      // An answer without text leaves the language as it is, and so does a code
                      // that matches no language below.
                      if (!code)
                          co_return;
                      const std::optional<AppLang> lang = appLangFromCode(*code);
                      if (!lang)
                          co_return;
                      // The sheet has closed; the whole window is then rebuilt in the new language.
                      QCoro::Task<> setting = setLanguage(*lang);
                      co_await std::move(setting);
                  });
    co_await std::move(running);
}

// ---- "Handy Apps" ----

void SettingsScreenState::setMoreAppsReady(bool ready)
{
    // The signal is sent only on a real change; a check that hides an already hidden row stays
    // quiet.
    if (ready == m_moreAppsReady)
        return;
    m_moreAppsReady = ready;
    emit moreAppsReadyChanged();
}

QCoro::Task<> SettingsScreenState::checkMoreApps()
{
    const QUrl address = m_deps.moreAppsUri();
    // Numbers the checks so that a late answer can be recognised. If check 1 is still waiting when
    // a language change starts check 2, the counter reads 2 when 1 answers, and that answer is
    // dropped.
    const int generation = ++m_moreAppsCheck;
    // The address is stored and the row hidden before the wait, so the row cannot show an earlier
    // answer beside a new address. Without an availability service it stays hidden.
    m_moreAppsAddress = address;
    setMoreAppsReady(false);
    QPointer<MoreAppsAvailability> availability = m_deps.moreApps;
    if (!availability)
        co_return;
    // After the wait this is tested before m_moreAppsCheck, which is a member and must not be read
    // once the object is gone.
    QPointer<SettingsScreenState> self(this);
    QCoro::Task<bool> asking = availability->ready(address);
    const bool ready = co_await std::move(asking);
    // Only the newest check counts, and nothing once the tab is gone.
    if (!self || m_moreAppsCheck != generation)
        co_return;
    setMoreAppsReady(ready);
}

void SettingsScreenState::openMoreApps() { launch(openMoreAppsFlow(), QStringLiteral("opening Handy Apps")); }

QCoro::Task<> SettingsScreenState::openMoreAppsFlow()
{
    // Copied at the tap, so a check that begins during the opening cannot change which address is
    // opened.
    const QUrl address = m_moreAppsAddress;
    UrlLauncher *launcher = m_deps.urlLauncher;
    Toasts *toasts = m_deps.toasts;
    QCoro::Task<> running = flow(QStringLiteral("opening Handy Apps"), nullptr,
                  [address, launcher, toasts](FlowScope &scope) -> QCoro::Task<> {
                      QCoro::Task<bool> opening = openSecureLink(launcher, address);
                      const bool opened = co_await std::move(opening);
                      // The opening is awaited directly rather than through scope.step(), so the
                      // scope is checked here, ahead of the message.
                      scope.checkOpen();
                      if (!opened && toasts)
                          toasts->show(::tr(QStringLiteral("无法打开链接，请稍后重试"),
                                            QStringLiteral("Cannot open link. Please try again.")),
                                       kMessageMs);
                  });
    co_await std::move(running);
}

// ---- the data rows ----

void SettingsScreenState::updateBackupStatus()
{
    // Compares the finished text, not the numbers: progress 0.451 and 0.454 both read 45%, so the
    // second sends no signal. When the actions are idle the text is empty.
    const QString text = backupProgressText(m_backup->activity(), m_backup->progress());
    if (text == m_backupStatus)
        return;
    m_backupStatus = text;
    emit backupStatusChanged();
}

void SettingsScreenState::showImportHelp() { launch(showImportHelpFlow(), QStringLiteral("import help")); }

QCoro::Task<> SettingsScreenState::showImportHelpFlow()
{
    if (!m_deps.dialogs)
        co_return;
    Dialogs *dialogs = m_deps.dialogs;
    QCoro::Task<> running = flow(QStringLiteral("import help"), nullptr, [dialogs](FlowScope &scope) -> QCoro::Task<> {
        ConfirmSpec spec;
        spec.title = ::tr(QStringLiteral("导入"), QStringLiteral("Import"));
        spec.text = ::tr(QStringLiteral("点下面的“下载导入模板”，按模板里的要求填写，再导入即可。\n\n建议用电脑填写，更方便操作。"),
                         QStringLiteral("Tap \"Download import template\" below, fill it in as the template says, "
                                        "then import it.\n\nWe suggest filling it in on a computer, it is easier."));
        spec.okLabel = ::tr(QStringLiteral("知道了"), QStringLiteral("OK"));
        // The dialog only informs: it offers no cancelling, and its answer is not used.
        spec.cancellable = false;
        spec.key = QStringLiteral("import-help-dialog");
        QCoro::Task<bool> showing = dialogs->confirm(spec);
        co_await scope.step(std::move(showing));
    });
    co_await std::move(running);
}
