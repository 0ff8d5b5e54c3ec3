/*
 * Puts one question to the user through the dialogs, waits for the answer and then acts on the
 * store or the runner. Those objects can be destroyed while a dialog is open, so the flows that
 * act afterwards hold them in a QPointer and test it after the await, before the first use. A
 * dialog closed without a choice ends the flow with nothing changed. movePhrase gets its target
 * from pickGroup.
 */
#include "widgets/phrase_actions.h"

#include "data/phrase_store.h"
#include "l10n/lang.h"
#include "widgets/file_send_actions.h"

#include <QHash>
#include <QPointer>

QCoro::Task<std::optional<QString>> pickGroup(Dialogs *dialogs, PhraseStore *store, Phrase phrase)
{
    ChoiceSpec spec;
    spec.title = tr(QStringLiteral("移动到哪个分组？"), QStringLiteral("Move to which group?"));
    spec.emptyText = tr(QStringLiteral("没有其他分组，请先新建一个分组。"),
                        QStringLiteral("There are no other groups. Create a group first."));
    spec.key = QStringLiteral("move-phrase-dialog");
    // The phrase's own group is left out: with groups a, b and c and a phrase in b, the options
    // are a and c. If it is the only group, the options stay empty, the case emptyText is worded
    // for.
    for (const auto &g : store->groups())
        if (g.id() != phrase.groupId())
            spec.options << ChoiceOption{g.id(), store->groupLabel(g), false};
    auto chosen = co_await dialogs->chooseOne(spec);
    co_return chosen;
}

QCoro::Task<> movePhrase(Dialogs *dialogs, PhraseStore *store, Phrase phrase, ToastFn toast)
{
    QPointer<PhraseStore> alive(store);
    const auto target = co_await pickGroup(dialogs, store, phrase);
    if (!target || !alive)
        co_return;
    PhraseChanges changes;
    changes.content = phrase.content();
    changes.groupId = *target;
    // If the update throws, the exception leaves the coroutine here, so "Moved" is not said of a
    // failed move.
    co_await store->updatePhrase(phrase.id(), changes);
    if (toast)
        toast(tr(QStringLiteral("已移动"), QStringLiteral("Moved")), 800);
}

QCoro::Task<> deletePhrase(Dialogs *dialogs, PhraseStore *store, Phrase phrase)
{
    QPointer<PhraseStore> alive(store);
    ConfirmSpec spec;
    spec.title = tr(QStringLiteral("删除这条常用语？"), QStringLiteral("Delete this phrase?"));
    spec.text = phrase.content();
    spec.textMaxLines = 3;
    spec.cancelLabel = tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
    spec.okLabel = tr(QStringLiteral("删除"), QStringLiteral("Delete"));
    spec.destructive = true;
    spec.key = QStringLiteral("delete-phrase-dialog");
    const bool yes = co_await dialogs->confirm(spec);
    if (!yes || !alive)
        co_return;
    co_await store->deletePhrase(phrase.id());
}

QCoro::Task<> showFileActionMenu(Dialogs *dialogs, QPointF at, FileActionRunner *runner)
{
    QPointer<FileActionRunner> alive(runner);
    QList<MenuEntry> entries;
    // The kit's own glyphs for the four send actions.
    static const QHash<QString, QString> glyphs{{QStringLiteral("copy"), QStringLiteral("copy")},
                                                {QStringLiteral("drag"), QStringLiteral("drag")},
                                                {QStringLiteral("share"), QStringLiteral("share")},
                                                {QStringLiteral("reveal"), QStringLiteral("folder-open")}};
    // An id without a glyph still gets its entry, since value() returns an empty string for a
    // missing key.
    for (const auto &spec : fileSendSpecs())
        entries << MenuEntry{spec.id, spec.label, glyphs.value(spec.id)};
    const auto chosen = co_await dialogs->popupMenu(at, entries);
    if (!chosen || !alive)
        co_return;
    alive->run(*chosen);
}
