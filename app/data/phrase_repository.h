#pragma once

#include "models/phrase.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

// Repairs a group list into a tree at most three levels deep, in pre-order: a parent id that names
// no group, and a circle of parents, make a group top-level; a group deeper than level 3 becomes a
// level-3 child of its level-2 ancestor. Each subtree follows its group whole; siblings keep their
// order. A repeated id is emitted once (the later entry wins). Never fails.
QList<PhraseGroup> normalizeGroups(const QList<PhraseGroup> &groups);

// The groups from the top-level ancestor down to `group` (at most 10, `group` last). Stops at a
// parent id that names no group.
QList<PhraseGroup> groupChain(const QList<PhraseGroup> &groups, const PhraseGroup &group);
// The names of groupChain joined with " / ".
QString groupPathLabel(const QList<PhraseGroup> &groups, const PhraseGroup &group);

// The phrase collection as seen by screens: the group list and the tree queries over it. After
// every change, once it is saved, it says what changed (the signals below, in their order), then
// emits changed(). Phrases are named by id: a list model finds its rows by them.
class PhraseRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The group list in tree order.
    virtual QList<PhraseGroup> groups() const = 0;

    // 1 for a top-level group, plus one per ancestor found (at most 10).
    int groupDepth(const PhraseGroup &group) const;
    // True when a sub-group may still go under the group (its depth is below 3).
    bool canAddChild(const PhraseGroup &group) const;
    // Names from the top-level ancestor down to the group, joined with " / ".
    QString groupLabel(const PhraseGroup &group) const;
    // The id itself and the ids of every group below it.
    QSet<QString> groupAndDescendantIds(const QString &id) const;

Q_SIGNALS:
    // The group list changed: groups added, renamed, removed or moved.
    void groupsChanged();
    // Phrases gone (deleted, or with their group).
    void phrasesRemoved(const QStringList &ids);
    // New phrases.
    void phrasesInserted(const QStringList &ids);
    // Phrases whose text, pictures, attachments or group changed (a phrase moved to another group
    // goes to the end of the list).
    void phrasesUpdated(const QStringList &ids);
    // The order of a group's own phrases changed.
    void phrasesMoved(const QString &groupId);
    // Everything may have changed (a reload, a whole new set).
    void replaced();
    // After any of the above.
    void changed();
};
