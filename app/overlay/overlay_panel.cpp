// The floating panel's state: what its group column, lists and empty texts show, and its keys.
#include "overlay/overlay_app.h"

#include "data/library_store.h"
#include "data/phrase_store.h"
#include "foundation/logging.h"
#include "l10n/lang.h"
#include "overlay/hoverpane/overlay_window.h"
#include "overlay/overlay_file_actions.h"
#include "screens/clipboard/clipboard_screen.h"
#include "screens/library/library_item_model.h"
#include "screens/phrases/group_list_model.h"
#include "screens/phrases/phrase_list_model.h"

#include <cmath>

// Modes 0 and 3 have no library and give null, and so does a library that isn't there yet. The
// pointer is borrowed: the state keeps ownership.
LibraryStore *OverlayHomeState::modeLibrary() const
{
    if (m_mode == 1)
        return m_imageLibrary.get();
    if (m_mode == 2)
        return m_docLibrary.get();
    return nullptr;
}

// Every mode other than 2 falls through to the picture group, so the answer means something only
// where modeLibrary() is not null, which is how refreshPanel() uses it.
std::optional<QString> OverlayHomeState::modeLibraryGroup() const
{
    return m_mode == 2 ? m_docGroupId : m_imageGroupId;
}

// Rebuilds the group column and both list models from the current fields. refreshContent() must
// come last, because it chooses what to show from the row counts the models have by then.
void OverlayHomeState::refreshPanel()
{
    const bool searching = this->searching();
    QList<GroupListModel::Row> rows;
    LibraryStore *library = modeLibrary();
    if (m_mode == 0 && m_store) {
        // Opens the selected group's ancestors, so the selected group is always in the tree.
        rows = groupTreeRows(*m_store, m_settings.groupId, !searching, m_expandedGroupIds);
    } else if (library) {
        const std::optional<QString> selected = modeLibraryGroup();
        for (const LibraryGroup &g : library->groups()) {
            GroupListModel::Row row;
            row.id = g.id();
            row.name = g.name();
            row.label = g.name();
            // During a search no group is marked, since the hits may come from all of them.
            row.selected = !searching && selected == g.id();
            rows << row;
        }
    }
    // In mode 3, or without a store, the rows are still empty here and the column is cleared.
    m_groups->setRows(std::move(rows));

    // The view keeps its defaults unless phrases are shown and a group is selected. A search
    // widens it to all groups and turns the group line on.
    StoreListView phraseView;
    if (m_mode == 0 && m_store && m_settings.groupId) {
        phraseView.groupId = m_settings.groupId;
        phraseView.query = m_query;
        phraseView.allGroups = searching;
        phraseView.groupLine = searching;
    }
    m_phrases->setStore(m_store.get());
    m_phrases->setView(phraseView);
    m_phrases->setExpanded(m_expandedPhraseIds);

    StoreListView itemView;
    if (library) {
        const std::optional<QString> selected = modeLibraryGroup();
        // Without a group every item of the library is listed, as a search of all groups is.
        itemView.groupId = selected.value_or(QString());
        itemView.query = m_query;
        itemView.allGroups = searching || !selected;
    }
    // The library is null in modes 0 and 3, so the item model lets go of the one shown before.
    m_items->setStore(library);
    m_items->setView(itemView);
    m_items->setExpanded(m_expandedItemIds);
    refreshContent();
}

// Settles on one content and one text, and signals only on a difference. Mode 3 matches no branch
// and ends as Empty without a text.
void OverlayHomeState::refreshContent()
{
    Content content = Content::Empty;
    QString text;
    if (m_mode == 0) {
        // Tested before everything else: a store without a single phrase offers the script import
        // even while a query is typed.
        if (m_store && m_store->phrases().isEmpty()) {
            content = Content::ImportScripts;
        } else if (m_phrases->rowCount() > 0) {
            content = Content::Phrases;
        } else if (!m_store || m_store->groups().isEmpty()) {
            // Reached when there is no store, or when it holds phrases but no groups.
            text = ::tr(QStringLiteral("请先在 APP 中新增常用语"), QStringLiteral("Add phrases in the app first"));
        } else if (searching()) {
            text = ::tr(QStringLiteral("没有匹配的常用语"), QStringLiteral("No matching phrases"));
        } else {
            text = ::tr(QStringLiteral("这个分组还没有常用语"), QStringLiteral("No phrases in this group yet"));
        }
    } else if (m_mode == 1 || m_mode == 2) {
        LibraryStore *library = modeLibrary();
        if (m_items->rowCount() > 0)
            content = Content::Items;
        else if (searching())
            text = ::tr(QStringLiteral("没有匹配的"), QStringLiteral("No matches"));
        else if (library && !library->groups().isEmpty())
            text = ::tr(QStringLiteral("这个分组还是空的"), QStringLiteral("This group is empty"));
        else
            text = ::tr(QStringLiteral("请先在主 APP 里添加"), QStringLiteral("Add some in the app first"));
    }
    // Both are compared, because going from "no matches" to "group is empty" keeps Content::Empty
    // and changes just the text.
    if (content == m_content && text == m_emptyText)
        return;
    m_content = content;
    m_emptyText = text;
    Q_EMIT contentChanged();
}

void OverlayHomeState::showPersistedPhrases()
{
    // A store reload still on its way is dropped: this store is the newest.
    ++m_reloadGeneration;
    // The selected group may be missing from the new store. The first group then takes its place,
    // or none when there are no groups; this changes the settings in memory and doesn't save them.
    bool known = false;
    if (m_store && m_settings.groupId)
        known = m_store->groupById(*m_settings.groupId).has_value();
    if (!known) {
        const QList<PhraseGroup> groups = m_store ? m_store->groups() : QList<PhraseGroup>();
        m_settings.groupId = groups.isEmpty() ? std::nullopt : std::optional<QString>(groups.first().id());
        Q_EMIT settingsChanged();
    }
    refreshPanel();
}

void OverlayHomeState::setQuery(const QString &query)
{
    // An unchanged query returns early, which spares a rebuild of all the models.
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    refreshPanel();
}

// There is one pending question at most: asking about another phrase replaces the id, and nullopt
// withdraws it.
void OverlayHomeState::setConfirmDelete(std::optional<QString> id)
{
    if (id == m_confirmDeleteId)
        return;
    m_confirmDeleteId = std::move(id);
    Q_EMIT confirmDeleteChanged();
}

// ---- keys ----

void OverlayHomeState::setMode(int mode)
{
    // 0 is phrases, 1 pictures, 2 documents and 3 the clipboard history; other values are ignored.
    // Choosing the current mode again is not filtered out: it clears the query and refreshes.
    if (mode < 0 || mode > 3)
        return;
    m_mode = mode;
    // Cleared before either signal goes out, so a listener to modeChanged already sees the new
    // mode with an empty query.
    m_query.clear();
    Q_EMIT modeChanged();
    Q_EMIT queryChanged();
    m_clipboardHistory->setActive(m_expanded && m_mode == 3);
    refreshPanel();
    if (mode == 3)
        Q_EMIT releaseFocus();
    // The lambda captures nothing and takes its values as parameters: a coroutine copies
    // parameters into its frame, while captures would go away with the temporary lambda.
    if (m_pane)
        launch(
            [](QPointer<HoverPane> pane, OverlayFlag flag) -> QCoro::Task<> {
                if (pane)
                    co_await pane->updateFlag(flag);
            }(m_pane, mode == 3 ? OverlayFlag::defaultFlag : OverlayFlag::focusPointer),
            QStringLiteral("switching the panel's mode"));
}

void OverlayHomeState::add()
{
    if (m_mode == 3)
        return;
    // The prefix tells the receiver which library is meant: picture group "g7" gives "img:g7", no
    // picture group gives "img:". A phrase group travels as its bare id, or as an empty text.
    QString target;
    if (m_mode == 2)
        target = QStringLiteral("doc:") + m_docGroupId.value_or(QString());
    else if (m_mode == 1)
        target = QStringLiteral("img:") + m_imageGroupId.value_or(QString());
    else
        target = m_settings.groupId.value_or(QString());
    QPointer<OverlayHomeState> self(this);
    launch(
        [](QPointer<OverlayHomeState> self, Clipwren::Call call, QString target) -> QCoro::Task<> {
            if (!self)
                co_return;
            // The window collapses before the request goes out. Afterwards just the call and the
            // target are used, both held by the coroutine's frame, so self needs no second check.
            co_await self->minimize();
            co_await Clipwren::openAdd(call, target);
        }(self, m_deps.clipwren, target),
        QStringLiteral("adding from the floating window"));
}

namespace {
// Collapses the window, then asks the main app to open.
QCoro::Task<> collapseThenOpen(QPointer<OverlayHomeState> self, Clipwren::Call call, bool manageGroups)
{
    if (!self)
        co_return;
    co_await self->minimize();
    co_await Clipwren::openApp(call, manageGroups);
}
}  // namespace

void OverlayHomeState::backToApp()
{
    launch(collapseThenOpen(this, m_deps.clipwren, false), QStringLiteral("going back to the app"));
}

void OverlayHomeState::manageGroups()
{
    // The mode is read now, before the collapse starts. Only the phrase mode asks for group
    // management; the others simply open the app.
    launch(collapseThenOpen(this, m_deps.clipwren, m_mode == 0), QStringLiteral("managing groups"));
}

void OverlayHomeState::importScripts()
{
    QPointer<OverlayHomeState> self(this);
    launch(
        [](QPointer<OverlayHomeState> self, Clipwren::Call call) -> QCoro::Task<> {
            if (!self)
                co_return;
            co_await self->minimize();
            const QString catalog = QStringLiteral("__free_scripts__");
            co_await Clipwren::openEditor(call, catalog);
        }(self, m_deps.clipwren),
        QStringLiteral("opening the script catalog"));
}

void OverlayHomeState::collapse() { launch(minimize(), QStringLiteral("collapsing the floating window")); }

void OverlayHomeState::snapHeight(double ratio)
{
    launch(snapHeightAsync(ratio), QStringLiteral("changing the panel's height"));
}

QCoro::Task<> OverlayHomeState::snapHeightAsync(double ratio)
{
    QPointer<OverlayHomeState> self(this);
    QPointer<HoverPane> pane = m_pane;
    OverlaySettings settings = m_settings;
    // A ratio of 1.4 becomes 1.0 and 0.1 becomes 0.2, so the saved value keeps to the range that
    // reading enforces.
    settings.heightRatio = std::clamp(ratio, OverlaySettings::kMinHeightRatio, OverlaySettings::kMaxHeightRatio);
    setSettings(settings);
    const QSize size = expandedWindowSize();
    co_await pane->resizeOverlay(size.width(), size.height());
    // The state or the pane can be destroyed while the coroutine is suspended, hence a check after
    // the wait and before members are used again.
    if (!self || !pane)
        co_return;
    co_await pinTop();
    if (!self)
        co_return;
    co_await settings.save();
}

void OverlayHomeState::tapGroup(const QString &groupId)
{
    // An id the store doesn't know, such as that of a group deleted meanwhile, is ignored.
    if (!m_store || !m_store->groupById(groupId))
        return;
    // Toggled before refreshPanel(), which builds the tree rows from this set.
    toggleGroupOpen(*m_store, groupId, m_expandedGroupIds);
    OverlaySettings settings = m_settings;
    settings.groupId = groupId;
    m_settings = settings;
    Q_EMIT settingsChanged();
    refreshPanel();
    launch(settings.save(), QStringLiteral("saving the floating window's group"));
}

void OverlayHomeState::tapLibraryGroup(const QString &groupId)
{
    // The choice is kept in memory for its own library and isn't saved, unlike the phrase group in
    // tapGroup().
    if (m_mode == 1)
        m_imageGroupId = groupId;
    else if (m_mode == 2)
        m_docGroupId = groupId;
    else
        return;
    refreshPanel();
}

void OverlayHomeState::togglePhrase(const QString &phraseId)
{
    setConfirmDelete(std::nullopt);
    // remove() reports whether the id was there, so one call both tests and closes; an id that was
    // absent is inserted and opens.
    if (!m_expandedPhraseIds.remove(phraseId))
        m_expandedPhraseIds.insert(phraseId);
    m_phrases->setExpanded(m_expandedPhraseIds);
}

void OverlayHomeState::toggleItem(const QString &itemId)
{
    if (!m_expandedItemIds.remove(itemId))
        m_expandedItemIds.insert(itemId);
    m_items->setExpanded(m_expandedItemIds);
}

void OverlayHomeState::askDelete(const QString &phraseId) { setConfirmDelete(phraseId); }

void OverlayHomeState::cancelDelete() { setConfirmDelete(std::nullopt); }
