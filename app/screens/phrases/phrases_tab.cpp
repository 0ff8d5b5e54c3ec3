#include "screens/phrases/phrases_tab.h"

#include "data/last_group_store.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "embedder/services/share_sheet.h"
#include "embedder/services/window_control.h"
#include "foundation/app_error.h"
#include "foundation/detached.h"
#include "l10n/lang.h"
#include "platform/clipboard_service.h"
#include "platform/file_staging.h"
#include "platform/share_staging.h"
#include "screens/phrases/group_flows.h"
#include "sync/sync_service.h"
#include "widgets/phrase_actions.h"
#include "widgets/toasts.h"

#include <QHash>

namespace {
const QString kAdd = QStringLiteral("__add");
const QString kManage = QStringLiteral("__manage");

QCoro::Task<> saveLastGroup(std::shared_ptr<LastGroupStore> store, QString id) { co_await store->save(id); }

QString couldNotCopy()
{
    return tr(QStringLiteral("复制失败，请重试"), QStringLiteral("Could not copy. Please try again."));
}

QCoro::Task<> nothing() { co_return; }
}  // namespace

PhrasesTabState::PhrasesTabState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_selection(new BatchSelection(this)),
      m_phrases(new PhraseListModel(m_deps.store, this)), m_groups(new GroupListModel(this)),
      m_managedGroups(new GroupListModel(this)), m_deleting([this] { Q_EMIT deletingChanged(); }),
      m_copying([this] { Q_EMIT copyingChanged(); })
{
    if (!m_deps.lastGroupStorage)
        m_deps.lastGroupStorage = createLastGroupStorage();
    m_lastGroup = std::make_shared<LastGroupStore>(m_deps.lastGroupStorage);

    connect(m_selection, &BatchSelection::changed, this, &PhrasesTabState::onSelectionChanged);
    connect(m_phrases, &PhraseListModel::countChanged, this, &PhrasesTabState::updateListState);
    if (m_deps.store) {
        connect(m_deps.store, &PhraseRepository::groupsChanged, this, &PhrasesTabState::onGroupsChanged);
        connect(m_deps.store, &PhraseRepository::replaced, this, &PhrasesTabState::onGroupsChanged);
        connect(m_deps.store, &PhraseRepository::changed, this, &PhrasesTabState::onStoreChanged);
        const auto groups = m_deps.store->groups();
        if (!groups.isEmpty())
            m_selectedGroupId = groups.first().id();
    }
    updateLabel();
    updateCounts();
    showGroups();
    showPhrases(Refresh::reset);
    launchDetached(restoreLastGroup(), QStringLiteral("restoring the last group"));
}

PhrasesTabState::~PhrasesTabState() = default;

// ---- what the tab shows ----

std::optional<PhraseGroup> PhrasesTabState::group(const QString &id) const
{
    if (!m_deps.store)
        return std::nullopt;
    return m_deps.store->groupById(id);
}

QString PhrasesTabState::groupName(const QString &groupId) const
{
    const auto g = group(groupId);
    return g ? m_deps.store->groupLabel(*g) : QString();
}

void PhrasesTabState::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    setSearching(!m_query.trimmed().isEmpty());
    showPhrases(Refresh::reset);
}

void PhrasesTabState::setSearching(bool searching)
{
    if (searching == m_searching)
        return;
    const bool line = showGroupLine();
    m_searching = searching;
    Q_EMIT searchingChanged();
    if (line != showGroupLine())
        Q_EMIT showGroupLineChanged();
    showGroups();  // no row is highlighted while searching
}

void PhrasesTabState::selectGroup(std::optional<QString> id)
{
    if (id == m_selectedGroupId)
        return;
    m_selectedGroupId = std::move(id);
    Q_EMIT selectedGroupChanged();
    updateLabel();
}

void PhrasesTabState::updateLabel()
{
    const QString label = m_selectedGroupId ? groupName(*m_selectedGroupId) : QString();
    if (label == m_selectedGroupLabel)
        return;
    m_selectedGroupLabel = label;
    Q_EMIT selectedGroupLabelChanged();
}

void PhrasesTabState::updateCounts()
{
    const int total = m_deps.store ? int(m_deps.store->phrases().size()) : 0;
    if (total != m_totalCount) {
        m_totalCount = total;
        Q_EMIT totalCountChanged();
    }
    const QString text = ::trn(QStringLiteral("共 {P0} 条常用语"), QStringLiteral("{P0} phrase"),
                               QStringLiteral("{P0} phrases"), m_totalCount);
    if (text != m_countText) {
        m_countText = text;
        Q_EMIT countTextChanged();
    }
}

void PhrasesTabState::updateListState()
{
    ListState state;
    if (m_totalCount == 0 && !m_searching)
        state = ListState::EmptyLibrary;
    else if (!m_selectedGroupId)
        state = ListState::NoGroup;
    else if (m_phrases->rowCount() > 0)
        state = (m_searching || m_batchMode) ? ListState::Plain : ListState::Reorder;
    else
        state = m_searching ? ListState::NoMatch : ListState::EmptyGroup;
    if (state == m_listState)
        return;
    m_listState = state;
    Q_EMIT listStateChanged();
}

void PhrasesTabState::showPhrases(Refresh how)
{
    PhraseListModel::View view;
    view.groupId = m_selectedGroupId;
    view.query = m_query;
    view.allGroups = m_searching && !m_batchMode;
    view.groupLine = showGroupLine();
    m_batchIds = m_batchMode ? m_selection->visibleIds() : QStringList();
    if (m_batchMode)
        view.only = QSet<QString>(m_batchIds.begin(), m_batchIds.end());
    if (how == Refresh::reset)
        m_phrases->setView(std::move(view));
    else
        m_phrases->updateView(std::move(view));
    updateListState();
}

QStringList PhrasesTabState::visibleGroupIds() const
{
    QStringList ids;
    for (const GroupListModel::Row &row : m_groups->rows())
        ids << row.id;
    return ids;
}

void PhrasesTabState::showGroups()
{
    const QList<PhraseGroup> groups = m_deps.store ? m_deps.store->groups() : QList<PhraseGroup>();
    QHash<QString, std::optional<QString>> parentOf;
    QSet<QString> parents;
    for (const auto &g : groups) {
        parentOf.insert(g.id(), g.parentId());
        if (g.parentId())
            parents.insert(*g.parentId());
    }
    // The selected group is always listed: open its ancestors.
    if (m_selectedGroupId && parentOf.contains(*m_selectedGroupId)) {
        auto parent = parentOf.value(*m_selectedGroupId);
        for (int guard = 0; parent && guard < 10; ++guard) {
            m_expandedGroups.insert(*parent);
            if (!parentOf.contains(*parent))
                break;
            parent = parentOf.value(*parent);
        }
    }
    QList<GroupListModel::Row> visible;
    QList<GroupListModel::Row> all;
    for (const auto &g : groups) {
        GroupListModel::Row row;
        row.id = g.id();
        row.name = g.name();
        row.label = m_deps.store->groupLabel(g);
        row.depth = m_deps.store->groupDepth(g);
        row.canAddChild = row.depth < 3;
        all << row;
        bool listed = true;
        auto parent = g.parentId();
        for (int guard = 0; parent && guard < 10; ++guard) {
            if (!parentOf.contains(*parent))
                break;  // an id that names no group: listed
            if (!m_expandedGroups.contains(*parent)) {
                listed = false;
                break;
            }
            parent = parentOf.value(*parent);
        }
        if (!listed)
            continue;
        row.selected = !m_searching && m_selectedGroupId == g.id();
        if (parents.contains(g.id()))
            row.expanded = m_expandedGroups.contains(g.id());
        visible << row;
    }
    m_groups->setRows(std::move(visible));
    m_managedGroups->setRows(std::move(all));
}

void PhrasesTabState::onGroupsChanged()
{
    if (!m_selectedGroupId || !group(*m_selectedGroupId)) {
        const auto groups = m_deps.store->groups();
        selectGroup(groups.isEmpty() ? std::nullopt : std::optional<QString>(groups.first().id()));
        showPhrases(Refresh::byRow);
    }
    updateLabel();
    showGroups();
}

void PhrasesTabState::onStoreChanged()
{
    updateCounts();
    if (m_selection->active()) {
        QStringList ids;
        if (m_selectedGroupId)
            for (const auto &p : m_deps.store->phrasesIn(*m_selectedGroupId))
                ids << p.id();
        m_selection->retain(ids);
    }
    updateListState();
}

void PhrasesTabState::onSelectionChanged()
{
    const bool batch = m_selection->active();
    if (batch != m_batchMode) {
        const bool line = showGroupLine();
        m_batchMode = batch;
        Q_EMIT batchModeChanged();
        if (line != showGroupLine())
            Q_EMIT showGroupLineChanged();
        showPhrases(Refresh::reset);
    } else if (batch && m_selection->visibleIds() != m_batchIds) {
        showPhrases(Refresh::byRow);  // rows that left the group leave the batch
    }
    const QStringList &ticked = m_selection->selectedIds();
    m_phrases->setChecked(QSet<QString>(ticked.begin(), ticked.end()));
}

QCoro::Task<> PhrasesTabState::restoreLastGroup()
{
    QPointer<PhrasesTabState> self(this);
    auto store = m_lastGroup;
    const auto id = co_await store->load();
    if (!self || !id || !self->group(*id))
        co_return;
    self->selectGroup(*id);
    self->showGroups();
    self->showPhrases(Refresh::reset);
}

// ---- taps ----

void PhrasesTabState::tapGroup(const QString &groupId)
{
    if (!m_deps.store || !group(groupId))
        return;
    bool hasChildren = false;
    for (const auto &g : m_deps.store->groups())
        if (g.parentId() == groupId)
            hasChildren = true;
    if (hasChildren) {
        if (m_expandedGroups.contains(groupId)) {
            for (const auto &id : m_deps.store->groupAndDescendantIds(groupId))
                m_expandedGroups.remove(id);
        } else {
            m_expandedGroups.insert(groupId);
        }
    }
    const bool other = m_selectedGroupId != groupId;
    selectGroup(groupId);
    showGroups();
    if (other)
        showPhrases(Refresh::reset);
    launchDetached(saveLastGroup(m_lastGroup, groupId), QStringLiteral("saving the last group"));
}

void PhrasesTabState::chooseMenuEntry(const QString &value)
{
    if (value == kAdd)
        requestAddGroup();
    else if (value == kManage)
        requestManageGroups();
    else
        tapGroup(value);  // an id that names no group any more does nothing
}

void PhrasesTabState::togglePinned()
{
    m_pinned = !m_pinned;
    Q_EMIT pinnedChanged();
    if (WindowControl *window = m_deps.windowControl) {
        const bool onTop = m_pinned;
        launch(flow(QStringLiteral("always on top"), nullptr,
                    [window, onTop](FlowScope &) -> QCoro::Task<> { co_await window->setAlwaysOnTop(onTop); }),
               QStringLiteral("always on top"));
    }
}

void PhrasesTabState::toggleExpanded(const QString &phraseId)
{
    if (!m_expandedPhrases.remove(phraseId))
        m_expandedPhrases.insert(phraseId);
    m_phrases->setExpanded(m_expandedPhrases);
}

void PhrasesTabState::tapPhrase(const QString &phraseId)
{
    if (batchMode()) {
        if (!deleting())
            m_selection->toggle(phraseId);
        return;
    }
    copyPhrase(phraseId);
}

void PhrasesTabState::copyPhrase(const QString &phraseId)
{
    if (batchMode() || !m_deps.store)
        return;
    if (const auto phrase = m_deps.store->phraseById(phraseId))
        launch(copy(*phrase), QStringLiteral("copying a phrase"));
}

void PhrasesTabState::copyImage(const QString &name)
{
    if (!batchMode())
        launch(copyImageAsync(name), QStringLiteral("copying a picture"));
}

// ---- flows ----

void PhrasesTabState::toast(const QString &text, int milliseconds)
{
    if (Toasts *t = toasts())
        t->show(text, milliseconds);
}

QCoro::Task<> PhrasesTabState::flow(QString label, BusyFlag *busy, std::function<QCoro::Task<>(FlowScope &)> body,
                                    QString failureText, int failureMs)
{
    UserFlow spec;
    spec.label = std::move(label);
    spec.toasts = toasts();
    spec.failureText = std::move(failureText);
    spec.failureMs = failureMs;
    return runUserFlow(this, busy, std::move(spec), std::move(body));
}

void PhrasesTabState::launch(QCoro::Task<> task, const QString &label) { launchDetached(std::move(task), label); }

QStringList PhrasesTabState::imagePaths(const QStringList &names) const
{
    QStringList paths;
    for (const auto &name : names)
        paths << m_deps.store->imageFile(name);
    return paths;
}

QHash<QString, QString> PhrasesTabState::attachmentNames(const Phrase &phrase) const
{
    QHash<QString, QString> titles;
    for (const auto &a : phrase.attachments())
        titles.insert(m_deps.store->imageFile(a.name()), a.title());
    return titles;
}

QCoro::Task<> PhrasesTabState::copy(Phrase phrase)
{
    return flow(
        QStringLiteral("copying a phrase"), &m_copying,
        [this, phrase](FlowScope &scope) -> QCoro::Task<> {
            QStringList attachmentPaths;
            for (const auto &a : phrase.attachments())
                attachmentPaths << m_deps.store->imageFile(a.name());
            const QStringList pictures = imagePaths(phrase.images());
            const QStringList paths = pictures + attachmentPaths;
            if (paths.isEmpty() && phrase.content().trimmed().isEmpty())
                co_return;
            if (!phrase.attachments().isEmpty()) {
                co_await shareFiles(phrase.content(), paths, attachmentNames(phrase));
                co_return;
            }
            if (!m_deps.copyToClipboard)
                throw AppError(AppError::Kind::platform, QStringLiteral("no clipboard"));
            auto copyFn = m_deps.copyToClipboard;
            co_await scope.step(copyFn(pictures, std::optional<QString>(phrase.content())));
            toast(::tr(QStringLiteral("已复制"), QStringLiteral("Copied")));
        },
        couldNotCopy(), 800);
}

QCoro::Task<> PhrasesTabState::copyImageAsync(QString name)
{
    return flow(
        QStringLiteral("copying a picture"), &m_copying,
        [this, name](FlowScope &scope) -> QCoro::Task<> {
            const QStringList paths = imagePaths({name});
            if (!m_deps.copyToClipboard)
                throw AppError(AppError::Kind::platform, QStringLiteral("no clipboard"));
            auto copyFn = m_deps.copyToClipboard;
            co_await scope.step(copyFn(paths, std::nullopt));
            toast(::tr(QStringLiteral("已复制图片"), QStringLiteral("Image copied")));
        },
        couldNotCopy(), 800);
}

QCoro::Task<> PhrasesTabState::shareFiles(QString text, QStringList paths, QHash<QString, QString> titles)
{
    QPointer<PhrasesTabState> self(this);
    ShareSheet *sheet = m_deps.shareSheet;
    if (!sheet)
        throw AppError(AppError::Kind::platform, QStringLiteral("no share sheet"));
    const std::optional<QRectF> anchor = m_anchorRect.isValid() ? std::optional<QRectF>(m_anchorRect) : std::nullopt;
    const ShareStage stage = co_await ShareStage::prepare(paths, titles);
    if (!self) {
        stage.cleanup();
        co_return;
    }
    // The staged copies may be pasted, attached or opened after the sheet has closed: they stay
    // until a later share removes stages older than a day. Only a share that handed nothing out
    // cleans up now.
    ShareResultStatus outcome = ShareResultStatus::dismissed;
    try {
        ShareRequest request;
        request.text = text;
        request.files = stage.paths;
        request.anchor = anchor;
        outcome = co_await sheet->share(request);
    } catch (...) {
        stage.cleanup();
        throw;
    }
    if (outcome == ShareResultStatus::dismissed)
        stage.cleanup();
}

void PhrasesTabState::startBatch()
{
    if (deleting() || !m_deps.store)
        return;
    QStringList ids;
    if (m_selectedGroupId)
        for (const auto &p : m_deps.store->search(m_selectedGroupId, m_query))
            ids << p.id();
    m_selection->start(ids);
}

void PhrasesTabState::toggleSelected(const QString &phraseId)
{
    if (!deleting())
        m_selection->toggle(phraseId);
}

bool PhrasesTabState::isSynced() const
{
    if (m_deps.synced)
        return m_deps.synced();
    return m_deps.syncService && m_deps.syncService->token().has_value();
}

void PhrasesTabState::deleteSelected() { launch(deleteSelectedAsync(), QStringLiteral("deleting phrases")); }

QCoro::Task<> PhrasesTabState::deleteSelectedAsync()
{
    // Not a coroutine itself: a lambda made inside one may lose what it captures (GCC 12).
    const QStringList ids = m_selection->selectedIds();
    if (ids.isEmpty() || !dialogs())
        return nothing();
    return flow(
        QStringLiteral("deleting phrases"), &m_deleting,
        [this, ids, groupId = m_selectedGroupId](FlowScope &scope) -> QCoro::Task<> {
            QPointer<PhraseStore> store(m_deps.store);
            const QString warning = deletionWarning(isSynced());
            const bool yes = co_await scope.step(confirmBatchDelete(dialogs(), int(ids.size()), warning));
            if (!yes)
                co_return;
            // Once confirmed, every deletion is made, even when the tab goes meanwhile.
            for (const auto &id : ids) {
                if (!store)
                    break;
                const auto phrase = store->phraseById(id);
                if (!phrase || phrase->groupId() != groupId)
                    continue;  // gone, or moved to another group meanwhile
                co_await store->deletePhrase(id);
            }
            scope.checkOpen();
            m_selection->finish();
        },
        ::tr(QStringLiteral("删除失败，请重试"), QStringLiteral("Could not delete. Please try again")));
}

void PhrasesTabState::requestDeletePhrase(const QString &phraseId)
{
    if (!m_deps.store || !dialogs())
        return;
    const auto phrase = m_deps.store->phraseById(phraseId);
    if (!phrase)
        return;
    launch(flow(QStringLiteral("deleting a phrase"), nullptr,
                [dialogs = dialogs(), store = m_deps.store, phrase = *phrase](FlowScope &) -> QCoro::Task<> {
                    co_await ::deletePhrase(dialogs, store, phrase);
                }),
           QStringLiteral("deleting a phrase"));
}

void PhrasesTabState::requestMovePhrase(const QString &phraseId)
{
    if (!m_deps.store || !dialogs())
        return;
    const auto phrase = m_deps.store->phraseById(phraseId);
    if (!phrase)
        return;
    launch(flow(QStringLiteral("moving a phrase"), nullptr,
                [this, phrase = *phrase](FlowScope &) -> QCoro::Task<> {
                    QPointer<PhrasesTabState> self(this);
                    ToastFn toastFn = [self](const QString &text, int ms) {
                        if (self)
                            self->toast(text, ms);
                    };
                    co_await ::movePhrase(dialogs(), m_deps.store, phrase, toastFn);
                }),
           QStringLiteral("moving a phrase"));
}

void PhrasesTabState::requestEditPhrase(const QString &phraseId)
{
    if (!m_deps.store)
        return;
    if (const auto phrase = m_deps.store->phraseById(phraseId))
        Q_EMIT editRequested(phrase->id(), phrase->groupId());
}

void PhrasesTabState::requestNewPhrase()
{
    if (batchMode() || !m_selectedGroupId)
        return;
    Q_EMIT editRequested(QString(), *m_selectedGroupId);
}

void PhrasesTabState::reorderPhrase(int from, int to)
{
    if (!m_deps.store || !m_selectedGroupId || searching() || batchMode() || from == to)
        return;
    launch(flow(QStringLiteral("reordering phrases"), nullptr,
                [store = m_deps.store, groupId = *m_selectedGroupId, from, to](FlowScope &) -> QCoro::Task<> {
                    co_await store->reorderPhrases(groupId, from, to);
                }),
           QStringLiteral("reordering phrases"));
}

void PhrasesTabState::reorderGroup(int from, int to)
{
    if (!m_deps.store || from == to)
        return;
    launch(flow(QStringLiteral("reordering groups"), nullptr,
                [store = m_deps.store, from, to](FlowScope &) -> QCoro::Task<> {
                    co_await store->reorderGroups(from, to);
                }),
           QStringLiteral("reordering groups"));
}

FileActionRunner *PhrasesTabState::imageRunner(const QString &name)
{
    if (auto runner = m_runners.value(name))
        return runner;
    if (!m_deps.store)
        return nullptr;
    QString file;
    try {
        file = m_deps.store->imageFile(name);
    } catch (const std::exception &) {
        return nullptr;
    }
    QPointer<PhrasesTabState> self(this);
    auto *runner = new FileActionRunner(
        file, name, true,
        [self](const QString &text) {
            if (self)
                self->toast(text);
        },
        {}, m_deps.fileActions, this);
    m_runners.insert(name, runner);
    return runner;
}

void PhrasesTabState::showImageMenu(const QString &name, qreal windowX, qreal windowY)
{
    if (batchMode() || !dialogs())
        return;
    if (auto *runner = imageRunner(name))
        launch(showFileActionMenu(dialogs(), QPointF(windowX, windowY), runner), QStringLiteral("picture menu"));
}

// ---- groups ----

void PhrasesTabState::requestAddGroup()
{
    if (!batchMode())
        launch(addGroup(), QStringLiteral("adding a group"));
}

void PhrasesTabState::requestRenameGroup(const QString &groupId)
{
    if (const auto g = group(groupId))
        launch(renameGroup(*g), QStringLiteral("renaming a group"));
}

void PhrasesTabState::requestAddSubGroup(const QString &groupId)
{
    if (const auto g = group(groupId))
        launch(addSubGroup(*g), QStringLiteral("adding a subgroup"));
}

void PhrasesTabState::requestDeleteGroup(const QString &groupId)
{
    if (const auto g = group(groupId))
        launch(confirmDeleteGroup(*g), QStringLiteral("deleting a group"));
}

void PhrasesTabState::requestManageGroups()
{
    if (!batchMode())
        launch(manageGroups(), QStringLiteral("managing groups"));
}

QCoro::Task<> PhrasesTabState::addGroup()
{
    return flow(QStringLiteral("adding a group"), nullptr, [this](FlowScope &scope) -> QCoro::Task<> {
        const std::optional<PhraseGroup> created = co_await scope.step(addGroupFlow(dialogs(), m_deps.store));
        if (created) {
            selectGroup(created->id());
            showGroups();
            showPhrases(Refresh::reset);
        }
    });
}

QCoro::Task<> PhrasesTabState::addSubGroup(PhraseGroup parent)
{
    return flow(QStringLiteral("adding a subgroup"), nullptr, [this, parent](FlowScope &scope) -> QCoro::Task<> {
        const std::optional<PhraseGroup> created = co_await scope.step(addGroupFlow(dialogs(), m_deps.store, parent));
        if (created) {
            selectGroup(created->id());
            showGroups();
            showPhrases(Refresh::reset);
        }
    });
}

QCoro::Task<> PhrasesTabState::renameGroup(PhraseGroup group)
{
    return flow(QStringLiteral("renaming a group"), nullptr, [this, group](FlowScope &) -> QCoro::Task<> {
        co_await renameGroupFlow(dialogs(), m_deps.store, group);
    });
}

QCoro::Task<> PhrasesTabState::confirmDeleteGroup(PhraseGroup group)
{
    return flow(QStringLiteral("deleting a group"), nullptr, [this, group](FlowScope &) -> QCoro::Task<> {
        co_await deleteGroupFlow(dialogs(), toasts(), m_deps.store, group);
    });
}

QCoro::Task<> PhrasesTabState::manageGroups()
{
    SheetSpec spec;
    spec.view = QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/phrases/GroupManagerSheet.qml"));
    spec.model = this;
    spec.bottomSheet = true;
    spec.heightRatio = 0.6;
    spec.key = QStringLiteral("manage-groups-sheet");
    Dialogs *d = dialogs();
    if (!d)
        co_return;
    co_await d->openSheet(spec);
}
