/*
 * Drives the phrases screen: it answers taps, keeps the group tree and the phrase list in step
 * with the selection, search and batch mode, and runs slow work as coroutines. A change of what is
 * shown passes through selectGroup, showGroups and showPhrases, in that order, because the last
 * two read the selected group. The store's signals come in through onGroupsChanged and
 * onStoreChanged and end in the same functions. Derived values such as the label, counts and list
 * state are compared with the last ones and signalled only when they differ. Copying and batch
 * deletion each hold a busy flag while they run.
 */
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
#include "screens/group_flows.h"
#include "sync/sync_service.h"
#include "widgets/phrase_actions.h"
#include "widgets/toasts.h"

#include <QHash>

namespace {
const QString kAdd = QStringLiteral("__add");
const QString kManage = QStringLiteral("__manage");

// Both parameters are taken by value, so the coroutine's frame keeps the store alive until the
// save ends, even when the tab goes first.
QCoro::Task<> saveLastGroup(std::shared_ptr<LastGroupStore> store, QString id) { co_await store->save(id); }

QString couldNotCopy()
{
    return tr(QStringLiteral("复制失败，请重试"), QStringLiteral("Could not copy. Please try again."));
}

// A task for functions that return one without being coroutines themselves and have nothing to do.
QCoro::Task<> nothing() { co_return; }
}  // namespace

// The order of initialization matters: the base reads deps before m_deps takes it over by move,
// and m_deps is declared ahead of m_phrases, which is built from m_deps.store.
PhrasesTabState::PhrasesTabState(Deps deps, QObject *parent)
    : GroupedScreenState({deps.dialogs, deps.toasts, 800, 2000}, parent), m_deps(std::move(deps)),
      m_phrases(new PhraseListModel(m_deps.store, this)), m_groups(new GroupListModel(this)),
      m_managedGroups(new GroupListModel(this)), m_deleting([this] { Q_EMIT deletingChanged(); }),
      m_copying([this] { Q_EMIT copyingChanged(); })
{
    if (!m_deps.lastGroupStorage)
        m_deps.lastGroupStorage = createLastGroupStorage();
    m_lastGroup = std::make_shared<LastGroupStore>(m_deps.lastGroupStorage);

    // Rows also come and go through the store's signals, without a call of showPhrases, so the
    // list state follows the model's count.
    connect(m_phrases, &PhraseListModel::countChanged, this, &PhrasesTabState::updateListState);
    if (m_deps.store) {
        connect(m_deps.store, &PhraseRepository::groupsChanged, this, &PhrasesTabState::onGroupsChanged);
        connect(m_deps.store, &PhraseRepository::replaced, this, &PhrasesTabState::onGroupsChanged);
        connect(m_deps.store, &PhraseRepository::changed, this, &PhrasesTabState::onStoreChanged);
        // The first group stands in until restoreLastGroup has read the saved one; with no groups,
        // nothing is selected.
        const auto groups = m_deps.store->groups();
        if (!groups.isEmpty())
            setSelectedGroup(groups.first().id());
    }
    updateLabel();
    // Must come before showPhrases: that ends in updateListState, which would take a total still
    // at 0 for an empty library.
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

QStringList PhrasesTabState::groupLines() const
{
    const QList<PhraseGroup> groups = m_deps.store->groups();
    QStringList lines;
    qsizetype chars = 0;
    for (const PhraseGroup &g : groups) {
        QString line = groupPathLabel(groups, g);
        chars += line.size();
        // Tested before the line is added, so the result never exceeds the limit and is an
        // unbroken run of the first groups. With 19990 characters so far, a line of 15 makes 20005
        // and ends the loop, even if a later line would have fitted.
        if (chars > kGroupLinesChars)
            break;
        lines.append(std::move(line));
    }
    return lines;
}

void PhrasesTabState::searchingToggled()
{
    updateGroupLine();
    showSidebar();  // no row is highlighted while searching
}

void PhrasesTabState::updateGroupLine()
{
    // showGroupLine() is worked out from two modes, so a switch of one need not change it:
    // starting a batch outside a search leaves it false, and nothing is signalled.
    if (m_groupLine == showGroupLine())
        return;
    m_groupLine = showGroupLine();
    Q_EMIT showGroupLineChanged();
}

void PhrasesTabState::selectGroup(std::optional<QString> id)
{
    // Only the label is refreshed here. Callers bring the group rows and the phrases up to date
    // themselves, afterwards.
    if (setSelectedGroup(std::move(id)))
        updateLabel();
}

void PhrasesTabState::updateLabel()
{
    const QString label = selectedGroup() ? groupName(*selectedGroup()) : QString();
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
    // Compared apart from the total: for an empty store the total stays at 0 and signals nothing,
    // while the text still has to be set for the first time.
    if (text != m_countText) {
        m_countText = text;
        Q_EMIT countTextChanged();
    }
}

void PhrasesTabState::updateListState()
{
    // The first case that fits wins, so the order counts. A search in an empty library passes over
    // EmptyLibrary and, with a group selected, ends at NoMatch. Rows can be reordered only outside
    // both search and batch mode, where the list is the whole group.
    ListState state;
    if (m_totalCount == 0 && !searching())
        state = ListState::EmptyLibrary;
    else if (!selectedGroup())
        state = ListState::NoGroup;
    else if (m_phrases->rowCount() > 0)
        state = (searching() || batchMode()) ? ListState::Plain : ListState::Reorder;
    else
        state = searching() ? ListState::NoMatch : ListState::EmptyGroup;
    if (state == m_listState)
        return;
    m_listState = state;
    Q_EMIT listStateChanged();
}

void PhrasesTabState::showPhrases(Refresh how)
{
    PhraseListModel::View view;
    view.groupId = selectedGroup();
    view.query = query();
    // A search looks through all groups, but a batch stays within the selected one, even when it
    // was started from a search.
    view.allGroups = searching() && !batchMode();
    view.groupLine = showGroupLine();
    // Remembered so that batchRowsChanged can tell whether the batch still lists the same phrases;
    // empty outside batch mode.
    m_batchIds = batchMode() ? selection()->visibleIds() : QStringList();
    if (batchMode())
        view.only = QSet<QString>(m_batchIds.begin(), m_batchIds.end());
    if (how == Refresh::reset)
        m_phrases->setView(std::move(view));
    else
        m_phrases->updateView(std::move(view));
    // Needed besides countChanged, since a row by row update that adds or removes nothing sends no
    // signal, although the group may have changed.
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
    showSidebar();
    m_managedGroups->setRows(m_deps.store ? allGroupRows(*m_deps.store) : QList<GroupListModel::Row>());
}

void PhrasesTabState::showSidebar()
{
    m_groups->setRows(m_deps.store ? groupTreeRows(*m_deps.store, selectedGroup(), !searching(), m_expandedGroups)
                                   : QList<GroupListModel::Row>());
}

void PhrasesTabState::onGroupsChanged()
{
    // Covers a selected group that has gone as well as no selection at all, so the first group to
    // appear in an empty library becomes the selected one. The store is not tested, as this slot
    // is connected only when there is one.
    if (!selectedGroup() || !group(*selectedGroup())) {
        const auto groups = m_deps.store->groups();
        selectGroup(groups.isEmpty() ? std::nullopt : std::optional<QString>(groups.first().id()));
        showPhrases(Refresh::byRow);
    }
    // Also needed when the selection stays, because a renamed group or parent changes the label.
    // After selectGroup it finds the same text and does nothing.
    updateLabel();
    showGroups();
}

void PhrasesTabState::onStoreChanged()
{
    updateCounts();
    // Hands the selection the ids still in the group. If a batch lists a, b and c and b moves
    // elsewhere, the ids passed no longer hold b. With no group selected the list is empty.
    if (selection()->active()) {
        QStringList ids;
        if (selectedGroup())
            for (const auto &p : m_deps.store->phrasesIn(*selectedGroup()))
                ids << p.id();
        selection()->retain(ids);
    }
    updateListState();
}

void PhrasesTabState::batchToggled()
{
    updateGroupLine();
    showPhrases(Refresh::reset);
}

void PhrasesTabState::batchRowsChanged()
{
    // showPhrases stores the ids it lists in m_batchIds, so a notice that changes none of them
    // costs only this comparison.
    if (selection()->visibleIds() != m_batchIds)
        showPhrases(Refresh::byRow);  // rows that left the group leave the batch
}

void PhrasesTabState::checkedChanged(const QSet<QString> &ticked) { m_phrases->setChecked(ticked); }

QCoro::Task<> PhrasesTabState::restoreLastGroup()
{
    // The tab may be destroyed while the load is suspended. The local shared pointer keeps the
    // storage alive until then, and after the wait members are reached only through self, which is
    // tested first.
    QPointer<PhrasesTabState> self(this);
    auto store = m_lastGroup;
    const auto id = co_await store->load();
    // A saved group that no longer exists leaves the present selection as it is.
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
    // Every tap toggles the group, including one on the group already selected; such a tap leaves
    // the phrase list alone.
    toggleGroupOpen(*m_deps.store, groupId, m_expandedGroups);
    // Read before selectGroup, after which the two ids would always be equal. With nothing
    // selected the comparison is true.
    const bool other = selectedGroup() != groupId;
    selectGroup(groupId);
    showGroups();
    if (other)
        showPhrases(Refresh::reset);
    launchDetached(saveLastGroup(m_lastGroup, groupId), QStringLiteral("saving the last group"));
}

void PhrasesTabState::chooseMenuEntry(const QString &value)
{
    if (value == kAdd)
        addGroup();
    else if (value == kManage)
        manageGroups();
    else
        tapGroup(value);  // an id that names no group any more does nothing
}

void PhrasesTabState::togglePinned()
{
    m_pinned = !m_pinned;
    Q_EMIT pinnedChanged();
    if (WindowControl *window = m_deps.windowControl) {
        // The value is copied for the coroutine, so a pin followed quickly by an unpin asks for
        // true and then false, whatever m_pinned holds by the time each one runs. Without window
        // control only the property changes.
        const bool onTop = m_pinned;
        run(QStringLiteral("always on top"), nullptr,
            [window, onTop](FlowScope &) -> QCoro::Task<> { co_await window->setAlwaysOnTop(onTop); });
    }
}

void PhrasesTabState::toggleExpanded(const QString &phraseId)
{
    // remove() returns false when the id was not there, which makes this a toggle. Ids stay in the
    // set when another group is shown, so a tile is still expanded on coming back to it.
    if (!m_expandedPhrases.remove(phraseId))
        m_expandedPhrases.insert(phraseId);
    m_phrases->setExpanded(m_expandedPhrases);
}

void PhrasesTabState::tapPhrase(const QString &phraseId)
{
    if (batchMode()) {
        // Ticks are frozen while a deletion runs; the tap is still swallowed and does not fall
        // through to a copy.
        if (!deleting())
            selection()->toggle(phraseId);
        return;
    }
    copyPhrase(phraseId);
}

void PhrasesTabState::copyPhrase(const QString &phraseId)
{
    if (batchMode() || !m_deps.store)
        return;
    // The flow gets its own copy of the phrase, so an edit or removal in the store meanwhile does
    // not alter what is copied.
    if (const auto phrase = m_deps.store->phraseById(phraseId))
        launch(copyPhraseAsync(*phrase), QStringLiteral("copying a phrase"));
}

void PhrasesTabState::copyImage(const QString &name)
{
    if (!batchMode())
        launch(copyImageAsync(name), QStringLiteral("copying a picture"));
}

// ---- flows ----

QStringList PhrasesTabState::imagePaths(const QStringList &names) const
{
    QStringList paths;
    // A name the store refuses throws here and ends the calling flow, unlike in the list model,
    // where it becomes an empty path.
    for (const auto &name : names)
        paths << m_deps.store->imageFile(name);
    return paths;
}

QHash<QString, QString> PhrasesTabState::attachmentNames(const Phrase &phrase) const
{
    QHash<QString, QString> titles;
    // Keyed by file path, so the lookup must be the same as the one that builds the paths to
    // share. If two attachments name one file, the later title wins.
    for (const auto &a : phrase.attachments())
        titles.insert(m_deps.store->imageFile(a.name()), a.title());
    return titles;
}

QCoro::Task<> PhrasesTabState::copyPhraseAsync(Phrase phrase)
{
    return flow(
        QStringLiteral("copying a phrase"), &m_copying,
        [this, phrase](FlowScope &scope) -> QCoro::Task<> {
            QStringList attachmentPaths;
            for (const auto &a : phrase.attachments())
                attachmentPaths << m_deps.store->imageFile(a.name());
            const QStringList pictures = imagePaths(phrase.images());
            const QStringList paths = pictures + attachmentPaths;
            // A phrase with no files and only white space as text ends quietly, with no toast and
            // no error. A picture or attachment alone is enough to go on.
            if (paths.isEmpty() && phrase.content().trimmed().isEmpty())
                co_return;
            // One attachment is enough to send everything, pictures first, through the share
            // sheet. The clipboard is then left untouched and no "Copied" toast appears.
            if (!phrase.attachments().isEmpty()) {
                co_await shareFiles(phrase.content(), paths, attachmentNames(phrase));
                co_return;
            }
            if (!m_deps.copyToClipboard)
                throw AppError(AppError::Kind::platform, QStringLiteral("no clipboard"));
            // A local copy in the coroutine's frame keeps the callable alive through the wait,
            // independently of m_deps.
            auto copyFn = m_deps.copyToClipboard;
            // The text is handed over even when empty, next to pictures; copying a single picture
            // passes no text at all.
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
    // The sheet and the anchor are read before the first wait, while the tab surely exists; an
    // unset or empty rectangle means no anchor.
    ShareSheet *sheet = m_deps.shareSheet;
    if (!sheet)
        throw AppError(AppError::Kind::platform, QStringLiteral("no share sheet"));
    const std::optional<QRectF> anchor = m_anchorRect.isValid() ? std::optional<QRectF>(m_anchorRect) : std::nullopt;
    const ShareStage stage = co_await ShareStage::prepare(paths, titles);
    // The staged files outlive the tab, so they have to be removed here when it went during the
    // preparation; the sheet is then not opened.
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
        // A failed share handed nothing out, so its stage is removed before the error goes on to
        // the flow.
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
    if (selectedGroup())
        for (const auto &p : m_deps.store->search(selectedGroup(), query()))
            ids << p.id();
    selection()->start(ids);
}

void PhrasesTabState::toggleSelected(const QString &phraseId)
{
    if (!deleting())
        selection()->toggle(phraseId);
}

bool PhrasesTabState::isSynced() const
{
    // A supplied function decides alone; the sync service is asked only when there is none.
    if (m_deps.synced)
        return m_deps.synced();
    return m_deps.syncService && m_deps.syncService->token().has_value();
}

void PhrasesTabState::deleteSelected() { launch(deleteSelectedAsync(), QStringLiteral("deleting phrases")); }

QCoro::Task<> PhrasesTabState::deleteSelectedAsync()
{
    // Not a coroutine itself: a lambda made inside one may lose what it captures (GCC 12).
    const QStringList ids = selection()->selectedIds();
    if (ids.isEmpty() || !dialogs())
        return nothing();
    return flow(
        QStringLiteral("deleting phrases"), &m_deleting,
        [this, ids, groupId = selectedGroup()](FlowScope &scope) -> QCoro::Task<> {
            // The store can go while the dialog or a deletion is awaited, so it is held weakly and
            // tested again before each phrase.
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
            // The loop above works on locals and captures alone and can outlast the tab. What
            // follows needs the tab's selection, so the scope is checked first.
            scope.checkOpen();
            selection()->finish();
        },
        ::tr(QStringLiteral("删除失败，请重试"), QStringLiteral("Could not delete. Please try again")));
}

void PhrasesTabState::deletePhrase(const QString &phraseId)
{
    if (!m_deps.store || !dialogs())
        return;
    if (const auto phrase = m_deps.store->phraseById(phraseId))
        launch(deletePhraseAsync(*phrase), QStringLiteral("deleting a phrase"));
}

QCoro::Task<> PhrasesTabState::deletePhraseAsync(Phrase phrase)
{
    return flow(QStringLiteral("deleting a phrase"), nullptr,
                [dialogs = dialogs(), store = m_deps.store, phrase](FlowScope &) -> QCoro::Task<> {
                    co_await ::deletePhrase(dialogs, store, phrase);
                });
}

void PhrasesTabState::movePhrase(const QString &phraseId)
{
    if (!m_deps.store || !dialogs())
        return;
    if (const auto phrase = m_deps.store->phraseById(phraseId))
        launch(movePhraseAsync(*phrase), QStringLiteral("moving a phrase"));
}

QCoro::Task<> PhrasesTabState::movePhraseAsync(Phrase phrase)
{
    return flow(QStringLiteral("moving a phrase"), nullptr,
                [dialogs = dialogs(), store = m_deps.store, phrase, toast = toastFn()](FlowScope &) -> QCoro::Task<> {
                    co_await ::movePhrase(dialogs, store, phrase, toast);
                });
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
    if (batchMode() || !selectedGroup())
        return;
    Q_EMIT editRequested(QString(), *selectedGroup());
}

void PhrasesTabState::reorderPhrase(int from, int to)
{
    // from and to are row numbers, which match positions in the group only while the list shows
    // all of it. In a search, row 1 could be the group's fifth phrase.
    if (!m_deps.store || !selectedGroup() || searching() || batchMode() || from == to)
        return;
    run(QStringLiteral("reordering phrases"), nullptr,
        [store = m_deps.store, groupId = *selectedGroup(), from, to](FlowScope &) -> QCoro::Task<> {
            co_await store->reorderPhrases(groupId, from, to);
        });
}

void PhrasesTabState::reorderGroup(int from, int to)
{
    if (!m_deps.store || from == to)
        return;
    run(QStringLiteral("reordering groups"), nullptr,
        [store = m_deps.store, from, to](FlowScope &) -> QCoro::Task<> { co_await store->reorderGroups(from, to); });
}

FileActionRunner *PhrasesTabState::imageRunner(const QString &name)
{
    // The function makes the runner for a name. With no store, or a name the store refuses, it
    // gives null, and showImageMenu then opens no menu.
    return m_runners.get(name, [&]() -> FileActionRunner * {
        if (!m_deps.store)
            return nullptr;
        QString file;
        try {
            file = m_deps.store->imageFile(name);
        } catch (const std::exception &) {
            return nullptr;
        }
        const auto show = toastFn();
        return new FileActionRunner(
            file, name, true, [show](const QString &text) { show(text, -1); }, {}, m_deps.fileActions, this);
    });
}

void PhrasesTabState::showImageMenu(const QString &name, qreal windowX, qreal windowY)
{
    if (batchMode() || !dialogs())
        return;
    if (auto *runner = imageRunner(name))
        launch(showFileActionMenu(dialogs(), QPointF(windowX, windowY), runner), QStringLiteral("picture menu"));
}

// ---- groups ----

void PhrasesTabState::addGroup()
{
    // Adding a group selects it, which would pull the list away from under a running batch.
    if (!batchMode())
        launch(addGroupAsync(), QStringLiteral("adding a group"));
}

void PhrasesTabState::renameGroup(const QString &groupId)
{
    // An id that names no group does nothing; otherwise the flow works on a copy of the group as
    // it was at the tap.
    if (const auto g = group(groupId))
        launch(renameGroupAsync(*g), QStringLiteral("renaming a group"));
}

void PhrasesTabState::addSubGroup(const QString &groupId)
{
    if (const auto g = group(groupId))
        launch(addSubGroupAsync(*g), QStringLiteral("adding a subgroup"));
}

void PhrasesTabState::deleteGroup(const QString &groupId)
{
    if (const auto g = group(groupId))
        launch(deleteGroupAsync(*g), QStringLiteral("deleting a group"));
}

void PhrasesTabState::manageGroups()
{
    if (!batchMode())
        launch(manageGroupsAsync(), QStringLiteral("managing groups"));
}

QCoro::Task<> PhrasesTabState::addGroupAsync()
{
    return flow(QStringLiteral("adding a group"), nullptr, [this](FlowScope &scope) -> QCoro::Task<> {
        QCoro::Task<std::optional<PhraseGroup>> adding = addGroupFlow(scope, dialogs(), m_deps.store);
        const std::optional<PhraseGroup> created = co_await scope.step(std::move(adding));
        // Without a new group the selection stays. With one, it is selected before the lists are
        // rebuilt, as both read the selection.
        if (created) {
            selectGroup(created->id());
            showGroups();
            showPhrases(Refresh::reset);
        }
    });
}

QCoro::Task<> PhrasesTabState::addSubGroupAsync(PhraseGroup parent)
{
    return flow(QStringLiteral("adding a subgroup"), nullptr, [this, parent](FlowScope &scope) -> QCoro::Task<> {
        QCoro::Task<std::optional<PhraseGroup>> adding = addGroupFlow(scope, dialogs(), m_deps.store, parent);
        const std::optional<PhraseGroup> created = co_await scope.step(std::move(adding));
        if (created) {
            selectGroup(created->id());
            showGroups();
            showPhrases(Refresh::reset);
        }
    });
}

QCoro::Task<> PhrasesTabState::renameGroupAsync(PhraseGroup group)
{
    return flow(QStringLiteral("renaming a group"), nullptr, [this, group](FlowScope &scope) -> QCoro::Task<> {
        // Nothing is refreshed here: the store's groupsChanged signal leads to onGroupsChanged,
        // which renews the label and the group rows.
        QCoro::Task<> renaming = renameGroupFlow(scope, dialogs(), m_deps.store, group);
        co_await std::move(renaming);
    });
}

QCoro::Task<> PhrasesTabState::deleteGroupAsync(PhraseGroup group)
{
    return flow(QStringLiteral("deleting a group"), nullptr, [this, group](FlowScope &scope) -> QCoro::Task<> {
        // If the selected group is the one deleted, onGroupsChanged moves the selection to the
        // first group left, or to none.
        QCoro::Task<> deleting = deleteGroupFlow(scope, dialogs(), toastFn(), m_deps.store, group);
        co_await std::move(deleting);
    });
}

QCoro::Task<> PhrasesTabState::manageGroupsAsync()
{
    SheetSpec spec;
    spec.view = QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/phrases/GroupManagerSheet.qml"));
    // The sheet works on this same state, so it shows managedGroups and its taps arrive at the
    // methods above.
    spec.model = this;
    spec.bottomSheet = true;
    spec.heightRatio = 0.6;
    spec.key = QStringLiteral("manage-groups-sheet");
    Dialogs *d = dialogs();
    if (!d)
        co_return;
    co_await d->openSheet(spec);
}
