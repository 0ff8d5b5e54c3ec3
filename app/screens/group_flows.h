#pragma once

#include "data/library_records.h"
#include "models/phrase.h"
#include "widgets/user_flow.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Dialogs;
class LibraryStore;
class PhraseStore;

// The group flows of the screens over grouped stores, over the seams. Each asks the user, then
// changes the store; nothing changes once the screen (the flow's scope) or the store went away
// meanwhile. Failures reach the caller.

using GroupToast = std::function<void(const QString &text, int milliseconds)>;

// Asks for a group name (at most 10 characters): the trimmed name, or nothing when dismissed or
// left blank.
QCoro::Task<std::optional<QString>> promptGroupName(Dialogs *dialogs, QString title, QString initial = {});

// ---- the phrase groups ----

// Asks for a name and adds a group, under `parent` when one is given. The new group, or nothing.
QCoro::Task<std::optional<PhraseGroup>> addGroupFlow(FlowScope &scope, Dialogs *dialogs, PhraseStore *store,
                                                     std::optional<PhraseGroup> parent = std::nullopt);
// Asks for a new name (the old one filled in) and renames the group.
QCoro::Task<> renameGroupFlow(FlowScope &scope, Dialogs *dialogs, PhraseStore *store, PhraseGroup group);
// Says "Keep at least one group" when the group and its sub-groups are all there are; otherwise
// asks, then deletes the group with its sub-groups and their phrases.
QCoro::Task<> deleteGroupFlow(FlowScope &scope, Dialogs *dialogs, GroupToast toast, PhraseStore *store,
                              PhraseGroup group);

// ---- the library groups ----

QCoro::Task<std::optional<LibraryGroup>> addGroupFlow(FlowScope &scope, Dialogs *dialogs, LibraryStore *store);
QCoro::Task<> renameGroupFlow(FlowScope &scope, Dialogs *dialogs, LibraryStore *store, LibraryGroup group);
// Says "Keep at least one group" for the last group; otherwise asks (naming how many of its
// pictures or files go with it), then deletes the group with its items.
QCoro::Task<> deleteGroupFlow(FlowScope &scope, Dialogs *dialogs, GroupToast toast, LibraryStore *store,
                              LibraryGroup group);
