#include "screens/phrases/group_flows.h"

#include "data/phrase_store.h"
#include "l10n/lang.h"
#include "widgets/dialogs.h"
#include "widgets/toasts.h"

#include <QPointer>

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

QCoro::Task<std::optional<PhraseGroup>> addGroupFlow(Dialogs *dialogs, PhraseStore *store,
                                                     std::optional<PhraseGroup> parent)
{
    QPointer<PhraseStore> alive(store);
    const QString title = parent
        ? tr(QStringLiteral("在「{P0}」下新增分组"), QStringLiteral("New group under \"{P0}\""))
              .replace(QStringLiteral("{P0}"), parent->name())
        : tr(QStringLiteral("新增分组"), QStringLiteral("New group"));
    const std::optional<QString> name = co_await promptGroupName(dialogs, title);
    if (!name || !alive)
        co_return std::nullopt;
    const std::optional<QString> parentId = parent ? std::optional<QString>(parent->id()) : std::nullopt;
    const PhraseGroup created = co_await alive->addGroup(*name, parentId);
    co_return created;
}

QCoro::Task<> renameGroupFlow(Dialogs *dialogs, PhraseStore *store, PhraseGroup group)
{
    QPointer<PhraseStore> alive(store);
    const std::optional<QString> name = co_await promptGroupName(
        dialogs, tr(QStringLiteral("重命名分组"), QStringLiteral("Rename group")), group.name());
    if (!name || !alive)
        co_return;
    co_await alive->renameGroup(group.id(), *name);
}

QCoro::Task<> deleteGroupFlow(Dialogs *dialogs, Toasts *toasts, PhraseStore *store, PhraseGroup group)
{
    QPointer<PhraseStore> alive(store);
    if (!alive)
        co_return;
    const QSet<QString> ids = store->groupAndDescendantIds(group.id());
    const QList<PhraseGroup> groups = store->groups();
    if (ids.size() >= groups.size()) {
        if (toasts)
            toasts->show(tr(QStringLiteral("至少要保留一个分组"), QStringLiteral("Keep at least one group")), 800);
        co_return;
    }
    bool hasSubgroups = false;
    for (const PhraseGroup &g : groups)
        hasSubgroups = hasSubgroups || g.parentId() == group.id();
    ConfirmSpec spec;
    spec.title = tr(QStringLiteral("删除分组「{P0}」？"), QStringLiteral("Delete group \"{P0}\"?"))
                     .replace(QStringLiteral("{P0}"), group.name());
    spec.text = hasSubgroups ? tr(QStringLiteral("它下面的子分组，以及里面所有的常用语也会被删除。"),
                                  QStringLiteral("Its subgroups and all their phrases will be deleted too."))
                             : tr(QStringLiteral("分组内的所有常用语也会被删除。"),
                                  QStringLiteral("All phrases in this group will be deleted too."));
    spec.cancelLabel = tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
    spec.okLabel = tr(QStringLiteral("删除"), QStringLiteral("Delete"));
    spec.destructive = true;
    spec.key = QStringLiteral("delete-group-dialog");
    if (!dialogs)
        co_return;
    const bool yes = co_await dialogs->confirm(spec);
    if (!yes || !alive)
        co_return;
    co_await alive->deleteGroup(group.id());
}
