#include "screens/phrases/phrases_tab.h"

#include "data/last_group_store.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "embedder/service_registry.h"
#include "embedder/services/share_sheet.h"
#include "embedder/services/window_control.h"
#include "foundation/app_error.h"
#include "l10n/lang.h"
#include "platform/clipboard_service.h"
#include "platform/file_staging.h"
#include "platform/share_staging.h"
#include "screens/app_context.h"
#include "services/detached.h"
#include "sync/sync_service.h"
#include "widgets/file_send_actions.h"
#include "widgets/phrase_actions.h"
#include "widgets/toasts.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

namespace {
const QString kAdd = QStringLiteral("__add");
const QString kManage = QStringLiteral("__manage");

QCoro::Task<> saveLastGroup(std::shared_ptr<LastGroupStore> store, QString id) { co_await store->save(id); }
}  // namespace

PhrasesTabState::PhrasesTabState(QObject *parent) : PhrasesTabState(Deps{}, parent) {}

PhrasesTabState::PhrasesTabState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_selection(new BatchSelection(this))
{
    if (!m_deps.store) {
        // Made by the view: everything comes from the application's context.
        if (auto *ctx = AppContext::current()) {
            m_deps.store = ctx->phraseStore();
            // Dialogs and toasts belong to the frame and are looked up when used.
            m_deps.syncService = ctx->syncService();
            m_deps.fileActions = ctx->fileActions();
            if (auto *services = ctx->host().services)
                m_deps.windowControl = services->get<WindowControl>();
            // The share sheet is registered with the frame and looked up when used.
            BinaryMessenger *messenger = ctx->host().messenger;
            m_deps.copyToClipboard = [messenger](QStringList paths, std::optional<QString> text) {
                return ::copyToClipboard(messenger, std::move(paths), std::move(text));
            };
        }
    }
    if (!m_deps.lastGroupStorage)
        m_deps.lastGroupStorage = createLastGroupStorage();
    m_lastGroup = std::make_shared<LastGroupStore>(m_deps.lastGroupStorage);

    connect(m_selection, &BatchSelection::changed, this, &PhrasesTabState::viewChanged);
    if (m_deps.store) {
        connect(m_deps.store, &PhraseRepository::changed, this, &PhrasesTabState::onStoreChanged);
        const auto groups = m_deps.store->groups();
        if (!groups.isEmpty())
            m_selectedGroupId = groups.first().id();
    }
    launchDetached(restoreLastGroup(), QStringLiteral("restoring the last group"));
}

PhrasesTabState::~PhrasesTabState() = default;

QString PhrasesTabState::flattened(const QString &content)
{
    static const QRegularExpression breaks(QStringLiteral("\\s*\\n+\\s*"));
    QString text = content;
    return text.replace(breaks, QStringLiteral(" "));
}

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

QString PhrasesTabState::selectedGroupLabel() const
{
    return m_selectedGroupId ? groupName(*m_selectedGroupId) : QString();
}

void PhrasesTabState::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    rebuild();
}

int PhrasesTabState::totalCount() const { return m_deps.store ? int(m_deps.store->phrases().size()) : 0; }

QString PhrasesTabState::countText() const
{
    return ::tr(QStringLiteral("共 {P0} 条常用语"), QStringLiteral("{P0} phrases"))
        .replace(QStringLiteral("{P0}"), QString::number(totalCount()));
}

QString PhrasesTabState::picturePath(const QString &name) const
{
    if (!m_deps.store)
        return {};
    try {
        return m_deps.store->imageFile(name);
    } catch (const std::exception &e) {
        qWarning("picture \"%s\" not shown: %s", qPrintable(name), e.what());
        return {};
    }
}

QStringList PhrasesTabState::visibleGroupIds()
{
    QStringList ids;
    if (!m_deps.store)
        return ids;
    const auto groups = m_deps.store->groups();
    QHash<QString, std::optional<QString>> parentOf;
    for (const auto &g : groups)
        parentOf.insert(g.id(), g.parentId());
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
    for (const auto &g : groups) {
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
        if (listed)
            ids << g.id();
    }
    return ids;
}

QVariantList PhrasesTabState::visibleGroups()
{
    QVariantList rows;
    if (!m_deps.store)
        return rows;
    const QStringList ids = visibleGroupIds();
    const auto groups = m_deps.store->groups();
    QSet<QString> parents;
    for (const auto &g : groups)
        if (g.parentId())
            parents.insert(*g.parentId());
    for (const auto &id : ids) {
        const auto g = m_deps.store->groupById(id);
        if (!g)
            continue;
        QVariantMap row{{QStringLiteral("id"), g->id()},
                        {QStringLiteral("name"), g->name()},
                        {QStringLiteral("label"), m_deps.store->groupLabel(*g)},
                        {QStringLiteral("depth"), m_deps.store->groupDepth(*g) - 1},
                        {QStringLiteral("selected"), !searching() && m_selectedGroupId == g->id()},
                        {QStringLiteral("expanded"),
                         parents.contains(g->id()) ? QVariant(m_expandedGroups.contains(g->id())) : QVariant()}};
        rows << row;
    }
    return rows;
}

QList<Phrase> PhrasesTabState::shown() const
{
    if (!m_deps.store || !m_selectedGroupId)
        return {};
    const bool batch = batchMode();
    if (searching() && !batch)
        return m_deps.store->search(std::nullopt, m_query);
    QList<Phrase> list = m_deps.store->search(m_selectedGroupId, m_query);
    if (batch) {
        QList<Phrase> scoped;
        for (const auto &p : list)
            if (m_selection->isVisible(p.id()))
                scoped << p;
        list = scoped;
    }
    return list;
}

QVariantList PhrasesTabState::shownPhrases() const
{
    QVariantList rows;
    const bool groupLine = showGroupLine();
    for (const auto &p : shown()) {
        rows << QVariantMap{{QStringLiteral("id"), p.id()},
                            {QStringLiteral("content"), p.content()},
                            {QStringLiteral("flat"), flattened(p.content())},
                            {QStringLiteral("expanded"), m_expandedPhrases.contains(p.id())},
                            {QStringLiteral("images"), p.images()},
                            {QStringLiteral("groupLabel"), groupLine ? groupName(p.groupId()) : QString()},
                            {QStringLiteral("checked"), m_selection->isSelected(p.id())}};
    }
    return rows;
}

QString PhrasesTabState::listState() const
{
    if (totalCount() == 0 && m_query.trimmed().isEmpty())
        return QStringLiteral("emptyLibrary");
    if (!m_selectedGroupId)
        return QStringLiteral("noGroup");
    const bool any = !shown().isEmpty();
    if (any)
        return (searching() || batchMode()) ? QStringLiteral("plain") : QStringLiteral("reorder");
    return m_query.trimmed().isEmpty() ? QStringLiteral("emptyGroup") : QStringLiteral("noMatch");
}

void PhrasesTabState::onStoreChanged()
{
    if (m_selectedGroupId && !group(*m_selectedGroupId)) {
        const auto groups = m_deps.store->groups();
        m_selectedGroupId = groups.isEmpty() ? std::nullopt : std::optional<QString>(groups.first().id());
    }
    if (m_selection->active()) {
        QStringList ids;
        if (m_selectedGroupId)
            for (const auto &p : m_deps.store->phrasesIn(*m_selectedGroupId))
                ids << p.id();
        m_selection->retain(ids);
    }
    rebuild();
}

void PhrasesTabState::selectGroupQuietly(std::optional<QString> id)
{
    m_selectedGroupId = std::move(id);
    rebuild();
}

QCoro::Task<> PhrasesTabState::restoreLastGroup()
{
    QPointer<PhrasesTabState> self(this);
    auto store = m_lastGroup;
    const auto id = co_await store->load();
    if (!self || !id || !self->group(*id))
        co_return;
    self->selectGroupQuietly(*id);
}

void PhrasesTabState::tapGroup(const QString &groupId)
{
    if (!m_deps.store || !group(groupId))
        return;
    bool hasChildren = false;
    for (const auto &g : m_deps.store->groups())
        if (g.parentId() == groupId)
            hasChildren = true;
    m_selectedGroupId = groupId;
    if (hasChildren) {
        if (m_expandedGroups.contains(groupId)) {
            for (const auto &id : m_deps.store->groupAndDescendantIds(groupId))
                m_expandedGroups.remove(id);
        } else {
            m_expandedGroups.insert(groupId);
        }
    }
    rebuild();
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
    rebuild();
    if (m_deps.windowControl)
        launchDetached(m_deps.windowControl->setAlwaysOnTop(m_pinned), QStringLiteral("always on top"));
}

void PhrasesTabState::toggleExpanded(const QString &phraseId)
{
    if (!m_expandedPhrases.remove(phraseId))
        m_expandedPhrases.insert(phraseId);
    rebuild();
}

void PhrasesTabState::tapPhrase(const QString &phraseId)
{
    if (batchMode()) {
        if (!m_deleting)
            m_selection->toggle(phraseId);
        return;
    }
    copyPhrase(phraseId);
}

void PhrasesTabState::copyPhrase(const QString &phraseId)
{
    if (batchMode() || !m_deps.store)
        return;
    const auto phrase = m_deps.store->phraseById(phraseId);
    if (phrase)
        launchDetached(copy(*phrase), QStringLiteral("copying a phrase"));
}

void PhrasesTabState::copyImage(const QString &name)
{
    if (batchMode())
        return;
    launchDetached(copyImageAsync(name), QStringLiteral("copying a picture"));
}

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

Dialogs *PhrasesTabState::dialogs() const
{
    if (m_deps.dialogs)
        return m_deps.dialogs;
    auto *ctx = AppContext::current();
    return ctx ? ctx->dialogs() : nullptr;
}

Toasts *PhrasesTabState::toasts() const
{
    if (m_deps.toasts)
        return m_deps.toasts;
    auto *ctx = AppContext::current();
    return ctx ? ctx->toasts() : nullptr;
}

void PhrasesTabState::toast(const QString &text, int milliseconds)
{
    if (auto *t = toasts())
        t->show(text, milliseconds);
}

QCoro::Task<> PhrasesTabState::copy(Phrase phrase)
{
    if (m_copying)
        co_return;
    QPointer<PhrasesTabState> self(this);
    setCopyingFlag(true);
    const auto done = qScopeGuard([self]() {
        if (self)
            self->setCopyingFlag(false);
    });
    try {
        QStringList attachmentPaths;
        for (const auto &a : phrase.attachments())
            attachmentPaths << m_deps.store->imageFile(a.name());
        const QStringList pictures = imagePaths(phrase.images());
        const QStringList paths = pictures + attachmentPaths;
        if (paths.size() != phrase.images().size() + phrase.attachments().size())
            throw AppError(AppError::Kind::state, QStringLiteral("Missing image"));
        if (paths.isEmpty() && phrase.content().trimmed().isEmpty())
            co_return;
        if (!phrase.attachments().isEmpty()) {
            const auto titles = attachmentNames(phrase);
            co_await shareFiles(phrase.content(), paths, titles);
            co_return;
        }
        if (!m_deps.copyToClipboard)
            throw AppError(AppError::Kind::platform, QStringLiteral("no clipboard"));
        auto copyFn = m_deps.copyToClipboard;
        co_await copyFn(pictures, std::optional<QString>(phrase.content()));
        if (self)
            self->toast(::tr(QStringLiteral("已复制"), QStringLiteral("Copied")));
    } catch (const filestaging::UnsafeFolderError &e) {
        qWarning("copying a phrase failed: %s", e.what());
        if (self)
            self->toast(unsafeFolderMessage(e.folder()), 4000);
    } catch (const std::exception &e) {
        qWarning("copying a phrase failed: %s", e.what());
        if (self)
            self->toast(::tr(QStringLiteral("复制失败，请重试"), QStringLiteral("Could not copy. Please try again.")));
    }
}

QCoro::Task<> PhrasesTabState::copyImageAsync(QString name)
{
    if (m_copying)
        co_return;
    QPointer<PhrasesTabState> self(this);
    setCopyingFlag(true);
    const auto done = qScopeGuard([self]() {
        if (self)
            self->setCopyingFlag(false);
    });
    try {
        const QStringList paths = imagePaths({name});
        if (paths.isEmpty() || paths.first().isEmpty())
            throw AppError(AppError::Kind::state, QStringLiteral("Missing image"));
        if (!m_deps.copyToClipboard)
            throw AppError(AppError::Kind::platform, QStringLiteral("no clipboard"));
        auto copyFn = m_deps.copyToClipboard;
        co_await copyFn(paths, std::nullopt);
        if (self)
            self->toast(::tr(QStringLiteral("已复制图片"), QStringLiteral("Image copied")));
    } catch (const std::exception &e) {
        qWarning("copying a picture failed: %s", e.what());
        if (self)
            self->toast(::tr(QStringLiteral("复制失败，请重试"), QStringLiteral("Could not copy. Please try again.")));
    }
}

QCoro::Task<> PhrasesTabState::shareFiles(QString text, QStringList paths, QHash<QString, QString> titles)
{
    QPointer<PhrasesTabState> self(this);
    ShareSheet *sheet = m_deps.shareSheet;
    if (!sheet) {
        auto *ctx = AppContext::current();
        if (ctx && ctx->host().services)
            sheet = ctx->host().services->get<ShareSheet>();
    }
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
    if (m_deleting || !m_deps.store)
        return;
    QStringList ids;
    if (m_selectedGroupId)
        for (const auto &p : m_deps.store->search(m_selectedGroupId, m_query))
            ids << p.id();
    m_selection->start(ids);
}

void PhrasesTabState::toggleSelected(const QString &phraseId)
{
    if (!m_deleting)
        m_selection->toggle(phraseId);
}

bool PhrasesTabState::isSynced() const
{
    if (m_deps.synced)
        return m_deps.synced();
    return m_deps.syncService && m_deps.syncService->token().has_value();
}

void PhrasesTabState::deleteSelected() { launchDetached(deleteSelectedAsync(), QStringLiteral("deleting phrases")); }

QCoro::Task<> PhrasesTabState::deleteSelectedAsync()
{
    if (m_deleting)
        co_return;
    const std::optional<QString> groupId = m_selectedGroupId;
    const QStringList ids = m_selection->selectedIds();
    Dialogs *d = dialogs();
    if (ids.isEmpty() || !d)
        co_return;
    m_deleting = true;
    rebuild();
    QPointer<PhrasesTabState> self(this);
    QPointer<PhraseStore> store(m_deps.store);
    const auto done = qScopeGuard([self]() {
        if (self) {
            self->m_deleting = false;
            self->rebuild();
        }
    });
    try {
        const QString warning = deletionWarning(isSynced());
        const bool yes = co_await confirmBatchDelete(d, int(ids.size()), warning);
        if (!yes || !self)
            co_return;
        for (const auto &id : ids) {
            if (!store)
                break;
            const auto phrase = store->phraseById(id);
            if (!phrase || phrase->groupId() != groupId)
                continue;  // gone, or moved to another group meanwhile
            co_await store->deletePhrase(id);
        }
        if (self)
            self->m_selection->finish();
    } catch (const std::exception &e) {
        qWarning("batch deletion failed: %s", e.what());
        if (self)
            self->toast(::tr(QStringLiteral("删除失败，请重试"), QStringLiteral("Could not delete. Please try again")));
    }
}

void PhrasesTabState::requestDeletePhrase(const QString &phraseId)
{
    if (!m_deps.store || !dialogs())
        return;
    if (const auto phrase = m_deps.store->phraseById(phraseId))
        launchDetached(::deletePhrase(dialogs(), m_deps.store, *phrase), QStringLiteral("deleting a phrase"));
}

void PhrasesTabState::requestMovePhrase(const QString &phraseId)
{
    if (!m_deps.store || !dialogs())
        return;
    const auto phrase = m_deps.store->phraseById(phraseId);
    if (!phrase)
        return;
    QPointer<PhrasesTabState> self(this);
    ToastFn toastFn = [self](const QString &text, int ms) {
        if (self)
            self->toast(text, ms);
    };
    launchDetached(::movePhrase(dialogs(), m_deps.store, *phrase, toastFn), QStringLiteral("moving a phrase"));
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
    launchDetached(m_deps.store->reorderPhrases(*m_selectedGroupId, from, to), QStringLiteral("reordering phrases"));
}

void PhrasesTabState::reorderGroup(int from, int to)
{
    if (!m_deps.store || from == to)
        return;
    launchDetached(m_deps.store->reorderGroups(from, to), QStringLiteral("reordering groups"));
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
        launchDetached(showFileActionMenu(dialogs(), QPointF(windowX, windowY), runner),
                       QStringLiteral("picture menu"));
}

// ---- groups ----

QCoro::Task<std::optional<QString>> PhrasesTabState::promptName(QString title, QString initial)
{
    PromptSpec spec;
    spec.title = title;
    spec.initial = initial;
    spec.hint = ::tr(QStringLiteral("分组名称"), QStringLiteral("Group name"));
    spec.maxLength = 10;
    spec.okLabel = ::tr(QStringLiteral("确定"), QStringLiteral("OK"));
    spec.cancelLabel = ::tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
    spec.key = QStringLiteral("group-name-dialog");
    Dialogs *d = dialogs();
    if (!d)
        co_return std::nullopt;
    auto name = co_await d->promptText(spec);
    co_return name;
}

void PhrasesTabState::requestAddGroup()
{
    if (!batchMode())
        launchDetached(addGroup(), QStringLiteral("adding a group"));
}

void PhrasesTabState::requestRenameGroup(const QString &groupId)
{
    if (const auto g = group(groupId))
        launchDetached(renameGroup(*g), QStringLiteral("renaming a group"));
}

void PhrasesTabState::requestAddSubGroup(const QString &groupId)
{
    if (const auto g = group(groupId))
        launchDetached(addSubGroup(*g), QStringLiteral("adding a subgroup"));
}

void PhrasesTabState::requestDeleteGroup(const QString &groupId)
{
    if (const auto g = group(groupId))
        launchDetached(confirmDeleteGroup(*g), QStringLiteral("deleting a group"));
}

void PhrasesTabState::requestManageGroups()
{
    if (!batchMode())
        launchDetached(manageGroups(), QStringLiteral("managing groups"));
}

QCoro::Task<> PhrasesTabState::addGroup()
{
    QPointer<PhrasesTabState> self(this);
    QPointer<PhraseStore> store(m_deps.store);
    const auto name = co_await promptName(::tr(QStringLiteral("新增分组"), QStringLiteral("New group")));
    if (!name || !store)
        co_return;
    try {
        const PhraseGroup created = co_await store->addGroup(*name);
        if (self)
            self->selectGroupQuietly(created.id());
    } catch (const std::exception &e) {
        qWarning("adding a group failed: %s", e.what());
    }
}

QCoro::Task<> PhrasesTabState::addSubGroup(PhraseGroup parent)
{
    QPointer<PhrasesTabState> self(this);
    QPointer<PhraseStore> store(m_deps.store);
    const QString title = ::tr(QStringLiteral("在「{P0}」下新增分组"), QStringLiteral("New group under \"{P0}\""))
                              .replace(QStringLiteral("{P0}"), parent.name());
    const auto name = co_await promptName(title);
    if (!name || !store)
        co_return;
    try {
        const PhraseGroup created = co_await store->addGroup(*name, parent.id());
        if (self)
            self->selectGroupQuietly(created.id());
    } catch (const std::exception &e) {
        qWarning("adding a subgroup failed: %s", e.what());
    }
}

QCoro::Task<> PhrasesTabState::renameGroup(PhraseGroup group)
{
    QPointer<PhraseStore> store(m_deps.store);
    const auto name =
        co_await promptName(::tr(QStringLiteral("重命名分组"), QStringLiteral("Rename group")), group.name());
    if (!name || !store)
        co_return;
    try {
        co_await store->renameGroup(group.id(), *name);
    } catch (const std::exception &e) {
        qWarning("renaming a group failed: %s", e.what());
    }
}

QCoro::Task<> PhrasesTabState::confirmDeleteGroup(PhraseGroup group)
{
    QPointer<PhraseStore> store(m_deps.store);
    if (!store)
        co_return;
    const auto ids = store->groupAndDescendantIds(group.id());
    const auto groups = store->groups();
    if (ids.size() >= groups.size()) {
        toast(::tr(QStringLiteral("至少要保留一个分组"), QStringLiteral("Keep at least one group")));
        co_return;
    }
    bool hasSubgroups = false;
    for (const auto &g : groups)
        if (g.parentId() == group.id())
            hasSubgroups = true;
    ConfirmSpec spec;
    spec.title = ::tr(QStringLiteral("删除分组「{P0}」？"), QStringLiteral("Delete group \"{P0}\"?"))
                     .replace(QStringLiteral("{P0}"), group.name());
    spec.text = hasSubgroups ? ::tr(QStringLiteral("它下面的子分组，以及里面所有的常用语也会被删除。"),
                                    QStringLiteral("Its subgroups and all their phrases will be deleted too."))
                             : ::tr(QStringLiteral("分组内的所有常用语也会被删除。"),
                                    QStringLiteral("All phrases in this group will be deleted too."));
    spec.cancelLabel = ::tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
    spec.okLabel = ::tr(QStringLiteral("删除"), QStringLiteral("Delete"));
    spec.destructive = true;
    spec.key = QStringLiteral("delete-group-dialog");
    Dialogs *d = dialogs();
    if (!d)
        co_return;
    const bool yes = co_await d->confirm(spec);
    if (!yes || !store)
        co_return;
    try {
        co_await store->deleteGroup(group.id());
    } catch (const std::exception &e) {
        qWarning("deleting a group failed: %s", e.what());
    }
}

QVariantList PhrasesTabState::managerRows() const
{
    QVariantList rows;
    if (!m_deps.store)
        return rows;
    for (const auto &g : m_deps.store->groups())
        rows << QVariantMap{{QStringLiteral("id"), g.id()},
                            {QStringLiteral("name"), g.name()},
                            {QStringLiteral("depth"), m_deps.store->groupDepth(g)},
                            {QStringLiteral("canAddChild"), m_deps.store->canAddChild(g)}};
    return rows;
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

void PhrasesTabState::setCopyingFlag(bool copying)
{
    m_copying = copying;
    rebuild();
}
