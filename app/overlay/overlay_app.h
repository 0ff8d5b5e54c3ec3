#pragma once

#include "data/library_records.h"
#include "models/phrase.h"
#include "overlay/bubble_style.h"
#include "overlay/overlay_settings.h"
#include "platform/clipboard_clipwren.h"
#include "widgets/kept_objects.h"
#include "widgets/screen_state.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ClipboardCommands;
class ClipboardScreenState;
class GroupListModel;
class HoverPane;
class LibraryItemListModel;
class LibraryStore;
class LocalClipboard;
class OverlayDialogObserver;
class OverlayFileActions;
class PhraseListModel;
class PhraseStore;
class RepeatingTimer;
class OneShotTimer;
class SharedCompletion;
class TimerFactory;
class Toasts;

Q_MOC_INCLUDE("screens/clipboard/clipboard_screen.h")
Q_MOC_INCLUDE("screens/library/library_item_model.h")
Q_MOC_INCLUDE("screens/phrases/group_list_model.h")
Q_MOC_INCLUDE("screens/phrases/phrase_list_model.h")
Q_MOC_INCLUDE("overlay/overlay_file_actions.h")

// Geometry of the floating window, in logical pixels.
// The handle window: the pill's width + 8 wide, 92 high.
constexpr double kOverlayHandleWindowHeight = 92;
// The highest top of the handle window is the screen height − 92 − 80, the lowest the status
// bar's height; when the range is empty, the status bar's height.
double overlayClampBubbleY(double y, double screenHeight, double statusBarInset);
// The panel's height: the screen height × ratio, at least 260, at most the room below the status
// bar; the whole room when that is less than 260.
double overlayPanelHeight(double screenHeight, double statusBarInset, double heightRatio);

// The floating quick-pick window of phone builds: still loading, expanded into its panel at the
// top of the screen, or collapsed into the edge handle at the left or right edge. It drives the
// native window through HoverPane (size, position, flag, handle style and mode), answers the
// native side's messages, keeps its placement in OverlaySettings, and opens its own phrase store
// and libraries on the main window's files (never writing a library index or a picture). The
// panel's state (mode, search, groups, open cards) and its copy, send, save and delete actions
// live here too; OverlayPanel.qml shows them.
//
// Time runs on the given timers: the language and tab order are reloaded every second, the
// collapsed handle is polled every 400 ms, a notice shows for 4 s, the panel is pinned again 150,
// 400, 800 and 1500 ms after it expands and the handle resized again 900 ms after it collapses.
//
// Nothing here runs on the desktop: the launcher never starts the floating window.
class OverlayHomeState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(int mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QList<int> tabOrder READ tabOrder NOTIFY tabOrderChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY queryChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool bubbleOnLeft READ bubbleOnLeft NOTIFY settingsChanged)
    Q_PROPERTY(double handleWidth READ handleWidth NOTIFY thicknessChanged)
    Q_PROPERTY(QString confirmDeleteId READ confirmDeleteId NOTIFY confirmDeleteChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(Content content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY contentChanged)
    Q_PROPERTY(PhraseListModel *phrases READ phrases CONSTANT)
    Q_PROPERTY(GroupListModel *groups READ groups CONSTANT)
    Q_PROPERTY(LibraryItemListModel *items READ items CONSTANT)
    Q_PROPERTY(ClipboardScreenState *clipboardHistory READ clipboardHistory CONSTANT)
    Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged)
public:
    // What the content list of modes 0 to 2 shows.
    enum class Content {
        Phrases,        // phrase cards
        Items,          // library rows
        ImportScripts,  // the store holds no phrase at all: "Import industry scripts"
        Empty,          // emptyText
    };
    Q_ENUM(Content)

    struct Deps {
        HoverPane *pane = nullptr;
        Clipwren::Call clipwren;
        // The clipboard facade: the tab order, "send" and the file commands.
        ClipboardCommands *clipboard = nullptr;
        // The clipboard history the panel lists (none: the list stays empty). On a phone build it
        // is the same facade as `clipboard`.
        LocalClipboard *history = nullptr;
        // The host's "copy": pictures and a text on the system clipboard.
        std::function<QCoro::Task<>(QStringList paths, std::optional<QString> text)> copyToClipboard;
        OverlayDialogObserver *observer = nullptr;
        Toasts *toasts = nullptr;              // the clipboard history list's messages
        std::shared_ptr<TimerFactory> timers;  // default: real timers
        // The first display: its logical size and device pixel ratio (default: the primary screen).
        std::function<QSizeF()> screenSize;
        std::function<double()> devicePixelRatio;
        // Makes the stored interface language current (default: Lang::load).
        std::function<QCoro::Task<>()> loadLanguage;
        // Open the window's own stores (default: on the application-support folder's files).
        std::function<QCoro::Task<std::unique_ptr<PhraseStore>>()> openPhraseStore;
        std::function<QCoro::Task<std::unique_ptr<LibraryStore>>(LibraryKind)> openLibrary;
    };

    static constexpr int kOrderMs = 1000;
    static constexpr int kBubblePollMs = 400;
    static constexpr int kNoticeMs = 4000;
    static constexpr int kReadyWaitMs = 50;
    static constexpr int kReadyWaits = 40;
    static constexpr int kTouchRetryMs = 250;
    static constexpr int kTouchTries = 40;
    static constexpr int kHealthWaitMs = 2000;
    static constexpr int kResizeAgainMs = 900;
    static constexpr int kFileActionsKept = 256;

    // Starts the view: the initialisation (not awaited), the order timer and the messenger's
    // subscription.
    explicit OverlayHomeState(Deps deps, QObject *parent = nullptr);
    ~OverlayHomeState() override;

    bool ready() const { return m_ready; }
    bool expanded() const { return m_expanded; }
    int mode() const { return m_mode; }
    QList<int> tabOrder() const { return m_tabOrder; }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    bool searching() const { return !m_query.trimmed().isEmpty(); }
    QString notice() const { return m_notice.value_or(QString()); }
    bool bubbleOnLeft() const { return m_settings.bubbleOnLeft; }
    double handleWidth() const { return bubbleThicknessWidth(m_thickness); }
    QString confirmDeleteId() const { return m_confirmDeleteId.value_or(QString()); }
    bool busy() const { return m_busy.isSet(); }
    Content content() const { return m_content; }
    QString emptyText() const { return m_emptyText; }
    PhraseListModel *phrases() const { return m_phrases; }
    GroupListModel *groups() const { return m_groups; }
    LibraryItemListModel *items() const { return m_items; }
    ClipboardScreenState *clipboardHistory() const { return m_clipboardHistory; }
    QString localeName() const;

    const OverlaySettings &settings() const { return m_settings; }
    BubbleThickness thickness() const { return m_thickness; }
    QSizeF screenSize() const { return m_screenSize; }
    double statusBarInset() const { return m_statusBarInset; }
    PhraseStore *store() const { return m_store.get(); }
    LibraryStore *imageLibrary() const { return m_imageLibrary.get(); }
    LibraryStore *docLibrary() const { return m_docLibrary.get(); }
    std::optional<QString> imageGroupId() const { return m_imageGroupId; }
    std::optional<QString> docGroupId() const { return m_docGroupId; }
    QSet<QString> expandedGroupIds() const { return m_expandedGroupIds; }
    QSet<QString> expandedPhraseIds() const { return m_expandedPhraseIds; }
    int reloadGeneration() const { return m_reloadGeneration; }

    // Window sizes sent with resizeOverlay, rounded half away from zero.
    QSize expandedWindowSize() const;
    QSize collapsedWindowSize() const;
    double bubbleX() const;
    double clampBubbleY(double y) const;
    double panelHeight() const;

    // ---- the panel's keys ----
    Q_INVOKABLE void setMode(int mode);
    Q_INVOKABLE void add();
    Q_INVOKABLE void backToApp();
    Q_INVOKABLE void manageGroups();
    Q_INVOKABLE void importScripts();
    Q_INVOKABLE void collapse();
    Q_INVOKABLE void snapHeight(double ratio);
    Q_INVOKABLE void tapGroup(const QString &groupId);
    Q_INVOKABLE void tapLibraryGroup(const QString &groupId);
    Q_INVOKABLE void togglePhrase(const QString &phraseId);
    Q_INVOKABLE void toggleItem(const QString &itemId);
    Q_INVOKABLE void askDelete(const QString &phraseId);
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete(const QString &phraseId);
    Q_INVOKABLE void copyPhrase(const QString &phraseId);
    Q_INVOKABLE void copyImage(const QString &name);
    Q_INVOKABLE void sharePhrase(const QString &phraseId);
    Q_INVOKABLE void editPhrase(const QString &phraseId);
    Q_INVOKABLE void copyItem(const QString &itemId);
    Q_INVOKABLE void shareItem(const QString &itemId);
    Q_INVOKABLE void saveItem(const QString &itemId);
    // The file list of a library row of the current mode (its Save link waits for its target).
    Q_INVOKABLE OverlayFileActions *itemFileActions(const QString &itemId);
    // A pointer went down on the panel: the native side tracks the touch.
    Q_INVOKABLE void pointerDown();
    // The handle's accessibility action.
    Q_INVOKABLE void activate();

    // ---- the flows, awaitable ----
    QCoro::Task<> onShown(bool collapsed);
    QCoro::Task<> replyHealth(QString message);
    QCoro::Task<> activateHandle();
    QCoro::Task<> expand();
    QCoro::Task<> minimize();
    QCoro::Task<> syncBubble();
    QCoro::Task<> reloadStore();
    QCoro::Task<> reloadOrder();
    QCoro::Task<> snapHeightAsync(double ratio);
    QCoro::Task<> copy(Phrase phrase);
    QCoro::Task<> copyImageAsync(QString name);
    QCoro::Task<> copyLibraryImage(LibraryItem item);
    QCoro::Task<> copyLibraryFile(LibraryItem item);
    QCoro::Task<> sharePhraseAsync(Phrase phrase);
    QCoro::Task<> runFileAction(QPointer<OverlayFileActions> fileActions, bool save);
    QCoro::Task<> useClipboard(QString text);
    QCoro::Task<> onMenu(QString action, Phrase phrase);
    void onMessage(const nlohmann::ordered_json &message);
    void showNotice(const QString &text);

    // The file list of a phrase (pictures, then attachments), kept per distinct list.
    OverlayFileActions *phraseFiles(const Phrase &phrase);
    // The file list of a library item, kept per item.
    OverlayFileActions *libraryFiles(const LibraryStore &library, const LibraryItem &item);

Q_SIGNALS:
    void readyChanged();
    void expandedChanged();
    void modeChanged();
    void tabOrderChanged();
    void queryChanged();
    void noticeChanged();
    void settingsChanged();
    void thicknessChanged();
    void confirmDeleteChanged();
    void busyChanged();
    void contentChanged();
    void languageChanged();
    // The view takes the keyboard focus away from the search field.
    void releaseFocus();

private:
    QCoro::Task<> init();
    QCoro::Task<> installTouchTracker();
    void onNativeHandleGesture(const nlohmann::ordered_json &gesture);
    QCoro::Task<> pinTop();
    void cancelTransientDialogs();
    QCoro::Task<> pushHandleStyle();
    QCoro::Task<> reloadAfterWipe();
    void showPersistedPhrases();
    // Keeps the window's answer to a show, gesture save or activation, for the health check.
    void setPendingShow(QCoro::Task<> work);
    void trackTouchDetached();
    void later(int ms, std::function<QCoro::Task<>(OverlayHomeState *)> step, const QString &label);
    QString handleLabel() const;
    // Messages of the panel are its notice.
    void showMessage(const QString &text, int milliseconds) override;

    void setExpanded(bool expanded);
    void setThickness(BubbleThickness thickness);
    void setSettings(const OverlaySettings &settings);
    void setConfirmDelete(std::optional<QString> id);
    // Brings the group column, the lists and the content state to the members (a rebuild).
    void refreshPanel();
    void refreshContent();
    void applyStores(std::unique_ptr<PhraseStore> store, std::unique_ptr<LibraryStore> images,
                     std::unique_ptr<LibraryStore> docs);
    LibraryStore *modeLibrary() const;
    std::optional<QString> modeLibraryGroup() const;
    std::optional<LibraryItem> itemById(const QString &id) const;
    OverlayFileActions *keep(const QString &key, std::function<OverlayFileActions *()> make);
    // One copy of the panel behind `busy`: the files the builder gives (none: no files) are
    // prepared and their paths copied with the text, then the window collapses. A failure (also a
    // list of other than one file when `oneFile`) shows "File unavailable".
    QCoro::Task<> copyFiles(std::function<OverlayFileActions *()> build, std::optional<QString> text, bool oneFile);
    // A copy of the panel: any failure shows "File unavailable".
    QCoro::Task<> copyFlow(QString label, BusyFlag *busy, std::function<QCoro::Task<>(FlowScope &)> body);

    Deps m_deps;
    HoverPane *m_pane;
    BubbleThickness m_thickness = BubbleThickness::thin;
    OverlaySettings m_settings;
    std::unique_ptr<PhraseStore> m_store;
    std::unique_ptr<LibraryStore> m_imageLibrary;
    std::unique_ptr<LibraryStore> m_docLibrary;
    std::optional<QString> m_imageGroupId;
    std::optional<QString> m_docGroupId;
    bool m_expanded = true;
    int m_mode = 0;
    QList<int> m_tabOrder{0, 1, 2, 3, 5, 4, 6};
    QString m_query;
    QSet<QString> m_expandedPhraseIds;
    QSet<QString> m_expandedItemIds;
    QSet<QString> m_expandedGroupIds;
    std::optional<QString> m_confirmDeleteId;
    QSizeF m_screenSize{360, 640};
    double m_statusBarInset = 0;
    bool m_ready = false;
    std::shared_ptr<SharedCompletion> m_pendingShow;
    bool m_handleDown = false;
    bool m_activating = false;
    bool m_orderBusy = false;
    bool m_polling = false;
    int m_reloadGeneration = 0;
    std::optional<double> m_lastX;
    std::optional<double> m_lastY;
    std::optional<QString> m_notice;
    BusyFlag m_busy;
    // One file list per distinct list, the oldest dropped beyond kFileActionsKept.
    KeptObjects<OverlayFileActions> m_fileActions{kFileActionsKept};
    std::unique_ptr<RepeatingTimer> m_orderTimer;
    std::unique_ptr<RepeatingTimer> m_bubbleTimer;
    std::unique_ptr<OneShotTimer> m_noticeTimer;
    Content m_content = Content::Empty;
    QString m_emptyText;
    PhraseListModel *m_phrases;
    GroupListModel *m_groups;
    LibraryItemListModel *m_items;
    ClipboardScreenState *m_clipboardHistory;
};
