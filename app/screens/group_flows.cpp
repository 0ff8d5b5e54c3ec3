/*
 * Asks for a name or a confirmation through Dialogs, then adds, renames or deletes a group in a
 * phrase or library store. Adding and renaming share one template each for both stores; deletion
 * is written out per store, because the last-group rule and the warning differ. Questions are
 * awaited through the flow's scope, and the store is held in a QPointer that is tested again after
 * the answer, since it may be destroyed while the dialog is open. Store calls are awaited
 * directly, so what they throw reaches the caller.
 */
#include "screens/group_flows.h"

#include "data/library_store.h"
#include "data/phrase_store.h"
#include "l10n/lang.h"
#include "widgets/dialogs.h"

#include <QPointer>

namespace {
QString newGroupTitle() { return tr(QStringLiteral("新增分组"), QStringLiteral("New group")); }
QString renameGroupTitle() { return tr(QStringLiteral("重命名分组"), QStringLiteral("Rename group")); }

QString keepOneGroup() { return tr(QStringLiteral("至少要保留一个分组"), QStringLiteral("Keep at least one group")); }

ConfirmSpec deleteGroupSpec(const QString &name, QString text)
{
    ConfirmSpec spec;
    // The name goes in after the language is chosen, so both wordings need {P0}: for Work the
    // English title is Delete group "Work"?
    spec.title = tr(QStringLiteral("删除分组「{P0}」？"), QStringLiteral("Delete group \"{P0}\"?"))
                     .replace(QStringLiteral("{P0}"), name);
    spec.text = std::move(text);
    spec.cancelLabel = tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
    spec.okLabel = tr(QStringLiteral("删除"), QStringLiteral("Delete"));
    spec.destructive = true;
    spec.key = QStringLiteral("delete-group-dialog");
    return spec;
}

// Asks; true once confirmed while the screen is still there.
QCoro::Task<bool> confirmed(FlowScope &scope, Dialogs *dialogs, ConfirmSpec spec)
{
    // Without dialogs the answer is no, so nothing is deleted unasked.
    if (!dialogs)
        co_return false;
    QCoro::Task<bool> asking = dialogs->confirm(spec);
    const bool yes = co_await scope.step(std::move(asking));
    co_return yes;
}

// Asks for a name; none when dismissed, or when the screen went meanwhile.
QCoro::Task<std::optional<QString>> askName(FlowScope &scope, Dialogs *dialogs, QString title, QString initial = {})
{
    // dialogs may be null here; promptGroupName() then answers none.
    QCoro::Task<std::optional<QString>> asking = promptGroupName(dialogs, title, initial);
    const std::optional<QString> name = co_await scope.step(std::move(asking));
    co_return name;
}

// Asks for a name, then adds the group `add` makes of it (while the store is still there).
template <typename Store, typename Group>
QCoro::Task<std::optional<Group>> addNamed(FlowScope &scope, Dialogs *dialogs, Store *store, QString title,
                                           std::function<QCoro::Task<Group>(Store *, QString)> add)
{
    // scope is held by reference and must outlive the task; title and add are copied into the
    // coroutine, so the caller's temporaries may go.
    QPointer<Store> alive(store);
    const std::optional<QString> name = co_await askName(scope, dialogs, title);
    // alive turns null if the store is destroyed during the question, where the raw pointer would
    // dangle.
    if (!name || !alive)
        co_return std::nullopt;
    QCoro::Task<Group> adding = add(alive.data(), *name);
    const Group created = co_await std::move(adding);
    co_return created;
}

// Asks for a new name (the old one filled in) and renames the group.
template <typename Store, typename Group>
QCoro::Task<> renameNamed(FlowScope &scope, Dialogs *dialogs, Store *store, Group group)
{
    QPointer<Store> alive(store);
    const std::optional<QString> name = co_await askName(scope, dialogs, renameGroupTitle(), group.name());
    if (!name || !alive)
        co_return;
    // The group is addressed by id; the name read before the question serves only as the filled-in
    // text. An unchanged name is passed on as well.
    QCoro::Task<> renaming = alive->renameGroup(group.id(), *name);
    co_await std::move(renaming);
}
}  // namespace

QCoro::Task<std::optional<QString>> promptGroupName(Dialogs *dialogs, QString title, QString initial)
{
    PromptSpec spec;
    spec.title = title;
    spec.initial = initial;
    spec.hint = tr(QStringLiteral("分组名称"), QStringLiteral("Group name"));
    spec.maxLength = 10;
    spec.okLabel = tr(QStringLiteral("确定"), QStringLiteral("OK"));
    spec.cancelLabel = tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
    spec.key = QStringLiteral("group-name-dialog");
    if (!dialogs)
        co_return std::nullopt;
    const std::optional<QString> name = co_await dialogs->promptText(spec);
    co_return name;
}

// ---- the phrase groups ----

QCoro::Task<std::optional<PhraseGroup>> addGroupFlow(FlowScope &scope, Dialogs *dialogs, PhraseStore *store,
                                                     std::optional<PhraseGroup> parent)
{
    const QString title = parent
        ? tr(QStringLiteral("在「{P0}」下新增分组"), QStringLiteral("New group under \"{P0}\""))
              .replace(QStringLiteral("{P0}"), parent->name())
        : newGroupTitle();
    const std::optional<QString> parentId = parent ? std::optional<QString>(parent->id()) : std::nullopt;
    // The types are spelled out because they cannot be deduced from a lambda passed as
    // std::function. parentId is captured by value, since the lambda may run after this function
    // has returned.
    return addNamed<PhraseStore, PhraseGroup>(
        scope, dialogs, store, title, [parentId](PhraseStore *s, QString name) { return s->addGroup(name, parentId); });
}

QCoro::Task<> renameGroupFlow(FlowScope &scope, Dialogs *dialogs, PhraseStore *store, PhraseGroup group)
{
    return renameNamed(scope, dialogs, store, std::move(group));
}

QCoro::Task<> deleteGroupFlow(FlowScope &scope, Dialogs *dialogs, GroupToast toast, PhraseStore *store,
                              PhraseGroup group)
{
    QPointer<PhraseStore> alive(store);
    if (!alive)
        co_return;
    // Nothing suspends before the question, so store may be used directly up to there.
    const QSet<QString> ids = store->groupAndDescendantIds(group.id());
    const QList<PhraseGroup> groups = store->groups();
    // With groups A, A1 under A, and B, deleting A takes 2 of 3 and goes on; without B it would
    // take 2 of 2 and stop here.
    if (ids.size() >= groups.size()) {
        // An empty toast is allowed; the flow then ends silently.
        if (toast)
            toast(keepOneGroup(), 800);
        co_return;
    }
    bool hasSubgroups = false;
    // Direct children are enough to look at: a deeper descendant implies a child in between.
    for (const PhraseGroup &g : groups)
        hasSubgroups = hasSubgroups || g.parentId() == group.id();
    const QString text = hasSubgroups ? tr(QStringLiteral("它下面的子分组，以及里面所有的常用语也会被删除。"),
                                           QStringLiteral("Its subgroups and all their phrases will be deleted too."))
                                      : tr(QStringLiteral("分组内的所有常用语也会被删除。"),
                                           QStringLiteral("All phrases in this group will be deleted too."));
    const bool yes = co_await confirmed(scope, dialogs, deleteGroupSpec(group.name(), text));
    if (!yes || !alive)
        co_return;
    QCoro::Task<> deleting = alive->deleteGroup(group.id());
    co_await std::move(deleting);
}

// ---- the library groups ----

QCoro::Task<std::optional<LibraryGroup>> addGroupFlow(FlowScope &scope, Dialogs *dialogs, LibraryStore *store)
{
    return addNamed<LibraryStore, LibraryGroup>(scope, dialogs, store, newGroupTitle(),
                                                [](LibraryStore *s, QString name) { return s->addGroup(name); });
}

QCoro::Task<> renameGroupFlow(FlowScope &scope, Dialogs *dialogs, LibraryStore *store, LibraryGroup group)
{
    return renameNamed(scope, dialogs, store, std::move(group));
}

QCoro::Task<> deleteGroupFlow(FlowScope &scope, Dialogs *dialogs, GroupToast toast, LibraryStore *store,
                              LibraryGroup group)
{
    QPointer<LibraryStore> alive(store);
    if (!alive || !dialogs)
        co_return;
    // Here groups are counted without descendants, unlike the phrase groups, so a single remaining
    // group is the limit.
    if (alive->groups().size() <= 1) {
        if (toast)
            toast(keepOneGroup(), -1);
        co_return;
    }
    const int n = int(alive->itemsIn(group.id()).size());
    QString text;
    if (n > 0) {
        const QString kind = alive->kind() == LibraryKind::image
            ? tr(QStringLiteral("图片"), QStringLiteral("image(s)"))
            : tr(QStringLiteral("文件"), QStringLiteral("file(s)"));
        // With 3 pictures the English text reads: The 3 image(s) in it will be deleted too. This
        // cannot be undone. The count is the one from before the question.
        text = tr(QStringLiteral("分组里的 {P0} 个{P1}也会被删除，不能恢复。"),
                  QStringLiteral("The {P0} {P1} in it will be deleted too. This cannot be undone."))
                   .replace(QStringLiteral("{P0}"), QString::number(n))
                   .replace(QStringLiteral("{P1}"), kind);
    } else {
        text = tr(QStringLiteral("这个分组是空的。"), QStringLiteral("This group is empty."));
    }
    const bool yes = co_await confirmed(scope, dialogs, deleteGroupSpec(group.name(), text));
    if (!yes || !alive)
        co_return;
    QCoro::Task<> deleting = alive->deleteGroup(group.id());
    co_await std::move(deleting);
}
