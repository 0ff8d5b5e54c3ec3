#pragma once

#include "embedder/host_context.h"

#include <QObject>
#include <QPointer>

#include <memory>

class Clock;
class TimerFactory;
class PhraseStore;
class ImageStore;
class LibraryStore;
class SampleSeedGate;
class SyncApi;
class SyncService;
class DesktopClipboard;
class LocalClipboard;
class FileActions;
class Dialogs;
class Toasts;
class Navigator;
class FrameScheduler;
class AppLifecycle;

// The process-wide objects of the App, made once by appMain and reachable from screen state
// classes made by QML (their default constructors take what they need from current()). Nothing
// here is owned: appMain keeps everything alive for the life of the process, tests for the life
// of the test. Members are plain pointers so that each can be filled in as its piece starts.
class AppContext : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *navigator READ navigatorObject CONSTANT)
    Q_PROPERTY(QObject *syncService READ syncServiceObject NOTIFY syncServiceChanged)
    // The dialog presenter (QmlDialogs) and the toast state (ToastHub) the frame's views show.
    Q_PROPERTY(QObject *dialogPresenter READ dialogPresenter CONSTANT)
    Q_PROPERTY(QObject *toastHub READ toastHub CONSTANT)
public:
    explicit AppContext(QObject *parent = nullptr);
    ~AppContext() override;

    // The context made last and still alive, or nullptr.
    static AppContext *current();

    // Whether the QML module holds a file (path relative to the module, e.g.
    // "screens/phrases/PhrasesTab.qml"): lets a view offer a slot for a screen that may not exist.
    Q_INVOKABLE bool hasQml(const QString &relativePath) const;

    const HostContext &host() const { return m_host; }
    void setHost(const HostContext &host) { m_host = host; }

    PhraseStore *phraseStore() const { return m_phraseStore; }
    void setPhraseStore(PhraseStore *s) { m_phraseStore = s; }
    ImageStore *imageStore() const { return m_imageStore; }
    void setImageStore(ImageStore *s) { m_imageStore = s; }
    LibraryStore *imageLibrary() const { return m_imageLibrary; }
    void setImageLibrary(LibraryStore *s) { m_imageLibrary = s; }
    LibraryStore *docLibrary() const { return m_docLibrary; }
    void setDocLibrary(LibraryStore *s) { m_docLibrary = s; }
    SampleSeedGate *seedGate() const { return m_seedGate; }
    void setSeedGate(SampleSeedGate *g) { m_seedGate = g; }
    SyncApi *syncApi() const { return m_syncApi; }
    void setSyncApi(SyncApi *a) { m_syncApi = a; }
    SyncService *syncService() const { return m_syncService; }
    void setSyncService(SyncService *s);
    DesktopClipboard *desktopClipboard() const { return m_desktopClipboard; }
    void setDesktopClipboard(DesktopClipboard *c) { m_desktopClipboard = c; }
    LocalClipboard *localClipboard() const { return m_localClipboard; }
    void setLocalClipboard(LocalClipboard *c) { m_localClipboard = c; }
    FileActions *fileActions() const { return m_fileActions; }
    void setFileActions(FileActions *f) { m_fileActions = f; }

    // Seams of the screens.
    Dialogs *dialogs() const { return m_dialogs; }
    // view: the object QML shows the requests of (the same presenter), if any.
    void setDialogs(Dialogs *d, QObject *view = nullptr)
    {
        m_dialogs = d;
        m_dialogView = view;
    }
    QObject *dialogPresenter() const { return m_dialogView; }
    Toasts *toasts() const { return m_toasts; }
    void setToasts(Toasts *t, QObject *view = nullptr)
    {
        m_toasts = t;
        m_toastView = view;
    }
    QObject *toastHub() const { return m_toastView; }
    Navigator *navigator() const { return m_navigator; }
    void setNavigator(Navigator *n) { m_navigator = n; }
    FrameScheduler *frameScheduler() const { return m_frameScheduler; }
    void setFrameScheduler(FrameScheduler *f) { m_frameScheduler = f; }
    AppLifecycle *lifecycle() const { return m_lifecycle; }
    void setLifecycle(AppLifecycle *l) { m_lifecycle = l; }

    // Time: the real clock and timers unless a test sets others.
    std::shared_ptr<Clock> clock() const;
    void setClock(std::shared_ptr<Clock> c) { m_clock = std::move(c); }
    std::shared_ptr<TimerFactory> timers() const;
    void setTimers(std::shared_ptr<TimerFactory> t) { m_timers = std::move(t); }

Q_SIGNALS:
    void syncServiceChanged();

private:
    QObject *navigatorObject() const;
    QObject *syncServiceObject() const;

    HostContext m_host;
    PhraseStore *m_phraseStore = nullptr;
    ImageStore *m_imageStore = nullptr;
    LibraryStore *m_imageLibrary = nullptr;
    LibraryStore *m_docLibrary = nullptr;
    SampleSeedGate *m_seedGate = nullptr;
    SyncApi *m_syncApi = nullptr;
    SyncService *m_syncService = nullptr;
    DesktopClipboard *m_desktopClipboard = nullptr;
    LocalClipboard *m_localClipboard = nullptr;
    FileActions *m_fileActions = nullptr;
    Dialogs *m_dialogs = nullptr;
    Toasts *m_toasts = nullptr;
    QPointer<QObject> m_dialogView;
    QPointer<QObject> m_toastView;
    Navigator *m_navigator = nullptr;
    FrameScheduler *m_frameScheduler = nullptr;
    AppLifecycle *m_lifecycle = nullptr;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TimerFactory> m_timers;
    AppContext *m_previous = nullptr;
};
