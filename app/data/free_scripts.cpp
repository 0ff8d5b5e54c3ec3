/*
 * Imports selected catalog scripts into a phrase store, one import at a time per store. Each call
 * swaps its own future into a chain object owned by the store and waits for the one it found
 * there. Only then does it compare texts with the library, gather the new ones by group and hand
 * them over in one merge. The wait must come first: two imports comparing at once could both miss
 * a text that the other is adding.
 */
#include "data/free_scripts.h"

#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>

namespace {

// The latest import of one store, kept on the store itself so it goes with it.
class ImportChain : public QObject {
public:
    using QObject::QObject;
    QFuture<void> last;
};

const char *const kChainName = "quipstow-script-import-chain";

ImportChain *chainOf(PhraseStore *store)
{
    auto *chain = store->findChild<ImportChain *>(QLatin1String(kChainName), Qt::FindDirectChildrenOnly);
    if (!chain) {
        chain = new ImportChain(store);
        chain->setObjectName(QLatin1String(kChainName));
    }
    return chain;
}

// Finishes the promise on every way out, so the next import never waits for ever.
struct Finish {
    QPromise<void> &promise;
    ~Finish() { promise.finish(); }
};

QCoro::Task<ImportResult> runImport(PhraseStore *store, const ScriptIndustry &industry,
                                    const QSet<QString> &selectedIds)
{
    QSet<QString> existing;
    for (const Phrase &p : store->phrases())
        existing.insert(scriptContentKey(p.content()));
    int duplicates = 0;
    QHash<QString, QList<ImportPhrase>> byGroup;
    for (const SalesScript &script : industry.scripts()) {
        if (!selectedIds.contains(script.id()))
            continue;
        const QString key = scriptContentKey(script.text());
        if (existing.contains(key)) {
            ++duplicates;
            continue;
        }
        // Later scripts in this selection are checked against it too: after "Good  day", "Good
        // day" has the same key and counts as a duplicate.
        existing.insert(key);
        ImportPhrase phrase;
        phrase.content = script.text();
        byGroup[script.groupId()].append(phrase);
    }
    QList<ImportGroup> groups;
    const QList<PhraseGroup> storeGroups = store->groups();
    // Walking the catalog's groups, not the hash, keeps the catalog's group order in the merge.
    for (const ScriptGroup &catalogGroup : industry.groups()) {
        const auto it = byGroup.constFind(catalogGroup.id());
        if (it == byGroup.constEnd() || it->isEmpty())
            continue;
        // A nested match is only held in reserve, so a top-level group further down the list still
        // wins.
        std::optional<PhraseGroup> target;
        for (const PhraseGroup &g : storeGroups) {
            if (g.name() != catalogGroup.name())
                continue;
            if (g.isTopLevel()) {
                target = g;
                break;
            }
            if (!target)
                target = g;
        }
        ImportGroup group;
        group.name = catalogGroup.name();
        if (target) {
            // The last link is the target itself, already given by group.name, so only the names
            // before it become parents.
            const QList<PhraseGroup> chain = groupChain(storeGroups, *target);
            for (qsizetype i = 0; i + 1 < chain.size(); ++i)
                group.parents << chain[i].name();
        }
        group.phrases = *it;
        groups << group;
    }
    ImportResult result;
    if (!groups.isEmpty())
        result = co_await store->mergeImport(groups);
    result.duplicatesSkipped += duplicates;
    result.missingImages = 0;
    co_return result;
}

}  // namespace

QString scriptContentKey(const QString &text) { return text.simplified(); }

QCoro::Task<ImportResult> importScripts(PhraseStore *store, ScriptIndustry industry, QSet<QString> selectedIds)
{
    QPointer<PhraseStore> alive(store);
    QPromise<void> promise;
    promise.start();
    // Declared after the promise, so it is destroyed first and finishes a promise that still
    // exists.
    Finish finish{promise};
    ImportChain *chain = chainOf(store);
    // Read before being replaced, or this import would wait for itself. No co_await stands between
    // the two steps, so the chain keeps the order of the calls.
    const QFuture<void> before = chain->last;
    chain->last = promise.future();
    // The first import finds an invalid future and does not wait. A failed import puts no
    // exception into its promise, so here it merely ends the wait.
    if (before.isValid() && !before.isFinished())
        co_await before;
    // The store, and the chain with it, may have been destroyed during the wait.
    if (!alive)
        throw AppError(AppError::Kind::state, QStringLiteral("phrase store closed"));
    QCoro::Task<ImportResult> running = runImport(store, industry, selectedIds);
    ImportResult result = co_await std::move(running);
    co_return result;
}
