#include "data/phrase_repository.h"

#include <QHash>

namespace {

constexpr int kMaxLevels = 10;
constexpr int kMaxDepth = 3;

const PhraseGroup *findFirst(const QList<PhraseGroup> &groups, const QString &id)
{
    for (const PhraseGroup &g : groups) {
        if (g.id() == id)
            return &g;
    }
    return nullptr;
}

}  // namespace

QList<PhraseGroup> normalizeGroups(const QList<PhraseGroup> &groups)
{
    // 1. Index by id; a repeated id keeps the later group, at the position of its last entry.
    QHash<QString, qsizetype> lastIndex;
    lastIndex.reserve(groups.size());
    for (qsizetype i = 0; i < groups.size(); ++i)
        lastIndex.insert(groups[i].id(), i);
    // 2. The valid parent of each group (nothing for a top-level one or a circle): a group keeps
    // its parent when the chain of parents above it ends at a group without one. Each chain is
    // walked once and its outcome remembered for every group on it, so the repair stays linear
    // however long the chains are.
    // 3. Children lists by valid parent, in input order.
    enum class Reach : char { unknown, walking, root, circle };
    QList<Reach> reach(groups.size(), Reach::unknown);
    QList<qsizetype> path;
    const auto parentIndex = [&](qsizetype i) -> qsizetype {
        const std::optional<QString> &parent = groups[i].parentId();
        if (!parent)
            return -1;
        const auto it = lastIndex.constFind(*parent);
        return it == lastIndex.constEnd() ? -1 : *it;
    };
    const auto reachOf = [&](qsizetype start) {
        path.clear();
        qsizetype i = start;
        Reach outcome = Reach::root;
        while (i >= 0) {
            if (reach[i] == Reach::root || reach[i] == Reach::circle) {
                outcome = reach[i];
                break;
            }
            if (reach[i] == Reach::walking) {
                outcome = Reach::circle;  // back on this walk's own path
                break;
            }
            reach[i] = Reach::walking;
            path.append(i);
            i = parentIndex(i);
        }
        for (const qsizetype j : std::as_const(path))
            reach[j] = outcome;
        return reach[start];
    };
    QList<qsizetype> topLevel;
    QHash<QString, QList<qsizetype>> children;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const PhraseGroup &g = groups[i];
        if (lastIndex.value(g.id()) != i)
            continue;  // a repeated id: the later entry stands for it
        const bool valid = parentIndex(i) >= 0 && reachOf(i) == Reach::root;
        if (valid)
            children[*g.parentId()].append(i);
        else
            topLevel.append(i);
    }

    // 4. Depth-first walk, with an explicit stack.
    struct Frame {
        const QList<qsizetype> *list;
        qsizetype next;
        int level;
        std::optional<QString> assignedParent;
        std::optional<QString> anchor;
    };
    QList<PhraseGroup> out;
    out.reserve(groups.size());
    QList<Frame> stack;
    stack.append(Frame{&topLevel, 0, 1, std::nullopt, std::nullopt});
    while (!stack.isEmpty()) {
        Frame &f = stack.last();
        if (f.next >= f.list->size()) {
            stack.removeLast();
            continue;
        }
        const PhraseGroup &c = groups[(*f.list)[f.next++]];
        out.append(PhraseGroup(c.id(), c.name(), f.assignedParent));
        const auto kids = children.constFind(c.id());
        if (kids == children.constEnd() || kids->isEmpty())
            continue;
        const int nextLevel = f.level + 1;
        std::optional<QString> assigned = nextLevel <= kMaxDepth ? std::optional<QString>(c.id()) : f.anchor;
        std::optional<QString> anchor = f.level == 2 ? std::optional<QString>(c.id()) : f.anchor;
        stack.append(Frame{&*kids, 0, nextLevel, std::move(assigned), std::move(anchor)});
    }
    return out;
}

QList<PhraseGroup> groupChain(const QList<PhraseGroup> &groups, const PhraseGroup &group)
{
    QList<PhraseGroup> chain{group};
    std::optional<QString> parent = group.parentId();
    while (parent && chain.size() < kMaxLevels) {
        const PhraseGroup *g = findFirst(groups, *parent);
        if (!g)
            break;
        chain.prepend(*g);
        parent = g->parentId();
    }
    return chain;
}

QString groupPathLabel(const QList<PhraseGroup> &groups, const PhraseGroup &group)
{
    QStringList names;
    for (const PhraseGroup &g : groupChain(groups, group))
        names.append(g.name());
    return names.join(QStringLiteral(" / "));
}

int PhraseRepository::groupDepth(const PhraseGroup &group) const
{
    const QList<PhraseGroup> all = groups();
    int depth = 1;
    std::optional<QString> parent = group.parentId();
    while (parent && depth < kMaxLevels) {
        const PhraseGroup *g = findFirst(all, *parent);
        if (!g)
            break;
        ++depth;
        parent = g->parentId();
    }
    return depth;
}

bool PhraseRepository::canAddChild(const PhraseGroup &group) const { return groupDepth(group) < kMaxDepth; }

QString PhraseRepository::groupLabel(const PhraseGroup &group) const { return groupPathLabel(groups(), group); }

QSet<QString> PhraseRepository::groupAndDescendantIds(const QString &id) const
{
    const QList<PhraseGroup> all = groups();
    QSet<QString> ids{id};
    bool added = true;
    while (added) {
        added = false;
        for (const PhraseGroup &g : all) {
            if (g.parentId() && ids.contains(*g.parentId()) && !ids.contains(g.id())) {
                ids.insert(g.id());
                added = true;
            }
        }
    }
    return ids;
}
