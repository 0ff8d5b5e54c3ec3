#pragma once

#include "models/phrase.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Dialogs;
class PhraseStore;
class Toasts;

// The Phrases tab's group flows, over the seams. Each asks the user, then changes the store; a
// store that went away meanwhile changes nothing. Failures reach the caller.

// Asks for a group name (at most 10 characters): the trimmed name, or nothing when dismissed or
// left blank.
QCoro::Task<std::optional<QString>> promptGroupName(Dialogs *dialogs, QString title, QString initial = {});

// Asks for a name and adds a group, under `parent` when one is given. The new group, or nothing.
QCoro::Task<std::optional<PhraseGroup>> addGroupFlow(Dialogs *dialogs, PhraseStore *store,
                                                     std::optional<PhraseGroup> parent = std::nullopt);

// Asks for a new name (the old one filled in) and renames the group.
QCoro::Task<> renameGroupFlow(Dialogs *dialogs, PhraseStore *store, PhraseGroup group);

// Says "Keep at least one group" when the group and its sub-groups are all there are; otherwise
// asks, then deletes the group with its sub-groups and their phrases.
QCoro::Task<> deleteGroupFlow(Dialogs *dialogs, Toasts *toasts, PhraseStore *store, PhraseGroup group);
