/*
 * Holds the groups and phrases in two in-memory lists and keeps them equal to one stored document
 * that is read and written whole. Opening or reloading reads the bytes, parses them on the thread
 * pool and moves the result into the lists. A change edits the lists first, then save() writes a
 * snapshot and announces what changed, and only after that are files deleted that no phrase names
 * any longer. The methods are coroutines that can outlive the store, so after a wait they check a
 * QPointer before touching members again, or touch none. Ids and attachment names come from the
 * clock plus running counters, and imports reserve a range of them beforehand.
 */
#include "data/phrase_store.h"
#include "foundation/logging.h"

#include "data/phrase_attachments.h"
#include "data/phrase_document.h"
#include "data/grouped_store.h"
#include "foundation/app_error.h"
#include "foundation/padded_bytes.h"
#include "foundation/worker_task.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>

namespace {

// planMerge counts images and attachments together against this limit; images take their places
// first.
constexpr int kMaxFilesPerPhrase = 9;
// Imports of this many phrases and groups or more are planned off the UI thread.
constexpr qsizetype kMergeOnWorkerFrom = 1000;
// One hour in the clock's microseconds. An attachment's file is stored before any phrase names it,
// so the sweep leaves files younger than this alone.
constexpr qint64 kOrphanAgeMicros = 3'600'000'000LL;

// Both positions must be valid in the list before the move; `to` is where the item ends up once it
// has been taken out. Moving 0 to 2 in [A, B, C, D] gives [B, C, A, D].
template <typename T> void moveItem(QList<T> &list, qsizetype from, qsizetype to)
{
    T item = list.takeAt(from);
    list.insert(to, std::move(item));
}

}  // namespace

// The content of one read document, with its groups already normalized, ready to be moved into the
// lists.
struct PhraseStore::Loaded {
    QList<PhraseGroup> groups;
    QList<Phrase> phrases;
};

namespace {

// Carries a parse result or failure across threads; an empty `error` means the two lists are
// valid.
struct ParseOutcome {
    QList<PhraseGroup> groups;
    QList<Phrase> phrases;
    QString error;
};

// Runs on a pool thread, so it touches nothing but its argument. A std::exception is turned into
// text here, and load() raises it again as a format error that also carries the document's
// location.
ParseOutcome parseDocument(const PaddedBytes &bytes)
{
    ParseOutcome out;
    try {
        PhraseDocument doc = parsePhraseDocument(bytes.data(), bytes.size());
        out.groups = normalizeGroups(doc.groups);
        out.phrases = std::move(doc.phrases);
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

}  // namespace

// The base class is initialized before the members, so the message is built from `path` and
// `cause` before they are moved from.
PhraseStoreLoadError::PhraseStoreLoadError(Kind kind, QString path, QString cause)
    : AppError(kind, QStringLiteral("cannot read ") + path + QStringLiteral(": ") + cause), m_path(std::move(path)),
      m_cause(std::move(cause))
{
}

// Leaves both lists empty; open() fills them from the stored document.
PhraseStore::PhraseStore(std::shared_ptr<PhraseStorage> storage, std::shared_ptr<ImageStore> imageStore,
                         std::shared_ptr<Clock> clock)
    : m_storage(std::move(storage)), m_imageStore(std::move(imageStore)), m_clock(std::move(clock))
{
}

// Returns nothing when no document is stored, which is different from a failure: unreadable
// storage throws the storage kind, unparsable content the format kind. It works on its own share
// of the storage and on no member, so it can finish even if the store that asked is destroyed
// meanwhile.
QCoro::Task<std::optional<PhraseStore::Loaded>> PhraseStore::load(std::shared_ptr<PhraseStorage> storage)
{
    std::shared_ptr<const PaddedBytes> bytes;
    try {
        bytes = co_await storage->readPadded(kPhraseDocumentPadding);
    } catch (const std::exception &e) {
        throw PhraseStoreLoadError(AppError::Kind::storage, storage->location(), QString::fromUtf8(e.what()));
    }
    if (!bytes)
        co_return std::nullopt;
    // The outcome comes back through `parsed` rather than as the future's result: a future keeps
    // its result until its last copy is gone (the awaiter's watcher goes only at a later turn of
    // the event loop), and the records with it.
    auto parsed = std::make_shared<ParseOutcome>();
    // The job owns the bytes and a share of `parsed`, so both stay alive until it ends, whatever
    // happens to this coroutine.
    QFuture<void> job = QtConcurrent::run([bytes = std::move(bytes), parsed]() { *parsed = parseDocument(*bytes); });
    co_await job;
    if (!parsed->error.isEmpty())
        throw PhraseStoreLoadError(AppError::Kind::format, storage->location(), parsed->error);
    co_return Loaded{std::move(parsed->groups), std::move(parsed->phrases)};
}

// A failed load throws before any store exists, while an absent document gives an empty store.
// `storage` is copied into load() and moved only afterwards, since it is needed twice.
QCoro::Task<std::unique_ptr<PhraseStore>> PhraseStore::open(std::shared_ptr<PhraseStorage> storage,
                                                            std::shared_ptr<ImageStore> imageStore,
                                                            std::shared_ptr<Clock> clock)
{
    std::optional<Loaded> loaded = co_await load(storage);
    std::unique_ptr<PhraseStore> store(new PhraseStore(std::move(storage), std::move(imageStore), std::move(clock)));
    if (loaded) {
        store->m_groups = std::move(loaded->groups);
        store->m_phrases = std::move(loaded->phrases);
    }
    co_return store;
}

// The lists are replaced only after a complete successful read. A failed read throws and leaves
// them as they were, and so does a document that is no longer there.
QCoro::Task<> PhraseStore::reload()
{
    QPointer<PhraseStore> self(this);
    std::optional<Loaded> loaded = co_await load(m_storage);
    // The store may have been destroyed during the read; no member may be used before this check.
    if (!self || !loaded)
        co_return;
    m_groups = std::move(loaded->groups);
    m_phrases = std::move(loaded->phrases);
    Change change;
    change.replaced = true;
    announce(std::move(change));
    prepareSearch();
}

// ---- queries ----

QList<Phrase> PhraseStore::phrasesIn(const QString &groupId) const
{
    // Keeps the order of the whole list, so a position in the result is the index that
    // reorderPhrases() expects.
    QList<Phrase> out;
    for (const Phrase &p : m_phrases) {
        if (p.groupId() == groupId)
            out.append(p);
    }
    return out;
}

std::optional<Phrase> PhraseStore::phraseById(const QString &id) const
{
    const qsizetype i = indexOfPhrase(id);
    if (i < 0)
        return std::nullopt;
    return m_phrases[i];
}

std::optional<PhraseGroup> PhraseStore::groupById(const QString &id) const
{
    const qsizetype i = indexOfGroup(id);
    if (i < 0)
        return std::nullopt;
    return m_groups[i];
}

QList<Phrase> PhraseStore::search(const std::optional<QString> &groupId, const QString &query) const
{
    // Phrases are matched by their folded text, so the query must be lowered too: "  Hello "
    // searches for "hello". A query of spaces alone counts as empty.
    const QString q = query.trimmed().toLower();
    if (q.isEmpty() && !groupId)
        return m_phrases;
    // A group's own list is remembered like a search (the search field emptied returns to it).
    const QList<qsizetype> hits = m_searches.search(m_phrases, groupId, q);
    // The hits are positions in m_phrases, valid only while that list is unchanged, so they are
    // turned into phrases at once.
    QList<Phrase> out;
    out.reserve(hits.size());
    for (const qsizetype i : hits)
        out.append(m_phrases[i]);
    return out;
}

// Returns -1 for an unknown id. The position holds only until the list next changes, so don't keep
// it across a wait.
qsizetype PhraseStore::indexOfPhrase(const QString &id) const
{
    for (qsizetype i = 0; i < m_phrases.size(); ++i) {
        if (m_phrases[i].id() == id)
            return i;
    }
    return -1;
}

qsizetype PhraseStore::indexOfGroup(const QString &id) const
{
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i].id() == id)
            return i;
    }
    return -1;
}

// ---- ids and saving ----

QString PhraseStore::newId()
{
    // The counter keeps ids apart that are made within the same microsecond: at stamp 1700 with
    // the counter at 4, two calls give 1700_4 and 1700_5.
    return QString::number(m_clock->nowMicros()) + QLatin1Char('_') + QString::number(m_idCounter++);
}

QString PhraseStore::newAttachmentName(const QString &sourceName)
{
    // The "att_" prefix is what sweepOrphanAttachments() recognizes, so the two must change
    // together. At stamp 1700 with the counter at 2, a source with the extension "pdf" gives
    // att_1700_2.pdf.
    QString name = QStringLiteral("att_") + QString::number(m_clock->nowMicros()) + QLatin1Char('_')
        + QString::number(m_attachmentCounter++);
    const QString ext = AttachmentRules::extensionOf(sourceName);
    // An extension longer than 8 characters is left out, and the name then has none.
    if (!ext.isEmpty() && ext.size() <= 8)
        name += QLatin1Char('.') + ext;
    return name;
}

void PhraseStore::announce(const Change &change)
{
    announceChange(*this, change, &PhraseRepository::phrasesRemoved, &PhraseRepository::phrasesInserted,
                   &PhraseRepository::phrasesUpdated, &PhraseRepository::phrasesMoved);
}

// Call after the lists are changed. The result tells whether the store still exists: on false the
// caller must return without using a member. A failed write throws before anything is announced,
// which also keeps callers from deleting files that the stored document still names.
QCoro::Task<bool> PhraseStore::save(Change change)
{
    QPointer<PhraseStore> self(this);
    // Snapshots share their data with the lists; the document is encoded on the I/O worker.
    QList<PhraseGroup> groups = m_groups;
    // An edit made while the write is pending detaches m_phrases from this copy, so the encoder
    // sees the state at the time of this call and needs no lock.
    QList<Phrase> phrases = m_phrases;
    std::function<QByteArray()> encode = [groups = std::move(groups), phrases = std::move(phrases)]() {
        return encodePhraseDocument(groups, phrases);
    };
    co_await m_storage->writeUtf8(std::move(encode));
    if (!self)
        co_return false;
    announce(change);
    // A listener may destroy the store during the announcement, so `self` is looked at once more.
    co_return bool(self);
}

// Starts from all the names and strikes out those a phrase uses as image or attachment, stopping
// as soon as none is left. For names a and b, with a phrase that shows a, the result is {b}.
QSet<QString> PhraseStore::unreferenced(const QStringList &names) const
{
    QSet<QString> left(names.begin(), names.end());
    if (left.isEmpty())
        return left;
    for (const Phrase &p : m_phrases) {
        for (const QString &image : p.images())
            left.remove(image);
        for (const PhraseAttachment &a : p.attachments())
            left.remove(a.name());
        if (left.isEmpty())
            break;
    }
    return left;
}

// The lists must already be without the phrases or names being dropped, since a name still found
// there is spared. That is how a file shared by two phrases survives the deletion of one of them.
QCoro::Task<> PhraseStore::deleteFiles(QStringList names)
{
    QPointer<PhraseStore> self(this);
    const QSet<QString> doomed = unreferenced(names);
    // The loop uses this copy and no member, so it can go on after the store is gone.
    std::shared_ptr<ImageStore> images = m_imageStore;
    QSet<QString> done;
    for (const QString &name : names) {
        if (!doomed.contains(name) || done.contains(name))
            continue;
        // A name can occur twice in the input; it is marked before the attempt, so a failed
        // deletion isn't tried again either.
        done.insert(name);
        // The document is already saved by now, so a file that can't be deleted is logged and the
        // rest are still tried.
        try {
            co_await images->deleteFile(name);
        } catch (const std::exception &e) {
            qCWarning(lcStorage) << "could not delete" << name << e.what();
        }
    }
    Q_UNUSED(self);
}

// ---- single changes ----

QCoro::Task<Phrase> PhraseStore::addPhrase(QString groupId, QString content, QList<PhraseAttachment> attachments,
                                           QStringList images)
{
    Phrase phrase(newId(), std::move(groupId), std::move(content), std::move(images), std::move(attachments));
    // A new phrase goes to the front of the whole list and so comes first in its group.
    m_phrases.prepend(phrase);
    Change change;
    change.inserted = QStringList{phrase.id()};
    co_await save(std::move(change));
    co_return phrase;
}

QCoro::Task<> PhraseStore::updatePhrase(QString id, PhraseChanges changes)
{
    const qsizetype index = indexOfPhrase(id);
    if (index < 0)
        co_return;
    const Phrase old = m_phrases[index];
    // A target group that doesn't exist is ignored: the phrase stays in its group and the other
    // changes still apply.
    const bool moved = changes.groupId && *changes.groupId != old.groupId() && indexOfGroup(*changes.groupId) >= 0;
    PhraseChanges applied = changes;
    if (!moved)
        applied.groupId.reset();
    const Phrase updated = old.copyWith(applied);
    // A phrase that changes group goes to the end of the list and so becomes last in its new
    // group; otherwise it keeps its place.
    if (moved) {
        m_phrases.removeAt(index);
        m_phrases.append(updated);
    } else {
        m_phrases[index] = updated;
    }
    // A field left unset in `changes` means unchanged and drops nothing. With old images [a, b]
    // and new ones [b, c], only a is dropped.
    QStringList dropped;
    if (changes.images) {
        for (const QString &name : old.images()) {
            if (!changes.images->contains(name))
                dropped.append(name);
        }
    }
    if (changes.attachments) {
        QSet<QString> kept;
        for (const PhraseAttachment &a : *changes.attachments)
            kept.insert(a.name());
        for (const PhraseAttachment &a : old.attachments()) {
            if (!kept.contains(a.name()))
                dropped.append(a.name());
        }
    }
    Change change;
    change.updated = QStringList{id};
    if (!co_await save(std::move(change)))
        co_return;
    co_await deleteFiles(dropped);
}

QCoro::Task<> PhraseStore::deletePhrase(QString id)
{
    const qsizetype index = indexOfPhrase(id);
    if (index < 0)
        co_return;
    // Taken out before the files are deleted, or the phrase's own names would count as still in
    // use.
    const Phrase old = m_phrases.takeAt(index);
    Change change;
    change.removed = QStringList{id};
    if (!co_await save(std::move(change)))
        co_return;
    co_await deleteFiles(old.sendFileNames());
}

QCoro::Task<PhraseGroup> PhraseStore::addGroup(QString name, std::optional<QString> parentId)
{
    // An unknown parent id is treated like none, and the group is made at the top level.
    std::optional<PhraseGroup> parent;
    if (parentId)
        parent = groupById(*parentId);
    // Checked before the lists are touched, so a refused group leaves nothing to undo.
    if (parent && !canAddChild(*parent))
        throw AppError(AppError::Reason::groupDepth, QStringLiteral("groups go at most 3 levels deep"));
    PhraseGroup group(newId(), std::move(name), parent ? std::optional<QString>(parent->id()) : std::nullopt);
    m_groups.append(group);
    m_groups = normalizeGroups(m_groups);
    Change change;
    change.groups = true;
    co_await save(std::move(change));
    co_return group;
}

QCoro::Task<> PhraseStore::renameGroup(QString id, QString name)
{
    const qsizetype index = indexOfGroup(id);
    if (index < 0)
        co_return;
    m_groups[index] = m_groups[index].copyWith(std::move(name));
    Change change;
    change.groups = true;
    co_await save(std::move(change));
}

QCoro::Task<> PhraseStore::deleteGroup(QString id)
{
    // The group's whole subtree goes, with the phrases in it. File names are gathered before the
    // list is replaced, as they can't be found afterwards.
    const QSet<QString> ids = groupAndDescendantIds(id);
    QStringList files;
    QStringList removed;
    QList<Phrase> kept;
    kept.reserve(m_phrases.size());
    for (const Phrase &p : std::as_const(m_phrases)) {
        if (ids.contains(p.groupId())) {
            files += p.sendFileNames();
            removed.append(p.id());
        } else {
            kept.append(p);
        }
    }
    m_groups.removeIf([&](const PhraseGroup &g) { return ids.contains(g.id()); });
    m_phrases = std::move(kept);
    Change change;
    change.groups = true;
    change.removed = removed;
    if (!co_await save(std::move(change)))
        co_return;
    co_await deleteFiles(files);
}

QCoro::Task<> PhraseStore::reorderGroups(int from, int to)
{
    // Both positions count over the whole group list, not among the children of one parent.
    if (from < 0 || from >= m_groups.size() || to < 0 || to >= m_groups.size())
        co_return;
    moveItem(m_groups, from, to);
    m_groups = normalizeGroups(m_groups);
    Change change;
    change.groups = true;
    co_await save(std::move(change));
}

QCoro::Task<> PhraseStore::reorderPhrases(QString groupId, int from, int to)
{
    // The group's phrases are reordered among the slots they already occupy, so other groups'
    // phrases don't move. For group a in [a1, b1, a2, a3], moving 0 to 2 turns [a1, a2, a3] into
    // [a2, a3, a1], and the list becomes [a2, b1, a3, a1].
    QList<Phrase> own = phrasesIn(groupId);
    if (from < 0 || from >= own.size() || to < 0 || to >= own.size())
        co_return;
    moveItem(own, from, to);
    qsizetype next = 0;
    for (Phrase &p : m_phrases) {
        // The same test selected `own`, so there are exactly as many slots as items and `next`
        // can't run past the end.
        if (p.groupId() == groupId)
            p = own[next++];
    }
    Change change;
    change.movedIn = groupId;
    co_await save(std::move(change));
}

// ---- files ----

QString PhraseStore::imageFile(const QString &name) const { return m_imageStore->file(name); }

QCoro::Task<> PhraseStore::saveImageFile(QString name, QByteArray bytes)
{
    co_await m_imageStore->saveRaw(std::move(name), std::move(bytes));
}

QCoro::Task<> PhraseStore::deleteImageFile(QString name)
{
    // A file that a phrase still names is kept without an error; take the name out of the phrase
    // first.
    if (!unreferenced({name}).contains(name))
        co_return;
    co_await m_imageStore->deleteFile(std::move(name));
}

QCoro::Task<PhraseAttachment> PhraseStore::addAttachmentFromPath(QString path, QString sourceName)
{
    // The kind, and with it the size limit, is judged from `sourceName`, not from `path`.
    const std::optional<AttachmentKind> kind = AttachmentRules::kindOf(sourceName);
    if (!kind)
        throw AttachmentRejected::unsupported();
    const QFileInfo info(path);
    if (!info.exists())
        throw StorageError(ENOENT, QStringLiteral("cannot read ") + path);
    // Only regular files: a pipe or device would block the copy or never end.
    if (!info.isFile())
        throw StorageError(AppError::Reason::ioError, QStringLiteral("cannot read %1: not a regular file").arg(path));
    const qint64 cap = AttachmentRules::capFor(*kind);
    if (info.size() > cap)
        throw AttachmentRejected::tooBigFor(*kind);
    // From here on the file is stored under a name that no phrase uses yet; the caller has to put
    // the returned attachment into a phrase, or a later sweep removes the file.
    const QString name = newAttachmentName(sourceName);
    qint64 written = 0;
    try {
        std::shared_ptr<ByteStream> source = fileByteStream(path);
        // The limit is passed on although the size was checked above, because the source can grow
        // between the check and the end of the copy. Either way the caller sees the same
        // rejection.
        written = co_await m_imageStore->saveStream(name, std::move(source), cap);
    } catch (const StreamLimitExceeded &) {
        throw AttachmentRejected::tooBigFor(*kind);
    }
    // The size recorded is the number of bytes stored, not the one reported before the copy.
    co_return PhraseAttachment(name, *kind, sourceName, written);
}

// ---- bulk ----

QCoro::Task<> PhraseStore::replaceAll(QList<PhraseGroup> groups, QList<Phrase> phrases)
{
    // The current phrases by id, for looking up attachments that the given phrases come without.
    QHash<QString, Phrase> current;
    current.reserve(m_phrases.size());
    for (const Phrase &p : std::as_const(m_phrases))
        current.insert(p.id(), p);
    QList<Phrase> next;
    next.reserve(phrases.size());
    QSet<QString> keep;
    for (const Phrase &given : std::as_const(phrases)) {
        Phrase taken = given;
        // A given phrase without attachments takes over those of the current phrase with the same
        // id, so an empty list here means "not given" rather than "remove them".
        if (given.attachments().isEmpty()) {
            const auto it = current.constFind(given.id());
            if (it != current.constEnd() && !it->attachments().isEmpty())
                taken = given.copyWith({.attachments = it->attachments()});
        }
        // Taken from the completed phrase, so that inherited attachments count as kept too.
        for (const QString &name : taken.sendFileNames())
            keep.insert(name);
        next.append(taken);
    }
    // Must be gathered before m_phrases is replaced below: these are the old phrases' files that
    // no new phrase carries on.
    QStringList gone;
    for (const Phrase &p : std::as_const(m_phrases)) {
        for (const QString &name : p.sendFileNames()) {
            if (!keep.contains(name))
                gone.append(name);
        }
    }
    m_groups = normalizeGroups(groups);
    m_phrases = std::move(next);
    Change change;
    change.replaced = true;
    if (!co_await save(std::move(change)))
        co_return;
    co_await deleteFiles(gone);
}

QCoro::Task<ImportResult> PhraseStore::mergeImport(QList<ImportGroup> groups, QSet<QString> keepFiles)
{
    // An upper limit for the ids the merge can use: one for each phrase, one for each parent level
    // and one for the group itself. A group with 2 parents and 5 phrases counts 8.
    qsizetype size = 0;
    for (const ImportGroup &g : std::as_const(groups))
        size += g.phrases.size() + g.parents.size() + 1;
    MergePlan plan;
    if (size < kMergeOnWorkerFrom) {
        // Nothing is awaited between this plan and its use below, so the lists can't change in
        // between.
        plan = planMerge(m_groups, m_phrases, groups, reserveIds(size));
    } else {
        // A large import is planned off the UI thread against the lists of this moment; a change
        // made meanwhile (the lists are no longer the ones planned against) plans it again, and
        // the last try plans on this thread, so the merge always lands on the current lists.
        QPointer<PhraseStore> self(this);
        // Shared and read-only, so that repeated attempts on worker threads use one copy of the
        // import.
        auto input = std::make_shared<const QList<ImportGroup>>(std::move(groups));
        for (int attempt = 0;; ++attempt) {
            // These copies also serve to detect changes. While they share the lists' data, an edit
            // must detach and so move the list to another address, and the old address can't be
            // reused as long as the copies hold it.
            const QList<PhraseGroup> baseGroups = m_groups;
            const QList<Phrase> basePhrases = m_phrases;
            // Each attempt reserves anew; the ids of an abandoned plan are never used, which only
            // leaves gaps in the numbering.
            const MergeIds ids = reserveIds(size);
            if (attempt == 2) {
                plan = planMerge(baseGroups, basePhrases, *input, ids);
                break;
            }
            // A named task: GCC 12 mishandles temporaries inside a co_await expression.
            QCoro::Task<MergePlan> planning =
                runOnWorker([baseGroups, basePhrases, input, ids] { return planMerge(baseGroups, basePhrases, *input, ids); });
            plan = co_await std::move(planning);
            if (!self)
                co_return plan.result;
            // Equal addresses mean that neither list has changed since the plan began. No wait may
            // be put between this check and the assignments below.
            if (m_groups.constData() == baseGroups.constData() && m_phrases.constData() == basePhrases.constData())
                break;
        }
    }
    // The plan holds the complete group list but only the new phrases, so one is replaced and the
    // other appended.
    m_groups = std::move(plan.groups);
    m_phrases.append(plan.added);
    Change change;
    change.groups = plan.result.groupsAdded > 0;
    change.inserted.reserve(plan.added.size());
    for (const Phrase &p : std::as_const(plan.added))
        change.inserted.append(p.id());
    if (!co_await save(std::move(change)))
        co_return plan.result;
    // Only files that no phrase names: an import may reuse names the library already has.
    plan.discarded.removeIf([&keepFiles](const QString &name) { return keepFiles.contains(name); });
    QCoro::Task<> deleting = deleteFiles(plan.discarded);
    co_await std::move(deleting);
    co_return plan.result;
}

PhraseStore::MergeIds PhraseStore::reserveIds(qsizetype count)
{
    // The counter moves on at once, so a phrase added while a plan runs can't get one of its ids.
    // With the counter at 10 and a count of 8, the plan owns 10 to 17 and the next newId() takes
    // 18.
    const MergeIds ids{m_clock->nowMicros(), m_idCounter};
    m_idCounter += count;
    return ids;
}

PhraseStore::MergePlan PhraseStore::planMerge(const QList<PhraseGroup> &currentGroups,
                                              const QList<Phrase> &currentPhrases, const QList<ImportGroup> &groups,
                                              MergeIds ids)
{
    // Works on its arguments alone and changes no store state, which is what lets it run on a
    // worker and be thrown away and repeated.
    MergePlan plan;
    plan.groups = currentGroups;
    const auto newId = [&ids] { return QString::number(ids.stamp) + QLatin1Char('_') + QString::number(ids.next++); };
    // The groups under each parent by name, in list order, so that the n-th of a name is found.
    using SiblingKey = std::pair<QString, QString>;  // parent id ("" at the top), name
    QHash<SiblingKey, QStringList> siblings;
    for (const PhraseGroup &g : currentGroups)
        siblings[{g.parentId().value_or(QString()), g.name()}].append(g.id());

    // The target group of each import group, created where missing.
    QStringList targets;
    targets.reserve(groups.size());
    for (const ImportGroup &ig : groups) {
        QStringList path = ig.parents;
        path.append(ig.name);
        std::optional<QString> parent;
        for (qsizetype level = 0; level < path.size(); ++level) {
            // A missing key gets an empty list here, so a new parent's children need no special
            // case.
            QStringList &named = siblings[{parent.value_or(QString()), path[level]}];
            // Tells groups of the same name under one parent apart, 0 being the first. With two
            // groups named "Work", 1 picks the second, while 2 finds none and creates a third.
            const qsizetype which = ig.siblings.value(level);
            if (which < named.size()) {
                parent = named[which];
            } else {
                PhraseGroup created(newId(), path[level], parent);
                plan.groups.append(created);
                // Recorded at once, so that a later import group with the same path finds this one
                // instead of creating it again.
                named.append(created.id());
                ++plan.result.groupsAdded;
                parent = created.id();
            }
        }
        targets.append(*parent);
    }
    // The texts already in those groups.
    QHash<QString, QSet<QString>> texts;
    // Only groups that receive phrases get a set, so the scan below skips the texts of all others.
    // This has to come first, as inserting again would empty a filled set.
    for (const QString &id : std::as_const(targets))
        texts.insert(id, {});
    for (const Phrase &p : currentPhrases) {
        const auto it = texts.find(p.groupId());
        if (it != texts.end())
            it->insert(p.content());
    }

    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QString &target = targets[i];
        // Import groups with the same target share this set, so duplicates within the import are
        // skipped as well as those of phrases already there.
        QSet<QString> &seen = texts[target];
        for (const ImportPhrase &ip : groups[i].phrases) {
            // A phrase without text is told apart by its files alone, which an import always
            // stores anew: it is never a duplicate.
            if (!ip.content.isEmpty() && seen.contains(ip.content)) {
                // The skipped phrase's files are already stored, so they are listed for deletion
                // once the merge is saved.
                plan.discarded += ip.images;
                for (const PhraseAttachment &a : ip.attachments)
                    plan.discarded.append(a.name());
                ++plan.result.duplicatesSkipped;
                continue;
            }
            seen.insert(ip.content);
            // With 7 images and 5 attachments, all images and 2 attachments stay and 3 attachments
            // are discarded. With 10 images, 9 stay and there is no room for attachments.
            const QStringList images = ip.images.mid(0, kMaxFilesPerPhrase);
            plan.discarded += ip.images.mid(kMaxFilesPerPhrase);
            const qsizetype room = kMaxFilesPerPhrase - images.size();
            const QList<PhraseAttachment> attachments = ip.attachments.mid(0, room);
            for (const PhraseAttachment &a : ip.attachments.mid(room))
                plan.discarded.append(a.name());
            plan.added.append(Phrase(newId(), target, ip.content, images, attachments));
            ++plan.result.phrasesAdded;
        }
    }
    plan.groups = normalizeGroups(plan.groups);
    return plan;
}

QSet<QString> PhraseStore::referencedFileNames() const
{
    // Images and attachments go into one set, as both are names in the same image store.
    QSet<QString> names;
    for (const Phrase &p : std::as_const(m_phrases)) {
        for (const QString &image : p.images())
            names.insert(image);
        for (const PhraseAttachment &a : p.attachments())
            names.insert(a.name());
    }
    return names;
}

QCoro::Task<int> PhraseStore::sweepOrphanAttachments()
{
    QPointer<PhraseStore> self(this);
    // Read before the listing, so a file written later comes out with a negative age and is kept.
    const qint64 now = m_clock->nowMicros();
    std::shared_ptr<ImageStore> images = m_imageStore;
    const QHash<QString, QDateTime> files = co_await images->listFiles();
    if (!self)
        co_return 0;
    // Taken after the listing, so a phrase saved meanwhile keeps its files.
    QSet<QString> referenced;
    // Iterating without std::as_const could detach the list from the search memo's copy, which
    // would copy all of it and make the memo forget its results.
    for (const Phrase &p : std::as_const(m_phrases)) {
        for (const QString &name : p.sendFileNames())
            referenced.insert(name);
    }
    int deleted = 0;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        // Only names in the form newAttachmentName() gives are considered; other files are left
        // alone even if no phrase names them.
        if (!it.key().startsWith(QLatin1String("att_")) || referenced.contains(it.key()))
            continue;
        // Milliseconds are scaled to the clock's microseconds. A file 30 minutes old gives
        // 1,800,000,000, which is below the limit, and stays; at exactly one hour it is deleted.
        if (now - it.value().toMSecsSinceEpoch() * 1000 < kOrphanAgeMicros)
            continue;
        co_await images->deleteFile(it.key());
        ++deleted;
    }
    co_return deleted;
}
