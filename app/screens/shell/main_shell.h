#pragma once

#include "screens/account/account_pages.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class AppUpdateService;

class DesktopClipboard;
class FrameScheduler;
class LibraryStore;
class Navigator;
class SyncService;
class Toasts;
class UrlLauncher;

// What outlives one shell: the tab shown last, so that a new shell (the frame is rebuilt on a
// language change) opens on it. The start-up keeps one for the program.
struct ShellMemory {
    int lastTab = 0;
};

// State of the main shell: the sign-in gate and the state of its screen, the shown tab
// (remembered across shells in the ShellMemory, e.g. when a language change rebuilds the frame),
// the bottom bar's items in the stored icon order and the settings dot.
//
// Tab ids: 0 Phrases, 1 Images, 2 Cloud Space, 3 Clipboard, 4 Settings.
class MainShellState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(bool gateOpen READ gateOpen NOTIFY gateChanged)
    // The sign-in screen's state while the gate is closed, else null. Made anew each time it closes.
    Q_PROPERTY(AccountScreenState *accountGate READ accountGate NOTIFY gateChanged)
    Q_PROPERTY(QList<int> navItems READ navItems NOTIFY navItemsChanged)
    Q_PROPERTY(bool settingsDot READ settingsDot NOTIFY settingsDotChanged)
public:
    struct Deps {
        SyncService *sync = nullptr;  // none: nothing to sign in to, the gate is open
        Navigator *navigator = nullptr;
        FrameScheduler *frames = nullptr;
        AppUpdateService *updates = nullptr;  // a newer version lights the settings dot
        DesktopClipboard *history = nullptr;  // holds the icon order
        Toasts *toasts = nullptr;             // where the sign-in screen shows its failures
        // What the sign-in screen shown as the gate is made with (its service is `sync`).
        AccountPages account;
        ShellMemory *memory = nullptr;        // none: every shell opens on Phrases
    };

    explicit MainShellState(Deps deps, QObject *parent = nullptr);
    ~MainShellState() override;

    int tab() const { return m_tab; }
    // False while the sign-in screen must replace the tabs.
    bool gateOpen() const { return m_lastGate; }
    AccountScreenState *accountGate() const { return m_accountGate; }
    QList<int> navItems() const;
    bool settingsDot() const;

    // Makes that tab the shown one (and the remembered last tab).
    Q_INVOKABLE void selectTab(int id);
    // After a local data wipe: back to the Phrases tab, when the shell still lives.
    Q_INVOKABLE void onWiped();

    // The stored icon order of tabs 0..3 (default [0, 1, 2, 3]).
    void setIconOrder(QList<int> order);
    // Whether an update was found whose page the user has not opened yet.
    void setHasUnreadUpdate(bool unread);

    // Brings a library file onto the device by running (or joining) a sync pass. Throws
    // FileDownloadException when the pass ended in error.
    QCoro::Task<> downloadMissing();
    // Whether the sync engine holds a cloud copy of at least one of the items.
    bool itemsSynced(LibraryStore *library, const QStringList &ids) const;
    // Whether the account's library sync records a cloud copy of any of the items, also while the
    // engine is not idle (the cards' marks).
    bool itemsInCloud(LibraryStore *library, const QStringList &ids) const;

    // Pops every page and dialog after the next frame, so the tabs are visible.
    void revealRootForExternalEntry();

Q_SIGNALS:
    void tabChanged();
    void gateChanged();
    void navItemsChanged();
    void settingsDotChanged();
    // The shown tab should put the keyboard's focus in its search field (Ctrl+F).
    void searchRequested(int tabId);
    // The engine's answer of which library items have a cloud copy may have changed. Not said
    // while a pass runs: the last answer stands until the pass has ended.
    void libraryCloudChanged();

private:
    void setTab(int id);
    bool computeGateOpen() const;
    void onSyncChanged();

    QPointer<SyncService> m_sync;
    QPointer<Navigator> m_navigator;
    QPointer<FrameScheduler> m_frames;
    ShellMemory *m_memory;
    Toasts *m_toasts;
    AccountScreenState *makeAccountGate();

    AccountPages m_account;
    AccountScreenState *m_accountGate = nullptr;
    int m_tab;
    QList<int> m_order{0, 1, 2, 3};
    bool m_unreadUpdate = false;
    bool m_lastGate = false;
};
