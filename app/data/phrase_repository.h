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

// The phrase collection as seen by screens: the group list and the tree queries over it. Emits
// changed() after every change, once the change is saved.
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
    void changed();
};
