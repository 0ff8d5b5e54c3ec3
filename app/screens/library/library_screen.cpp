/*
 * Runs the library screen, for pictures or for other files, between the user's taps and the store.
 * A tap looks its item or group up by id and launches a coroutine, usually a flow() with an
 * optional busy flag and a failure text. The result comes back as a store change: onStoreChanged()
 * renews the count, the batch ticks and the group list and has ensureGroup() keep a valid group
 * selected. Group, search and batch mode together decide the view that showItems() hands to the
 * item model. The store or the screen can go away during a wait, so code that resumes holds them
 * by QPointer or waits through its FlowScope.
 */
#include "screens/library/library_screen.h"

#include "data/library_image.h"
#include "data/library_ingest.h"
#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/share_file_name.h"
#include "embedder/services/file_opener.h"
#include "embedder/services/file_picker.h"
#include "embedder/services/share_sheet.h"
#include "foundation/app_error.h"
#include "foundation/app_paths.h"
#include "foundation/detached.h"
#include "foundation/phrase_storage.h"
#include "foundation/worker_task.h"
#include "l10n/lang.h"
#include "platform/file_actions.h"
#include "screens/group_flows.h"
#include "screens/library/image_viewer.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/toasts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>

namespace {
// Serves both as the picker's filter and as the test in runner(), so a "png" kept among the
// documents also gets a picture's actions.
const QStringList kPictureExtensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                     QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"),
                                     QStringLiteral("gif"),  QStringLiteral("bmp")};

// A finished task for the early exits of functions that return a flow() without being coroutines
// themselves.
QCoro::Task<> nothing() { co_return; }

// Runs a download while the screen shows it as the item's; the mark goes however it ends.
QCoro::Task<> downloadShown(std::function<QCoro::Task<>()> download, std::function<void(bool)> mark)
{
    // The destructor takes the mark away on a normal end, on an exception and when the coroutine
    // is destroyed while waiting. The reference stays valid because parameters live in the
    // coroutine frame and outlast its locals; download is taken by value for the same reason, so
    // the callable exists as long as its task.
    struct Unmark {
        std::function<void(bool)> &mark;
        ~Unmark() { mark(false); }
    };
    mark(true);
    Unmark unmark{mark};
    co_await download();
}

}  // namespace

// The base class is initialised first, so it reads dialogs and toasts from deps before m_deps
// moves the rest away.
LibraryScreenState::LibraryScreenState(Deps deps, QObject *parent)
    : GroupedScreenState({deps.dialogs, deps.toasts, kToastMs, kToastMs}, parent), m_deps(std::move(deps)),
      m_items(new LibraryItemListModel(this)), m_groups(new GroupListModel(this)),
      m_adding([this] { Q_EMIT addingChanged(); }), m_deleting([this] { Q_EMIT deletingChanged(); }),
      m_sharing([this] { Q_EMIT sharingChanged(); })
{
    connect(m_items, &LibraryItemListModel::countChanged, this, &LibraryScreenState::updateListState);
    // A check per item wins; otherwise the sync question for a list is asked with a list of one.
    // With neither, the model has no check and no item counts as being in the cloud.
    if (m_deps.hasCloudCopy)
        m_items->setCloudCheck(m_deps.hasCloudCopy);
    else if (m_deps.itemsSynced)
        m_items->setCloudCheck([this](const LibraryItem &i) { return isSynced({i}); });
    m_phraseStore = m_deps.phraseStore;
    // setLibrary() returns at once for a null library, so the count line gets its first text here.
    updateCount();
    setLibrary(m_deps.library);
}

LibraryScreenState::~LibraryScreenState() = default;

void LibraryScreenState::setLibrary(LibraryStore *library)
{
    if (m_library == library)
        return;
    if (m_library)
        disconnect(m_library, nullptr, this, nullptr);
    // Read before the swap, so loadingChanged goes out only when the arrival or loss of a store
    // really changes the answer.
    const bool wasLoading = loading();
    m_library = library;
    m_items->setStore(library);
    if (library)
        connect(library, &LibraryStore::changed, this, &LibraryScreenState::onStoreChanged);
    if (wasLoading != loading())
        Q_EMIT loadingChanged();
    // Called for a null store too: the count falls to zero, the group list empties and the list
    // state goes back to Loading.
    onStoreChanged();
}

void LibraryScreenState::setPhraseStore(PhraseStore *store) { m_phraseStore = store; }

// ---- texts ----

QString LibraryScreenState::title() const
{
    // The leading :: selects the two-language function; inside a QObject class a plain tr() would
    // find QObject::tr instead.
    return isImage() ? ::tr(QStringLiteral("图片"), QStringLiteral("Images"))
                     : ::tr(QStringLiteral("云空间"), QStringLiteral("Cloud Space"));
}

QString LibraryScreenState::searchHint() const
{
    return isImage() ? ::tr(QStringLiteral("搜索图片名字"), QStringLiteral("Search images"))
                     : ::tr(QStringLiteral("搜索文件名字"), QStringLiteral("Search files"));
}

QString LibraryScreenState::addTooltip() const
{
    return isImage() ? ::tr(QStringLiteral("添加图片"), QStringLiteral("Add images"))
                     : ::tr(QStringLiteral("上传视频、文档"), QStringLiteral("Upload videos & documents"));
}

QString LibraryScreenState::emptyText() const
{
    if (m_listState == ListState::NoMatch)
        return ::tr(QStringLiteral("没有匹配的结果"), QStringLiteral("No matches"));
    if (isImage())
        return ::tr(QStringLiteral("这个分组还没有图片，点右上角“+”添加\n单张图片不超过 10 MB"),
                    QStringLiteral("No images here yet. Tap \"+\" at the top right.\nUp to 10 MB per image"));
    return ::tr(QStringLiteral("可上传视频和文档，单个不超过 50 MB\n点右上角“+”上传"),
                QStringLiteral("Upload videos and documents, up to 50 MB each.\nTap \"+\" at the top right"));
}

QString LibraryScreenState::emptyIcon() const
{
    if (m_listState == ListState::NoMatch)
        return QStringLiteral("search-off");
    return isImage() ? QStringLiteral("image") : QStringLiteral("file");
}

void LibraryScreenState::updateCount()
{
    // The number covers the whole library, not the selected group or the search results.
    const int n = m_library ? int(m_library->items().size()) : 0;
    QString count = isImage()
        ? ::trn(QStringLiteral("共 {P0} 张图片，单张不超过 10 MB"), QStringLiteral("{P0} image, up to 10 MB"),
                QStringLiteral("{P0} images, up to 10 MB each"), n)
        : ::trn(QStringLiteral("共 {P0} 个文件"), QStringLiteral("{P0} file"), QStringLiteral("{P0} files"), n);
    // While several picked files are added: how far that has come.
    if (m_addTotal > 1)
        count = ::tr(QStringLiteral("{P0} · 正在添加 {P1}/{P2}"), QStringLiteral("{P0} · adding {P1} of {P2}"))
                    .replace(QStringLiteral("{P0}"), count)
                    .replace(QStringLiteral("{P1}"), QString::number(m_addDone))
                    .replace(QStringLiteral("{P2}"), QString::number(m_addTotal));
    // Runs on every store change and progress step, many of which leave the text alone, so those
    // stay silent.
    if (count == m_countText)
        return;
    m_countText = count;
    Q_EMIT countTextChanged();
}

void LibraryScreenState::setAddProgress(int done, int total)
{
    m_addDone = done;
    m_addTotal = total;
    updateCount();
}

// Also connected to the model's countChanged, so rows coming and going move the state by
// themselves. Reorder needs rows outside search and batch mode, the same condition reorderItem()
// checks. An empty list reads NoMatch during a search and Empty otherwise.
void LibraryScreenState::updateListState()
{
    ListState state;
    if (!m_library)
        state = ListState::Loading;
    else if (m_items->rowCount() > 0)
        state = (searching() || batchMode()) ? ListState::Plain : ListState::Reorder;
    else
        state = searching() ? ListState::NoMatch : ListState::Empty;
    if (state == m_listState)
        return;
    m_listState = state;
    Q_EMIT listStateChanged();
}

// ---- what the screen shows ----

std::optional<LibraryItem> LibraryScreenState::item(const QString &id) const
{
    return m_library ? m_library->item(id) : std::nullopt;
}

std::optional<LibraryGroup> LibraryScreenState::group(const QString &id) const
{
    if (!m_library)
        return std::nullopt;
    for (const LibraryGroup &g : m_library->groups())
        if (g.id() == id)
            return g;
    return std::nullopt;
}

void LibraryScreenState::selectGroup(std::optional<QString> id)
{
    // An unchanged selection ends here; otherwise the groups are redrawn for the selected mark and
    // the items for the new group.
    if (!setSelectedGroup(std::move(id)))
        return;
    showGroups();
    showItems();
}

void LibraryScreenState::showItems()
{
    LibraryItemListModel::View view;
    view.groupId = selectedGroup();
    view.query = query();
    // A search looks through all groups, so its rows name their group, as batch rows do.
    view.allGroups = searching();
    view.groupLine = searching() || batchMode();
    // Batch mode limits the list to the ids the selection holds, so an item added to the store
    // meanwhile does not slip in among the rows being ticked.
    if (batchMode()) {
        const QStringList &ids = selection()->visibleIds();
        view.only = QSet<QString>(ids.begin(), ids.end());
    }
    m_items->setView(std::move(view));
    updateListState();
}

void LibraryScreenState::showGroups()
{
    QList<GroupListModel::Row> rows;
    if (m_library) {
        for (const LibraryGroup &g : m_library->groups()) {
            GroupListModel::Row row;
            row.id = g.id();
            row.name = g.name();
            row.label = g.name();
            row.depth = 0;
            // During a search the results come from every group, so none is marked.
            row.selected = !searching() && selectedGroup() == g.id();
            rows << row;
        }
    }
    m_groups->setRows(std::move(rows));
}

void LibraryScreenState::onStoreChanged()
{
    updateCount();
    // Items that left the store are dropped from a running batch, so a later delete does not count
    // them.
    if (m_library && selection()->active()) {
        QStringList ids;
        for (const LibraryItem &i : m_library->items())
            ids << i.id();
        selection()->retain(ids);
    }
    showGroups();
    if (m_library)
        launch(ensureGroup(), QStringLiteral("keeping a library group"));
    updateListState();
}

QCoro::Task<> LibraryScreenState::ensureGroup()
{
    if (!m_library)
        co_return;
    const QList<LibraryGroup> &groups = m_library->groups();
    // The usual case on a store change: a group exists and only a missing or deleted selection
    // needs replacing, which falls to the first group.
    if (!groups.isEmpty()) {
        if (!selectedGroup() || !group(*selectedGroup()))
            selectGroup(groups.first().id());
        co_return;
    }
    // An index that could not be read is left as it is until the user changes something: the
    // library then shows no group rather than writing one over it at start.
    if (m_ensuring || m_library->openedUnreadable())
        co_return;
    // Each store change launches another ensureGroup(); the flag keeps one that arrives while
    // addGroup() is still waiting from creating a second default group.
    m_ensuring = true;
    QPointer<LibraryScreenState> self(this);
    QPointer<LibraryStore> library(m_library);
    const QString name = ::tr(QStringLiteral("默认"), QStringLiteral("Default"));
    std::optional<LibraryGroup> added;
    try {
        QCoro::Task<LibraryGroup> adding = library->addGroup(name);
        added = co_await std::move(adding);
    } catch (...) {
        // Cleared on failure as well, or no later store change could try again. The error goes on
        // to whoever runs the task.
        if (self)
            self->m_ensuring = false;
        throw;
    }
    if (!self)
        co_return;
    m_ensuring = false;
    // The new group is looked up again, since it may have been removed during the wait. If a store
    // change already selected it, selectGroup() does nothing.
    if (added && group(added->id()))
        selectGroup(added->id());
}

// Compares the batch's ids as sets with those the view is limited to, and rebuilds the view only
// when they differ or the view has no limit yet. The order of the ids plays no part.
void LibraryScreenState::batchRowsChanged()
{
    const QStringList &ids = selection()->visibleIds();
    if (!m_items->view().only || *m_items->view().only != QSet<QString>(ids.begin(), ids.end()))
        showItems();
}

void LibraryScreenState::checkedChanged(const QSet<QString> &ticked) { m_items->setChecked(ticked); }

// ---- taps ----

void LibraryScreenState::tapGroup(const QString &groupId)
{
    if (batchMode() || !group(groupId))
        return;
    selectGroup(groupId);
}

void LibraryScreenState::startBatch()
{
    // A batch works on a settled list, so it does not start during adding or deleting. It takes
    // the ids listed now, so an active search or group narrows what can be ticked.
    if (deleting() || adding() || !m_library)
        return;
    selection()->start(m_items->ids());
}

void LibraryScreenState::toggleSelected(const QString &itemId)
{
    if (!deleting())
        selection()->toggle(itemId);
}

void LibraryScreenState::tapItem(const QString &itemId)
{
    if (batchMode()) {
        toggleSelected(itemId);
        return;
    }
    if (const auto i = item(itemId))
        launch(openItemAsync(*i), QStringLiteral("opening a library item"));
}

void LibraryScreenState::toggleExpanded(const QString &itemId)
{
    // remove() tells whether the id was there, so one call both tests and closes; an id that was
    // not there is opened instead.
    if (!m_expanded.remove(itemId))
        m_expanded.insert(itemId);
    m_items->setExpanded(m_expanded);
}

void LibraryScreenState::addFiles() { launch(addFilesAsync(), QStringLiteral("adding library files")); }

void LibraryScreenState::deleteSelected() { launch(deleteSelectedAsync(), QStringLiteral("deleting library items")); }

void LibraryScreenState::renameItem(const QString &itemId)
{
    if (const auto i = item(itemId))
        launch(renameItemAsync(*i), QStringLiteral("renaming a library item"));
}

void LibraryScreenState::moveItem(const QString &itemId)
{
    if (const auto i = item(itemId))
        launch(moveItemAsync(*i), QStringLiteral("moving a library item"));
}

void LibraryScreenState::deleteItem(const QString &itemId)
{
    if (const auto i = item(itemId))
        launch(deleteItemAsync(*i), QStringLiteral("deleting a library item"));
}

void LibraryScreenState::addGroup()
{
    if (!batchMode())
        launch(addGroupAsync(), QStringLiteral("adding a library group"));
}

void LibraryScreenState::renameGroup(const QString &groupId)
{
    if (const auto g = group(groupId))
        launch(renameGroupAsync(*g), QStringLiteral("renaming a library group"));
}

void LibraryScreenState::deleteGroup(const QString &groupId)
{
    if (const auto g = group(groupId))
        launch(deleteGroupAsync(*g), QStringLiteral("deleting a library group"));
}

void LibraryScreenState::manageGroups()
{
    if (!batchMode())
        launch(manageGroupsAsync(), QStringLiteral("managing library groups"));
}

void LibraryScreenState::reorderItem(int from, int to)
{
    // from and to are row positions within the selected group. Search and batch lists hold other
    // rows, where the same numbers would point at other items.
    if (!m_library || !selectedGroup() || searching() || batchMode() || from == to)
        return;
    QPointer<LibraryStore> library(m_library);
    // The group id is copied at the moment of the drop, so selecting another group afterwards does
    // not redirect the move.
    run(QStringLiteral("reordering library items"), nullptr,
        [library, groupId = *selectedGroup(), from, to](FlowScope &) -> QCoro::Task<> {
            if (library)
                co_await library->reorderItems(groupId, from, to);
        });
}

void LibraryScreenState::reorderGroup(int from, int to)
{
    if (!m_library || from == to)
        return;
    QPointer<LibraryStore> library(m_library);
    run(QStringLiteral("reordering library groups"), nullptr, [library, from, to](FlowScope &) -> QCoro::Task<> {
        if (library)
            co_await library->reorderGroups(from, to);
    });
}

// Gives the item's action runner, or null when the item is unknown or the store refuses its stored
// name. One runner is kept per item id and brought up to date on each call.
FileActionRunner *LibraryScreenState::runner(const QString &itemId)
{
    const auto i = item(itemId);
    if (!i)
        return nullptr;
    QString file;
    try {
        file = m_library->fileOf(*i);
    } catch (const std::exception &) {
        return nullptr;
    }
    const bool picture = isImage() || kPictureExtensions.contains(i->ext());
    // Updated in place rather than replaced, so whoever already holds the pointer sees a new name
    // after a rename.
    if (FileActionRunner *existing = m_runners.find(itemId)) {
        existing->setFile(file);
        existing->setName(i->name());
        existing->setIsImage(picture);
        return existing;
    }
    return m_runners.get(itemId, [&] {
        // Copied into the runner's callback, because this local is gone by the time a toast is
        // shown.
        const auto show = toastFn();
        return new FileActionRunner(
            file, i->name(), picture, [show](const QString &text) { show(text, -1); }, downloadFor(itemId),
            m_deps.fileActions, this);
    });
}

// An empty function means that downloading is not offered, so a caller has to test for it before
// calling. The returned function owns copies of the download and the mark and may outlive the
// screen: the download then runs on and the mark does nothing.
std::function<QCoro::Task<>()> LibraryScreenState::downloadFor(const QString &itemId)
{
    if (!m_deps.downloadMissing)
        return {};
    QPointer<LibraryScreenState> self(this);
    std::function<void(bool)> mark = [self, itemId](bool running) {
        if (self)
            self->markDownload(itemId, running);
    };
    return [download = m_deps.downloadMissing, mark]() { return downloadShown(download, mark); };
}

// Counts the actions waiting per item, not the downloads. Two actions on one file make waiting 2;
// when the first ends it is 1 and the file still shows as downloading, and the second brings it to
// 0 and removes the entry.
void LibraryScreenState::markDownload(const QString &itemId, bool running)
{
    const bool was = downloading();
    if (running) {
        ActiveDownload &d = m_downloads[itemId];
        ++d.waiting;
        // The name is kept in the entry, so the text still has one if the item is deleted during
        // the download.
        if (const auto i = item(itemId))
            d.name = i->name();
    } else {
        auto it = m_downloads.find(itemId);
        // An end without a matching start is ignored, so the count cannot fall below zero.
        if (it == m_downloads.end())
            return;
        if (--it->waiting == 0)
            m_downloads.erase(it);
    }
    QString text;
    // One file is named, as in Downloading "a.pdf"…; two or more give only their number,
    // Downloading 2 files….
    if (m_downloads.size() == 1)
        text = ::tr(QStringLiteral("正在下载「{P0}」…"), QStringLiteral("Downloading \"{P0}\"…"))
                   .replace(QStringLiteral("{P0}"), m_downloads.begin()->name);
    else if (m_downloads.size() > 1)
        text = ::trn(QStringLiteral("正在下载 {P0} 个文件…"), QStringLiteral("Downloading {P0} file…"),
                     QStringLiteral("Downloading {P0} files…"), m_downloads.size());
    const QStringList ids = m_downloads.keys();
    m_items->setDownloading(QSet<QString>(ids.begin(), ids.end()));
    if (text != m_downloadText || was != downloading()) {
        m_downloadText = text;
        Q_EMIT downloadingChanged();
    }
}

void LibraryScreenState::refreshCloudStatus() { m_items->refreshCloud(); }

// ---- flows ----

QCoro::Task<> LibraryScreenState::addFilesAsync()
{
    // Not a coroutine itself: it either returns a finished task or hands everything to flow() with
    // m_adding, which also shuts out a second run while one is going.
    if (adding() || !selectedGroup() || !m_library || !m_deps.filePicker)
        return nothing();
    const QString failure = isImage()
        ? ::tr(QStringLiteral("无法打开相册，请检查是否允许访问照片"),
               QStringLiteral("Cannot open the photo library. Check that photo access is allowed"))
        : ::tr(QStringLiteral("添加失败，请重试"), QStringLiteral("Could not add the file. Please try again"));
    return flow(
        QStringLiteral("adding library files"), &m_adding,
        [this, groupId = *selectedGroup()](FlowScope &scope) -> QCoro::Task<> {
            // Left empty for documents, so the picker is asked without a type filter. The target
            // group was captured at the tap, so the files go there even if another group is
            // selected during the picking.
            QList<FileTypeGroup> filters;
            if (isImage())
                filters << FileTypeGroup{
                    ::tr(QStringLiteral("图片"), QStringLiteral("Images")), kPictureExtensions, {}, {}};
            FilePicker *picker = m_deps.filePicker;
            QCoro::Task<QStringList> picking = picker->openFiles(filters, true);
            const QStringList picked = co_await scope.step(std::move(picking));
            // As many files at once as the machine has cores; the count line follows them.
            LibraryIngestOptions options;
            options.pictures = isImage();
            options.pickLimit = isImage() ? kImagePickLimit : kDocPickLimit;
            options.storedLimit = kImageStoredLimit;
            options.compressor = m_deps.compressor;
            options.parallel = QThread::idealThreadCount();
            QPointer<LibraryScreenState> self(this);
            // The callback holds the screen by QPointer, because a file can finish after the
            // screen has closed.
            options.progress = [self](int done, int total) {
                if (self)
                    self->setAddProgress(done, total);
            };
            // Sets the progress back to 0 of 0 on every way out, including an exception, so the
            // count line does not keep an old "adding 3 of 8". A total of 0 or 1 shows no progress
            // at all.
            struct EndProgress {
                QPointer<LibraryScreenState> self;
                ~EndProgress()
                {
                    if (self)
                        self->setAddProgress(0, 0);
                }
            } endProgress{self};
            setAddProgress(0, int(picked.size()));
            QCoro::Task<LibraryIngestResult> ingesting =
                ingestLibraryFiles(m_library, groupId, picked, std::move(options));
            const LibraryIngestResult outcome = co_await scope.step(std::move(ingesting));
            const int added = outcome.added;
            const int skipped = outcome.skipped;
            // Nothing added and nothing skipped, as after a cancelled picker, ends without a
            // toast.
            if (skipped == 0 && added == 0)
                co_return;
            const QString addedText = ::tr(QStringLiteral("已添加 {P0} 个"), QStringLiteral("Added {P0}"))
                                          .replace(QStringLiteral("{P0}"), QString::number(added));
            QString text = addedText;
            if (skipped > 0) {
                text = ::tr(QStringLiteral("{P0} 个文件超过 {P1} MB，没有添加"),
                            QStringLiteral("{P0} file(s) over {P1} MB were skipped"))
                           .replace(QStringLiteral("{P0}"), QString::number(skipped))
                           .replace(QStringLiteral("{P1}"), QString::number(isImage() ? 10 : 50));
                // Both texts are joined when both happened. With 3 added and 2 skipped in the
                // picture library, text is first "2 file(s) over 10 MB were skipped" and then
                // becomes "Added 3. 2 file(s) over 10 MB were skipped".
                if (added > 0)
                    text = ::tr(QStringLiteral("{P0}，{P1}"), QStringLiteral("{P0}. {P1}"))
                               .replace(QStringLiteral("{P0}"), addedText)
                               .replace(QStringLiteral("{P1}"), text);
            }
            toast(text);
        },
        failure);
}

bool LibraryScreenState::isSynced(const QList<LibraryItem> &items) const
{
    // Without the itemsSynced dependency the answer is no, and the warning is worded for items
    // that are not synced.
    return m_deps.itemsSynced && m_deps.itemsSynced(items);
}

// Builds the confirmation's warning from the sync state and the number of phrases that use the
// pictures. Phrases refer to a picture by its stored file name, not its id, hence the set of
// names. A phrase using two of the chosen pictures counts once, because the inner loop stops at
// the first match.
QString LibraryScreenState::deleteWarning(const QList<LibraryItem> &items) const
{
    int references = 0;
    if (isImage() && m_phraseStore) {
        QSet<QString> names;
        for (const LibraryItem &i : items)
            names.insert(i.file());
        for (const Phrase &p : m_phraseStore->phrases()) {
            for (const QString &image : p.images()) {
                if (names.contains(image)) {
                    ++references;
                    break;
                }
            }
        }
    }
    return deletionWarning(isSynced(items), true, references);
}

QCoro::Task<> LibraryScreenState::deleteSelectedAsync()
{
    if (deleting() || !m_library || !m_deps.dialogs)
        return nothing();
    const QStringList ids = selection()->selectedIds();
    const QSet<QString> chosen(ids.begin(), ids.end());
    QList<LibraryItem> items;
    // Turns the ticked ids into items in the store's order; ids the store no longer has drop out.
    // The flow then works on this copy, whatever is ticked later.
    for (const LibraryItem &i : m_library->items())
        if (chosen.contains(i.id()))
            items << i;
    if (items.isEmpty())
        return nothing();
    return flow(
        QStringLiteral("deleting library items"), &m_deleting,
        [this, items](FlowScope &scope) -> QCoro::Task<> {
            const QString warning = deleteWarning(items);
            Dialogs *dialogs = m_deps.dialogs;
            const int count = int(items.size());
            QCoro::Task<bool> asking = confirmBatchDelete(dialogs, count, warning);
            const bool yes = co_await scope.step(std::move(asking));
            if (!yes)
                co_return;
            // Deleted one after another. If one fails, the exception leaves the loop: the earlier
            // items are gone, the rest stay, and the batch remains open because finish() comes
            // last.
            for (const LibraryItem &i : items) {
                QCoro::Task<> deleting = removeItem(i);
                co_await scope.step(std::move(deleting));
            }
            selection()->finish();
        },
        ::tr(QStringLiteral("删除失败，请重试"), QStringLiteral("Could not delete. Please try again")));
}

// Opens a picture in the viewer page and any other file through the platform's opener. It does not
// run in a flow(), so it checks self by hand after each wait.
QCoro::Task<> LibraryScreenState::openItemAsync(LibraryItem item)
{
    QPointer<LibraryScreenState> self(this);
    QString file;
    try {
        // A stored name the store refuses throws and leaves file empty, which reads as a missing
        // file just below.
        file = m_library ? m_library->fileOf(item) : QString();
    } catch (const std::exception &) {
    }
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        toast(::tr(QStringLiteral("文件不见了"), QStringLiteral("The file is missing")));
        co_return;
    }
    if (isImage()) {
        Navigator *navigator = m_deps.navigator;
        // While a viewer is open a second tap does nothing, so a quick double tap does not stack
        // two pages.
        if (!navigator || m_viewer)
            co_return;
        ImageViewerState::Deps deps;
        deps.store = m_library;
        deps.itemId = item.id();
        // The callbacks reach the screen through self and give null or a finished task once it is
        // gone.
        deps.runnerFor = [self](const QString &id) { return self ? self->runner(id) : nullptr; };
        deps.onRename = [self](LibraryItem i) { return self ? self->renameItemAsync(i) : nothing(); };
        deps.onMove = [self](LibraryItem i) { return self ? self->moveItemAsync(i) : nothing(); };
        deps.onDelete = [self](LibraryItem i) { return self ? self->deleteItemAsync(i) : nothing(); };
        deps.navigator = navigator;
        auto *viewer = new ImageViewerState(std::move(deps), this);
        m_viewer = viewer;
        QVariantMap properties{{QStringLiteral("viewer"), QVariant::fromValue(viewer)}};
        const QUrl page(QStringLiteral("qrc:/qt/qml/Quipstow/screens/library/ImageViewerPage.qml"));
        const QString route = QString::fromLatin1(ImageViewerState::kRouteName);
        QCoro::Task<QVariant> shown = navigator->push(route, page, properties);
        co_await std::move(shown);
        // The viewer is a child of the screen. If the screen was destroyed during the wait, the
        // viewer went with it and the pointer must not be touched; otherwise it is released here,
        // after the push has ended.
        if (self)
            viewer->deleteLater();
        co_return;
    }
    FileOpener *opener = m_deps.fileOpener;
    OpenFileResult result;
    // The starting value covers a missing opener, so that case ends in the same toast as a file no
    // app can open.
    result.type = OpenFileResult::noAppToOpen;
    if (opener) {
        try {
            QCoro::Task<OpenFileResult> opening = opener->open(file);
            result = co_await std::move(opening);
        } catch (const std::exception &) {
            result.type = OpenFileResult::error;
        }
    }
    if (self && result.type != OpenFileResult::done)
        self->toast(::tr(QStringLiteral("没有能打开这个文件的应用，可以点 ⋮ 选“发送”"),
                         QStringLiteral("No app can open this file. Use ⋮ → Send instead")));
}

QCoro::Task<> LibraryScreenState::renameItemAsync(LibraryItem item)
{
    return flow(QStringLiteral("renaming a library item"), nullptr, [this, item](FlowScope &scope) -> QCoro::Task<> {
        const QString ext = item.ext();
        PromptSpec spec;
        spec.title = ::tr(QStringLiteral("重命名"), QStringLiteral("Rename"));
        // Only the part before the extension is offered for editing: "photo.jpg" has 9 characters,
        // less 3 for "jpg" and 1 for the dot, which leaves the first 5, "photo". A name without an
        // extension is offered whole.
        spec.initial = ext.isEmpty() ? item.name() : item.name().left(item.name().size() - ext.size() - 1);
        if (!ext.isEmpty()) {
            spec.suffix = QStringLiteral(".") + ext;
            spec.helperText =
                ::tr(QStringLiteral("后缀不能修改"), QStringLiteral("The file extension cannot be changed"));
        }
        spec.okLabel = ::tr(QStringLiteral("确定"), QStringLiteral("OK"));
        spec.cancelLabel = ::tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
        spec.key = QStringLiteral("rename-item-dialog");
        Dialogs *dialogs = m_deps.dialogs;
        if (!dialogs)
            co_return;
        QPointer<LibraryStore> library(m_library);
        QCoro::Task<std::optional<QString>> asking = dialogs->promptText(spec);
        const std::optional<QString> name = co_await scope.step(std::move(asking));
        // A cancelled dialog and a blank name both become an empty string and change nothing.
        const QString trimmed = name ? name->trimmed() : QString();
        if (trimmed.isEmpty() || !library)
            co_return;
        const QString id = item.id();
        QCoro::Task<> renaming = library->renameItem(id, trimmed);
        co_await std::move(renaming);
    });
}

QCoro::Task<> LibraryScreenState::moveItemAsync(LibraryItem item)
{
    return flow(QStringLiteral("moving a library item"), nullptr, [this, item](FlowScope &scope) -> QCoro::Task<> {
        QPointer<LibraryStore> library(m_library);
        Dialogs *dialogs = m_deps.dialogs;
        if (!library || !dialogs)
            co_return;
        ChoiceSpec spec;
        spec.title = ::tr(QStringLiteral("移动到哪个分组"), QStringLiteral("Move to which group"));
        spec.style = ChoiceStyle::bottomSheet;
        spec.key = QStringLiteral("move-item-sheet");
        // Asked of the store again, since the item passed in is a copy and may have been moved
        // since it was taken. The copy's group serves only when the store no longer has the item.
        const QString current = library->item(item.id()) ? library->item(item.id())->groupId() : item.groupId();
        for (const LibraryGroup &g : library->groups())
            spec.options << ChoiceOption{g.id(), g.name(), g.id() == current};
        QCoro::Task<std::optional<QString>> asking = dialogs->chooseOne(spec);
        const std::optional<QString> chosen = co_await scope.step(std::move(asking));
        // The store may have gone while the sheet was open, so it is tested again along with the
        // choice; picking the current group writes nothing.
        if (!chosen || *chosen == current || !library)
            co_return;
        const QString id = item.id();
        const QString target = *chosen;
        QCoro::Task<> moving = library->moveItem(id, target);
        co_await std::move(moving);
        // The move is awaited directly rather than through scope.step(), so the scope is asked
        // here before the toast uses the screen.
        scope.checkOpen();
        toast(::tr(QStringLiteral("已移动"), QStringLiteral("Moved")));
    });
}

QCoro::Task<> LibraryScreenState::deleteItemAsync(LibraryItem item)
{
    return flow(QStringLiteral("deleting a library item"), nullptr, [this, item](FlowScope &scope) -> QCoro::Task<> {
        Dialogs *dialogs = m_deps.dialogs;
        if (!dialogs)
            co_return;
        ConfirmSpec spec;
        spec.title = ::tr(QStringLiteral("删除「{P0}」？"), QStringLiteral("Delete \"{P0}\"?"))
                         .replace(QStringLiteral("{P0}"), item.name());
        // Worked out before the dialog opens, so it describes the phrases and the sync state at
        // that moment.
        spec.text = deleteWarning({item});
        spec.cancelLabel = ::tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
        spec.okLabel = ::tr(QStringLiteral("删除"), QStringLiteral("Delete"));
        spec.destructive = true;
        spec.key = QStringLiteral("delete-item-dialog");
        QCoro::Task<bool> asking = dialogs->confirm(spec);
        const bool yes = co_await scope.step(std::move(asking));
        if (yes) {
            QCoro::Task<> deleting = removeItem(item);
            co_await std::move(deleting);
        }
    });
}

// Takes a picture out of the phrases that use it, then deletes the item. In this order a failed
// phrase update throws before the deletion, and no phrase is left pointing at a picture that is
// gone. After the first wait only the two guarded store pointers and the copied item are used, not
// the screen.
QCoro::Task<> LibraryScreenState::removeItem(LibraryItem item)
{
    QPointer<LibraryStore> library(m_library);
    QPointer<PhraseStore> phrases(m_phraseStore);
    if (isImage() && phrases) {
        // Iterates over its own list, because updatePhrase() changes the phrases while the loop is
        // waiting.
        const QList<Phrase> all = phrases->allPhrases();
        for (const Phrase &p : all) {
            if (!p.images().contains(item.file()))
                continue;
            QStringList kept = p.images();
            // Takes out repeats too: images a, b, a with a deleted leaves b.
            kept.removeAll(item.file());
            PhraseChanges changes;
            changes.images = kept;
            const QString id = p.id();
            QCoro::Task<> updating = phrases->updatePhrase(id, changes);
            co_await std::move(updating);
            // The phrase store went away during the update; the remaining phrases are skipped, but
            // the item is still deleted below.
            if (!phrases)
                break;
        }
    }
    if (library) {
        const QString id = item.id();
        QCoro::Task<> deleting = library->deleteItem(id);
        co_await std::move(deleting);
    }
}

QCoro::Task<> LibraryScreenState::shareItemAsync(LibraryItem item)
{
    return flow(
        QStringLiteral("sharing a library item"), &m_sharing,
        [this, item](FlowScope &scope) -> QCoro::Task<> {
            QPointer<LibraryStore> library(m_library);
            if (!library)
                co_return;
            QString file = library->fileOf(item);
            // A file already on the device is shared without a download. downloadFor() wraps the
            // download so that the screen shows it as running.
            if (!QFileInfo::exists(file) && m_deps.downloadMissing) {
                const std::function<QCoro::Task<>()> download = downloadFor(item.id());
                QCoro::Task<> downloading = download();
                co_await scope.step(std::move(downloading));
            }
            // Checked again, because a download may end without an error and still leave no file
            // at this path.
            if (!QFileInfo::exists(file)) {
                toast(::tr(QStringLiteral("文件尚未下载到本机，请稍后重试"),
                           QStringLiteral("File is not on this device. Download it and try again.")));
                co_return;
            }
            // Receivers see the file's own name, so a copy named after the item is shared in place
            // of the stored file.
            const QString copy = namedShareFile(file, item.name());
            ShareSheet *sheet = m_deps.shareSheet;
            // Thrown rather than returned, so that the flow ends as a failure and its message
            // appears.
            if (!sheet)
                throw AppError(AppError::Kind::platform, QStringLiteral("no share sheet"));
            ShareRequest request;
            request.files = {copy};
            QCoro::Task<ShareResultStatus> sharing = sheet->share(request);
            co_await scope.step(std::move(sharing));
        },
        ::tr(QStringLiteral("分享失败，请重试"), QStringLiteral("Could not share. Please try again.")));
}

// ---- groups ----

QCoro::Task<> LibraryScreenState::addGroupAsync()
{
    return flow(QStringLiteral("adding a library group"), nullptr, [this](FlowScope &scope) -> QCoro::Task<> {
        QCoro::Task<std::optional<LibraryGroup>> adding = addGroupFlow(scope, dialogs(), m_library);
        const std::optional<LibraryGroup> added = co_await scope.step(std::move(adding));
        // A cancelled dialog gives no group, and the selection stays as it was.
        if (added)
            selectGroup(added->id());
    });
}

QCoro::Task<> LibraryScreenState::renameGroupAsync(LibraryGroup group)
{
    return flow(QStringLiteral("renaming a library group"), nullptr, [this, group](FlowScope &scope) -> QCoro::Task<> {
        QCoro::Task<> renaming = renameGroupFlow(scope, dialogs(), m_library, group);
        co_await std::move(renaming);
    });
}

QCoro::Task<> LibraryScreenState::manageGroupsAsync()
{
    Dialogs *d = dialogs();
    if (!d)
        co_return;
    SheetSpec spec;
    spec.view = QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/library/LibraryGroupSheet.qml"));
    // The sheet works directly on this state. Nothing of the screen is used after the wait, so
    // there is no self to check.
    spec.model = this;
    spec.bottomSheet = true;
    spec.heightRatio = 0.6;
    spec.key = QStringLiteral("manage-groups-sheet");
    QCoro::Task<QVariant> sheet = d->openSheet(spec);
    co_await std::move(sheet);
}

// When the selected group is the one deleted, the store's change reaches ensureGroup(), which
// selects the first remaining group or adds a default one if none is left.
QCoro::Task<> LibraryScreenState::deleteGroupAsync(LibraryGroup group)
{
    return flow(QStringLiteral("deleting a library group"), nullptr, [this, group](FlowScope &scope) -> QCoro::Task<> {
        QCoro::Task<> deleting = deleteGroupFlow(scope, dialogs(), toastFn(), m_library, group);
        co_await std::move(deleting);
    });
}

// Copies a file into a fresh folder under its display name and returns the copy's path. A folder
// per call lets two items with the same name be shared without one copy getting in the other's
// way. Failures to create or copy are thrown as StorageError.
QString namedShareFile(const QString &file, const QString &displayName)
{
    const QString base = QDir(privateTempDir()).filePath(QStringLiteral("quipstow-named-exports"));
    if (!QDir().mkpath(base))
        throw StorageError(errno, QStringLiteral("cannot create ") + base);
    // Limits the folder to its owner, since it holds copies of the user's files.
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTemporaryDir folder(QDir(base).filePath(QStringLiteral("export-XXXXXX")));
    if (!folder.isValid())
        throw StorageError(errno, QStringLiteral("cannot create a folder in ") + base);
    // Otherwise the folder would be deleted when this function returns, before the receiver has
    // read the copy.
    folder.setAutoRemove(false);
    const QString target = QDir(folder.path()).filePath(shareSafeFileName(displayName));
    QFile source(file);
    // QFile::copy() does not overwrite an existing file; the new folder is empty, so the target
    // name is free.
    if (!source.copy(target))
        throw StorageError(source, 0, QStringLiteral("cannot copy ") + file);
    return target;
}
