#pragma once

#include "data/library_records.h"
#include "data/phrase_store.h"
#include "screens/library/image_viewer.h"
#include "screens/library/library_item_model.h"
#include "screens/grouped_screen.h"
#include "screens/phrases/group_list_model.h"
#include "widgets/file_send_actions.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Dialogs;
class FileActions;
class FileOpener;
class FilePicker;
class ImageCompressor;
class ImageViewerState;
class LibraryStore;
class Navigator;
class PhraseStore;
class ShareSheet;
class Toasts;

// The state of a library screen: the image library (the Images tab) or the document library (the
// Cloud Space tab), chosen only by the kind. It keeps one group selected, searches, adds files
// from the file dialog, lists the items as cards with their file actions, runs batch deletion, the
// item actions (open, view, rename, move, delete, share) and the group operations (add, rename,
// reorder, delete). LibraryScreen.qml shows it and forwards taps.
//
// The store may come after the screen (setLibrary): until then the screen is loading.
class LibraryScreenState : public GroupedScreenState {
    Q_OBJECT
    Q_PROPERTY(bool isImage READ isImage CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString searchHint READ searchHint CONSTANT)
    Q_PROPERTY(QString addTooltip READ addTooltip CONSTANT)
    Q_PROPERTY(bool adding READ adding NOTIFY addingChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    Q_PROPERTY(bool sharing READ sharing NOTIFY sharingChanged)
    // Files that item actions wait for are being downloaded; the text names them.
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY downloadingChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY countTextChanged)
    Q_PROPERTY(ListState listState READ listState NOTIFY listStateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listStateChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY listStateChanged)
    Q_PROPERTY(LibraryItemListModel *items READ items CONSTANT)
    Q_PROPERTY(GroupListModel *groups READ groups CONSTANT)
public:
    // What the card area shows.
    enum class ListState {
        Loading,  // the store has not arrived yet
        Empty,    // no group, or the selected group has no items
        NoMatch,  // the search found nothing
        Plain,    // items of a search or of batch mode, with their group
        Reorder,  // the selected group's items, which a long press lifts to reorder
    };
    Q_ENUM(ListState)

    struct Deps {
        LibraryKind kind = LibraryKind::image;
        LibraryStore *library = nullptr;     // may come later: setLibrary
        PhraseStore *phraseStore = nullptr;  // the phrases that use image-library pictures
        Dialogs *dialogs = nullptr;
        Toasts *toasts = nullptr;
        Navigator *navigator = nullptr;  // where the image viewer is pushed
        FilePicker *filePicker = nullptr;
        FileOpener *fileOpener = nullptr;
        FileActions *fileActions = nullptr;
        ShareSheet *shareSheet = nullptr;
        ImageCompressor *compressor = nullptr;
        // Whether any of the items has a copy in the cloud (false when not given).
        std::function<bool(const QList<LibraryItem> &)> itemsSynced;
        // Whether an item has a copy in the cloud, for the cards' marks; asked when
        // refreshCloudStatus() is called (not given: itemsSynced for the item).
        std::function<bool(const LibraryItem &)> hasCloudCopy;
        // Brings missing library files onto the device; throws FileDownloadException.
        std::function<QCoro::Task<>()> downloadMissing;
    };

    explicit LibraryScreenState(Deps deps, QObject *parent = nullptr);
    ~LibraryScreenState() override;

    // Size limits of files picked for adding, before any processing, and of a stored picture.
    static constexpr qint64 kImagePickLimit = 41'943'040;
    static constexpr qint64 kDocPickLimit = 52'428'800;
    static constexpr qint64 kImageStoredLimit = 10'485'760;
    static constexpr int kToastMs = 1500;

    // The store arrived (or changed).
    void setLibrary(LibraryStore *library);
    void setPhraseStore(PhraseStore *store);

    bool isImage() const { return m_deps.kind == LibraryKind::image; }
    bool loading() const { return !m_library; }
    QString title() const;
    QString searchHint() const;
    QString addTooltip() const;
    bool adding() const { return m_adding.isSet(); }
    bool deleting() const { return m_deleting.isSet(); }
    bool sharing() const { return m_sharing.isSet(); }
    bool downloading() const { return !m_downloads.isEmpty(); }
    QString downloadText() const { return m_downloadText; }
    QString countText() const { return m_countText; }
    ListState listState() const { return m_listState; }
    QString emptyText() const;
    QString emptyIcon() const;
    LibraryItemListModel *items() const { return m_items; }
    GroupListModel *groups() const { return m_groups; }
    LibraryStore *library() const { return m_library; }

    // ---- taps from the view ----
    Q_INVOKABLE void tapGroup(const QString &groupId);
    Q_INVOKABLE void startBatch();
    Q_INVOKABLE void toggleSelected(const QString &itemId);
    // A tap on a card: in batch mode it ticks the item, otherwise it opens it.
    Q_INVOKABLE void tapItem(const QString &itemId);
    Q_INVOKABLE void toggleExpanded(const QString &itemId);
    Q_INVOKABLE void addFiles();
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void renameItem(const QString &itemId);
    Q_INVOKABLE void moveItem(const QString &itemId);
    Q_INVOKABLE void deleteItem(const QString &itemId);
    Q_INVOKABLE void addGroup();
    Q_INVOKABLE void renameGroup(const QString &groupId);
    Q_INVOKABLE void deleteGroup(const QString &groupId);
    Q_INVOKABLE void manageGroups();
    Q_INVOKABLE void reorderItem(int from, int to);
    Q_INVOKABLE void reorderGroup(int from, int to);
    // The runner of an item's file actions (one per item, owned by this state; null for an
    // unknown id).
    Q_INVOKABLE FileActionRunner *runner(const QString &itemId);
    // The sync engine's view of the cloud copies may have changed: the cards ask again.
    void refreshCloudStatus();

    // ---- the flows, awaitable ----
    QCoro::Task<> addFilesAsync();
    QCoro::Task<> deleteSelectedAsync();
    // A tap on a card outside batch mode.
    QCoro::Task<> openItemAsync(LibraryItem item);
    QCoro::Task<> renameItemAsync(LibraryItem item);
    QCoro::Task<> moveItemAsync(LibraryItem item);
    // The confirmation, then removeItem.
    QCoro::Task<> deleteItemAsync(LibraryItem item);
    // Deletes the item without asking. Image library: drops the picture from every phrase that
    // names it first.
    QCoro::Task<> removeItem(LibraryItem item);
    QString deleteWarning(const QList<LibraryItem> &items) const;
    QCoro::Task<> shareItemAsync(LibraryItem item);
    QCoro::Task<> addGroupAsync();
    QCoro::Task<> renameGroupAsync(LibraryGroup group);
    QCoro::Task<> manageGroupsAsync();
    QCoro::Task<> deleteGroupAsync(LibraryGroup group);
    // Keeps a group selected; adds "Default" to a library without groups (not to one whose index
    // could not be read: that file stays untouched until the user changes something).
    QCoro::Task<> ensureGroup();

    // The item or group with this id, if the library has it.
    std::optional<LibraryItem> item(const QString &id) const;
    std::optional<LibraryGroup> group(const QString &id) const;
    // Shows a group (none: no group), in batch mode too.
    void selectGroup(std::optional<QString> id);

    // The viewer open now, if any.
    ImageViewerState *viewer() const { return m_viewer; }

Q_SIGNALS:
    void loadingChanged();
    void addingChanged();
    void deletingChanged();
    void sharingChanged();
    void downloadingChanged();
    void countTextChanged();
    void listStateChanged();

private:
    // The hooks of the skeleton.
    bool takesQuery() const override { return !batchMode(); }
    void searchingToggled() override { showGroups(); }  // no group is highlighted while searching
    void showList() override { showItems(); }
    void batchRowsChanged() override;
    void checkedChanged(const QSet<QString> &ticked) override;

    void onStoreChanged();
    void showItems();
    void showGroups();
    void updateCount();
    void updateListState();
    bool isSynced(const QList<LibraryItem> &items) const;
    QCoro::Task<std::optional<QString>> promptName(QString title, QString initial);
    // Files of the running ingest done, of all picked (0 of 0: none runs); shown in the count line.
    void setAddProgress(int done, int total);
    // downloadMissing on behalf of an item, shown as its download while it runs.
    std::function<QCoro::Task<>()> downloadFor(const QString &itemId);
    void markDownload(const QString &itemId, bool running);

    Deps m_deps;
    QPointer<LibraryStore> m_library;
    QPointer<PhraseStore> m_phraseStore;
    LibraryItemListModel *m_items;
    GroupListModel *m_groups;
    bool m_ensuring = false;
    QString m_countText;
    int m_addDone = 0;
    int m_addTotal = 0;
    ListState m_listState = ListState::Loading;
    QSet<QString> m_expanded;
    BusyFlag m_adding;
    BusyFlag m_deleting;
    BusyFlag m_sharing;
    struct ActiveDownload {
        int waiting = 0;  // actions waiting for the item's file
        QString name;
    };
    QHash<QString, ActiveDownload> m_downloads;  // by item id
    QString m_downloadText;
    QPointer<ImageViewerState> m_viewer;
};

// A copy of a file under its display name made safe as a file name, in a new folder
// "export-<random>" of the private folder "quipstow-named-exports" (the program's own temporary
// folder), for sharing a file under the name the user knows. Throws AppError (storage).
QString namedShareFile(const QString &file, const QString &displayName);
