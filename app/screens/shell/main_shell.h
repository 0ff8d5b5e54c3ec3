#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class SyncService;
class LibraryStore;
class Navigator;
class FrameScheduler;
class LibraryRequests;

// State of the main shell: the sign-in gate, the shown tab (remembered across shells of the same
// process, e.g. when a language change rebuilds the frame), the bottom bar's items in the stored
// icon order and the settings dot.
//
// Tab ids: 0 Phrases, 1 Images, 2 Cloud Space, 3 Clipboard, 4 Settings.
class MainShellState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(bool gateOpen READ gateOpen NOTIFY gateChanged)
    Q_PROPERTY(QList<int> navItems READ navItems NOTIFY navItemsChanged)
    Q_PROPERTY(bool settingsDot READ settingsDot NOTIFY settingsDotChanged)
public:
    // Takes its dependencies from AppContext::current() (for QML).
    explicit MainShellState(QObject *parent = nullptr);
    MainShellState(SyncService *sync, Navigator *navigator, FrameScheduler *frames, QObject *parent = nullptr);
    ~MainShellState() override;

    int tab() const { return m_tab; }
    // False while the sign-in screen must replace the tabs.
    bool gateOpen() const;
    QList<int> navItems() const;
    bool settingsDot() const;

    // The process-wide last tab; a new shell opens on it.
    static int lastTab();
    static void setLastTab(int tab);

    // Makes that tab the shown one (and the process-wide last tab).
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

    // Pops every page and dialog after the next frame, so the tabs are visible.
    void revealRootForExternalEntry();

    // Listens to the companion keyboard's library requests (and honours a pending document-library
    // request once). The QML-made shell listens to the process-wide values.
    void listenToLibraryRequests(LibraryRequests *requests);
    bool handlingCloudRequest() const { return m_handlingCloudRequest; }

Q_SIGNALS:
    void tabChanged();
    void gateChanged();
    void navItemsChanged();
    void settingsDotChanged();

private:
    void setTab(int id);
    void onRenameRequest();
    void onCloudAddRequest();

    QPointer<SyncService> m_sync;
    QPointer<Navigator> m_navigator;
    QPointer<FrameScheduler> m_frames;
    int m_tab;
    QList<int> m_order{0, 1, 2, 3};
    bool m_unreadUpdate = false;
    bool m_lastGate = false;
    QPointer<LibraryRequests> m_requests;
    bool m_handlingCloudRequest = false;
};
