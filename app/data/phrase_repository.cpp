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
    auto indexed = [&](const std::optional<QString> &id) -> const PhraseGroup * {
        if (!id)
            return nullptr;
        const auto it = lastIndex.constFind(*id);
        return it == lastIndex.constEnd() ? nullptr : &groups[*it];
    };

    // 2. The valid parent of each group (nothing for a top-level one or a circle).
    // 3. Children lists by valid parent, in input order.
    QList<qsizetype> topLevel;
    QHash<QString, QList<qsizetype>> children;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const PhraseGroup &g = groups[i];
        if (lastIndex.value(g.id()) != i)
            continue;  // a repeated id: the later entry stands for it
        const PhraseGroup *parent = indexed(g.parentId());
        bool valid = parent != nullptr;
        if (valid) {
            QSet<QString> seen{g.id()};
            const PhraseGroup *current = parent;
            while (current) {
                if (seen.contains(current->id())) {
                    valid = false;
                    break;
                }
                seen.insert(current->id());
                current = indexed(current->parentId());
            }
        }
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
