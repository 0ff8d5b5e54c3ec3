/*
 * Builds the shell and the tab states as children of one QObject and wires them together with
 * callbacks and signals. The constructor first fills gaps in the tabs' dependencies: the library
 * tabs learn to ask the shell about the cloud, and Settings gets the shared stores, dialogs and a
 * way back to the shell. It then connects the signals and starts the prompts last, because they
 * read members set before. The callbacks given to the library tabs and the prompts hold the shell,
 * navigator and sync engine through QPointer, so a call after one is deleted gets a default
 * answer.
 */
#include "screens/app_frame.h"

#include "data/library_store.h"
#include "data/phrase_store.h"
#include "foundation/detached.h"
#include "screens/catalog/free_scripts_screen.h"
#include "screens/phrase_edit/phrase_edit_screen.h"
#include "screens/phrases/phrases_tab_prompts.h"
#include "sync/sync_service.h"
#include "widgets/navigator.h"

#include <QFile>

namespace {
// A free coroutine, not a coroutine lambda: a by-value parameter is kept in the coroutine frame,
// while a lambda's captures vanish with the lambda. With the shell already gone the task completes
// without doing anything.
QCoro::Task<> downloadThrough(QPointer<MainShellState> shell)
{
    if (shell)
        co_await shell->downloadMissing();
}

// A library screen asks the shell whether items are in the cloud and to download missing files.
LibraryScreenState::Deps libraryDeps(LibraryScreenState::Deps deps, MainShellState *shell)
{
    QPointer<MainShellState> alive(shell);
    // Copied out so that the lambdas do not refer to deps, which is gone once this function
    // returns.
    LibraryStore *library = deps.library;
    // Each of the three callbacks is filled in only when the caller left it empty, so one set
    // beforehand wins.
    if (!deps.itemsSynced)
        deps.itemsSynced = [alive, library](const QList<LibraryItem> &items) {
            QStringList ids;
            for (const LibraryItem &i : items)
                ids << i.id();
            return alive && alive->itemsSynced(library, ids);
        };
    if (!deps.hasCloudCopy)
        deps.hasCloudCopy = [alive, library](const LibraryItem &item) {
            // A single item is asked about as a list of one id. With the shell gone the answer is
            // false, as if there were no cloud copy.
            return alive && alive->itemsInCloud(library, {item.id()});
        };
    if (!deps.downloadMissing)
        deps.downloadMissing = [alive]() { return downloadThrough(alive); };
    return deps;
}

// Opens the free script catalog over the frame's navigator, importing into the phrase store.
std::function<void()> freeScriptsOpener(const AppFrame::Deps &deps)
{
    FreeScriptsScreenState::Deps catalog;
    catalog.store = deps.phrases.store;
    catalog.navigator = deps.shell.navigator;
    catalog.dialogs = deps.dialogs;
    catalog.toasts = deps.toasts;
    // The closure owns a copy of catalog, so it can run long after deps is gone and more than
    // once.
    return [catalog]() { launchDetached(openFreeScripts(catalog.navigator, catalog), QStringLiteral("free scripts")); };
}

// The Settings tab gets the frame's seams, stores and shortcut row, and returns to the Phrases tab
// after a local wipe.
SettingsScreenState::Deps settingsDeps(AppFrame::Deps &deps, MainShellState *shell,
                                       DesktopHotkeySettingState *hotkeySetting)
{
    SettingsScreenState::Deps settings = std::move(deps.settings);
    settings.phraseStore = deps.phrases.store;
    settings.syncService = deps.shell.sync;
    settings.navigator = deps.shell.navigator;
    settings.dialogs = deps.dialogs;
    settings.toasts = deps.toasts;
    settings.lifecycle = deps.lifecycle;
    settings.updates = deps.shell.updates;
    settings.hotkeySetting = hotkeySetting;
    if (!settings.backup.filePicker)
        settings.backup.filePicker = deps.filePicker;
    if (!settings.openFreeScripts)
        settings.openFreeScripts = freeScriptsOpener(deps);
    QPointer<MainShellState> alive(shell);
    settings.onWiped = [alive]() {
        if (alive)
            alive->onWiped();
    };
    return settings;
}
}  // namespace

// Members are initialised in the order the header declares them: m_shell has to come before the
// library tabs and Settings, and m_hotkeySetting before m_settingsTab. Fields such as
// deps.shell.navigator are read after deps.shell was moved from, so they must stay plain pointers,
// whose value a move leaves in place.
AppFrame::AppFrame(Deps deps, QObject *parent)
    : QObject(parent), m_shell(new MainShellState(std::move(deps.shell), this)),
      m_phrasesTab(new PhrasesTabState(std::move(deps.phrases), this)),
      m_imagesTab(new LibraryScreenState(libraryDeps(std::move(deps.images), m_shell), this)),
      m_cloudTab(new LibraryScreenState(libraryDeps(std::move(deps.cloud), m_shell), this)),
      m_clipboardTab(new ClipboardScreenState(std::move(deps.clipboard), this)),
      m_hotkeySetting(new DesktopHotkeySettingState(std::move(deps.hotkeySetting), this)),
      m_settingsTab(new SettingsScreenState(settingsDeps(deps, m_shell, m_hotkeySetting), this)), m_dialogs(deps.dialogs),
      m_toasts(deps.toasts),
      m_keys(new ShellKeys({.shell = m_shell, .navigator = deps.shell.navigator, .phrases = m_phrasesTab}, this)),
      m_attachNavigation(std::move(deps.attachNavigation)), m_store(deps.phrases.store),
      m_navigator(deps.shell.navigator), m_filePicker(deps.filePicker)
{
    connect(m_phrasesTab, &PhrasesTabState::editRequested, this, &AppFrame::openEditor);
    // The opener does not use the frame; passing this as context ends the connection when the
    // frame is deleted.
    connect(m_phrasesTab, &PhrasesTabState::freeScriptsRequested, this, freeScriptsOpener(deps));
    connect(m_shell, &MainShellState::libraryCloudChanged, m_imagesTab, &LibraryScreenState::refreshCloudStatus);
    connect(m_shell, &MainShellState::libraryCloudChanged, m_cloudTab, &LibraryScreenState::refreshCloudStatus);
    startPrompts(deps.shell.sync, deps.shell.frames, deps.lifecycle, deps.promptNavigation);
}

void AppFrame::startPrompts(SyncService *sync, FrameScheduler *frames, AppLifecycle *lifecycle,
                            PromptNavigation *promptNavigation)
{
    PhrasesTabPrompts::Deps deps;
    deps.store = m_store;
    deps.dialogs = m_dialogs;
    deps.frames = frames;
    deps.lifecycle = lifecycle;
    QPointer<MainShellState> shell(m_shell);
    // 0 is the id under which tabState returns the Phrases tab; the two must change together.
    deps.tabShown = [shell]() { return shell && shell->tab() == 0; };
    QPointer<Navigator> navigator(m_navigator);
    // Unlike the other checks this one answers true when its object is missing: without a
    // navigator no route can cover the home page.
    deps.routeCurrent = [navigator]() { return !navigator || navigator->isHomeCurrent(); };
    QPointer<PromptNavigation> routes(promptNavigation);
    deps.transitioning = [routes]() { return routes && routes->transitioning(); };
    QPointer<SyncService> engine(sync);
    deps.signedIn = [engine]() { return engine && engine->signedIn(); };
    deps.feedbackUnread = [engine]() -> qint64 {
        // info() may be null even with an engine present; both cases count as nothing unread.
        return engine && engine->info() ? engine->info()->feedbackUnread() : 0;
    };
    m_prompts = new PhrasesTabPrompts(std::move(deps), this);
    PhrasesTabPrompts *prompts = m_prompts;
    // With prompts as the context object, these connections end when it is deleted, so the lambdas
    // may hold it as a raw pointer. A sync change has its own handler; the other signals just
    // schedule the prompts again.
    if (sync)
        connect(sync, &SyncService::changed, prompts, [prompts]() { prompts->syncChanged(); });
    if (m_navigator)
        connect(m_navigator, &Navigator::changed, prompts, [prompts]() { prompts->schedulePrompts(); });
    connect(m_shell, &MainShellState::tabChanged, prompts, [prompts]() { prompts->schedulePrompts(); });
    if (promptNavigation)
        connect(promptNavigation, &PromptNavigation::changesChanged, prompts,
                [prompts]() { prompts->schedulePrompts(); });
}

// The states are deleted as children by the QObject base, after the frame's own members. A tab can
// therefore briefly outlive the shell, which the QPointer checks in the callbacks allow for.
AppFrame::~AppFrame() = default;

void AppFrame::attach(QObject *view)
{
    if (m_attachNavigation)
        m_attachNavigation(view);
}

// An existing phrase decides the group itself and groupId is ignored; groupId counts only for a
// new phrase. Nothing opens when the id is unknown, for instance because the phrase was deleted
// meanwhile, or when no group results.
void AppFrame::openEditor(const QString &phraseId, const QString &groupId)
{
    if (!m_store || !m_navigator)
        return;
    std::optional<Phrase> phrase;
    if (!phraseId.isEmpty()) {
        phrase = m_store->phraseById(phraseId);
        if (!phrase)
            return;
    }
    const QString target = phrase ? phrase->groupId() : groupId;
    if (target.isEmpty())
        return;
    PhraseEditScreenState::Deps deps;
    deps.store = m_store;
    deps.dialogs = m_dialogs;
    deps.toasts = m_toasts;
    deps.filePicker = m_filePicker;
    launchDetached(openPhraseEditor(m_navigator, std::move(deps), target, phrase, this),
                   QStringLiteral("phrase editor"));
}

// An id outside 0 to 4 gives null, which the view has to check for.
QObject *AppFrame::tabState(int tabId) const
{
    switch (tabId) {
    case 0:
        return m_phrasesTab;
    case 1:
        return m_imagesTab;
    case 2:
        return m_cloudTab;
    case 3:
        return m_clipboardTab;
    case 4:
        return m_settingsTab;
    default:
        return nullptr;
    }
}

bool AppFrame::hasQml(const QString &relativePath)
{
    // Looks only for the file in the compiled-in resources and does not load it, so a QML file
    // with errors still counts as present.
    return QFile::exists(QStringLiteral(":/qt/qml/Quipstow/") + relativePath);
}
