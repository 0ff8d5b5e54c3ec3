#pragma once

#include <QtGlobal>

// Says what one saved change of a store did through the store's signals, in the order its
// listeners rely on: a whole new set as replaced() alone; otherwise the group list first
// (groupsChanged()), then the records gone, the new ones, the changed ones and the group whose
// order changed, each only when there is one. changed() comes last either way.
//
// Change holds groups, removed, inserted, updated, movedIn and replaced; the store names its own
// record signals.
template <typename Store, typename Change, typename IdsSignal, typename GroupSignal>
void announceChange(Store &store, const Change &change, IdsSignal removed, IdsSignal inserted, IdsSignal updated,
                    GroupSignal moved)
{
    if (change.replaced) {
        Q_EMIT store.replaced();
    } else {
        if (change.groups)
            Q_EMIT store.groupsChanged();
        if (!change.removed.isEmpty())
            Q_EMIT(store.*removed)(change.removed);
        if (!change.inserted.isEmpty())
            Q_EMIT(store.*inserted)(change.inserted);
        if (!change.updated.isEmpty())
            Q_EMIT(store.*updated)(change.updated);
        if (change.movedIn)
            Q_EMIT(store.*moved)(*change.movedIn);
    }
    Q_EMIT store.changed();
}
