#pragma once

#include "data/grouped_store.h"
#include "data/image_store.h"
#include "data/phrase_repository.h"
#include "data/phrase_search.h"
#include "foundation/phrase_storage.h"
#include "foundation/timing.h"
#include "models/import_records.h"
#include "models/phrase.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

// The counts of one import merge.
struct ImportResult {
    int groupsAdded = 0;
    int phrasesAdded = 0;
    int duplicatesSkipped = 0;
    int missingImages = 0;
    int rowsSkipped = 0;  // rows of a sheet that held neither text nor a file that could be taken

    ImportResult withMissingImages(int count) const
    {
        ImportResult r = *this;
        r.missingImages = count;
        return r;
    }
};

// "phrases.json" exists but cannot be read (AppError, storage) or decoded (format). The file is
// left untouched; start-up shows the path and the cause.
class PhraseStoreLoadError : public AppError {
public:
    PhraseStoreLoadError(Kind kind, QString path, QString cause);
    const QString &path() const { return m_path; }
    const QString &cause() const { return m_cause; }

private:
    QString m_path;
    QString m_cause;
};

// The phrase collection: the group tree and every phrase, kept in memory, written whole to
// "phrases.json" after each change and then announced with what changed (PhraseRepository's
// signals). It also owns the phrases' files in the picture folder; a file is deleted only once no
// phrase names it any more.
//
// Every change makes its list changes in one step before it first waits, then saves (the document
// is encoded and written off the UI thread, writes one after another), then notifies, then deletes
// files no phrase names any more. A failed write leaves the change in memory, notifies nobody and
// deletes nothing; the error reaches the caller.
class PhraseStore : public PhraseRepository {
    Q_OBJECT
public:
    // Reads "phrases.json"; a missing file gives an empty store. Writes nothing, notifies nobody.
    // Throws PhraseStoreLoadError when the file cannot be read or decoded.
    static QCoro::Task<std::unique_ptr<PhraseStore>> open(std::shared_ptr<PhraseStorage> storage,
                                                          std::shared_ptr<ImageStore> imageStore,
                                                          std::shared_ptr<Clock> clock = Clock::system());

    PhraseStorage &storage() const { return *m_storage; }
    const std::shared_ptr<ImageStore> &imageStore() const { return m_imageStore; }

    // Re-reads the file into this store and notifies. A missing file changes nothing; a file that
    // cannot be read throws PhraseStoreLoadError before anything changes.
    QCoro::Task<> reload();

    // ---- queries ----
    QList<PhraseGroup> groups() const override { return m_groups; }
    // All phrases in stored order; the reference stays valid for the store's lifetime.
    const QList<Phrase> &phrases() const { return m_phrases; }
    QList<Phrase> allPhrases() const { return m_phrases; }
    // The group's own phrases (not those of sub-groups), in stored order.
    QList<Phrase> phrasesIn(const QString &groupId) const;
    std::optional<Phrase> phraseById(const QString &id) const;
    std::optional<PhraseGroup> groupById(const QString &id) const;
    // Phrases of the scope (all, or the group's own) whose lower-cased content contains the
    // trimmed, lower-cased query; all of the scope for an empty query. A long list is scanned in
    // parts on several threads; a query that extends an earlier one only looks among its hits.
    QList<Phrase> search(const std::optional<QString> &groupId, const QString &query) const;
    // Makes on the pool, not awaited, what search matches against, so that the first keystroke of
    // a search does not wait for it (opening leaves it out to open sooner). A reload does it itself.
    void prepareSearch() const { m_searches.prepare(m_phrases); }

    // ---- single changes ----
    // A new phrase at the front.
    QCoro::Task<Phrase> addPhrase(QString groupId, QString content, QList<PhraseAttachment> attachments = {},
                                  QStringList images = {});
    // A groupId naming another existing group moves the phrase to the end; an unknown id does
    // nothing. Pictures and attachment files the change drops are deleted afterwards.
    QCoro::Task<> updatePhrase(QString id, PhraseChanges changes);
    QCoro::Task<> deletePhrase(QString id);
    // Throws AppError (reason groupDepth) under a level-3 group.
    QCoro::Task<PhraseGroup> addGroup(QString name, std::optional<QString> parentId = std::nullopt);
    QCoro::Task<> renameGroup(QString id, QString name);
    // Removes the group, its sub-groups and all their phrases.
    QCoro::Task<> deleteGroup(QString id);
    // Moves a group among its siblings (its sub-groups travel with it). Indexes outside the list
    // change nothing.
    QCoro::Task<> reorderGroups(int from, int to);
    // Moves a phrase within its group's own phrases; other groups' positions stay. Indexes outside
    // the group's list change nothing.
    QCoro::Task<> reorderPhrases(QString groupId, int from, int to);

    // ---- files (no change to the lists) ----
    // Path of a stored name in the picture folder. Throws ArgumentError for a name that is not plain.
    QString imageFile(const QString &name) const;
    QCoro::Task<> saveImageFile(QString name, QByteArray bytes);
    // Deletes the file unless a phrase still names it.
    QCoro::Task<> deleteImageFile(QString name);
    // Copies a video or document into the picture folder under a new "att_" name. Throws
    // AttachmentRejected (unsupported type, or over its cap) or StorageError.
    QCoro::Task<PhraseAttachment> addAttachmentFromPath(QString path, QString sourceName);

    // ---- bulk ----
    // Puts a whole new set in place. A given phrase without attachments keeps those of the current
    // phrase with its id. Files no phrase names any more are deleted after the save.
    QCoro::Task<> replaceAll(QList<PhraseGroup> groups, QList<Phrase> phrases);
    // Adds imported groups and phrases: each group path is found or created by exact names (the
    // n-th group of a name under a parent where ImportGroup::siblings says so); a phrase whose
    // exact text already stands in its group (or came earlier) is skipped, unless it has no text;
    // at most nine files per phrase, pictures first. Files of skipped phrases and surplus files
    // are deleted after the save, unless a phrase names them or they are among keepFiles (files
    // the library had before the import, which an importer reused). A large import (1,000 phrases
    // and more) is worked out off the UI thread first and then made in one step, on the lists of
    // that moment (worked out again when they changed meanwhile).
    QCoro::Task<ImportResult> mergeImport(QList<ImportGroup> groups, QSet<QString> keepFiles = {});
    // The picture and attachment names that phrases name.
    QSet<QString> referencedFileNames() const;
    // A new stored name for an attachment titled so: "att_<µs>_<n>", with the title's extension
    // when it has one of 1 to 8 characters.
    QString newAttachmentName(const QString &title);
    // Deletes "att_" files that no phrase names and that were last modified at least an hour ago.
    // Returns how many were deleted.
    QCoro::Task<int> sweepOrphanAttachments();

private:
    PhraseStore(std::shared_ptr<PhraseStorage> storage, std::shared_ptr<ImageStore> imageStore,
                std::shared_ptr<Clock> clock);

    struct Loaded;
    // What one change did, announced once it is saved.
    using Change = StoreChange;
    void announce(const Change &change);
    static QCoro::Task<std::optional<Loaded>> load(std::shared_ptr<PhraseStorage> storage);

    QString newId();
    // Ids for a merge planned elsewhere: the moment, and the first of a range of the counter.
    struct MergeIds {
        qint64 stamp = 0;
        qint64 next = 0;
    };
    MergeIds reserveIds(qsizetype count);
    // What an import merge does to the lists, worked out from them without touching the store.
    struct MergePlan {
        QList<PhraseGroup> groups;  // the new group list, repaired
        QList<Phrase> added;        // appended at the end
        QStringList discarded;      // files of skipped phrases and surplus files
        ImportResult result;
    };
    static MergePlan planMerge(const QList<PhraseGroup> &groups, const QList<Phrase> &phrases,
                               const QList<ImportGroup> &imported, MergeIds ids);
    qsizetype indexOfPhrase(const QString &id) const;
    qsizetype indexOfGroup(const QString &id) const;
    // Writes the current lists, then announces the change. False when the store went away meanwhile.
    QCoro::Task<bool> save(Change change);
    // Deletes, one after another, the names that no phrase names any more. Best effort.
    QCoro::Task<> deleteFiles(QStringList names);
    QSet<QString> unreferenced(const QStringList &names) const;

    std::shared_ptr<PhraseStorage> m_storage;
    std::shared_ptr<ImageStore> m_imageStore;
    std::shared_ptr<Clock> m_clock;
    QList<PhraseGroup> m_groups;
    QList<Phrase> m_phrases;
    mutable PhraseSearchMemo m_searches;
    qint64 m_idCounter = 0;
    qint64 m_attachmentCounter = 0;
};
