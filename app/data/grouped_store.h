#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <optional>

// A store of records kept in groups (the phrase collection, a library). Screens and list models
// rely on what every such store does:
// - search(groupId, query): the records of one group (or of all, for no group) that match;
// - after every saved change it says what changed, row by row: groupsChanged(), then the records
//   gone, the new ones, the changed ones and the group whose order changed, each through the
//   store's own record signal; a whole new set as replaced() alone; changed() last either way.
// Records have an id() and a groupId().
template <typename Store>
concept GroupedStore = requires(const Store &store, const std::optional<QString> &groupId, const QString &query)
{
    {
        store.search(groupId, query).first().id()
        } -> std::convertible_to<QString>;
    {
        store.search(groupId, query).first().groupId()
        } -> std::convertible_to<QString>;
    &Store::groupsChanged;
    &Store::replaced;
    &Store::changed;
};

// What one saved change of a grouped store did, announced once it is saved.
struct StoreChange {
    bool groups = false;
    QStringList removed;
    QStringList inserted;
    QStringList updated;
    std::optional<QString> movedIn;
    bool replaced = false;
};

// Says what one saved change did through the store's signals, in the order its listeners rely on
// (above). The store names its own record signals.
template <GroupedStore Store, typename IdsSignal, typename GroupSignal>
void announceChange(Store &store, const StoreChange &change, IdsSignal removed, IdsSignal inserted, IdsSignal updated,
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
