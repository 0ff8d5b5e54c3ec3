#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "models/import_records.h"

#include <qcoro/qcorotask.h>

#include <memory>

class PhraseStore;
struct ImportResult;

// The files of one import, kept apart from the picture folder until the import merges its
// phrases: they are written into a folder of their own beside the picture folder
// ("import_staging/<unique>", private to the user, on the same file system) and moved into the
// picture folder in one step just before the merge. An import that fails removes its folder; one
// that was killed leaves it behind for removeImportLeftovers at the next start. Before the move,
// the names the files will have in the picture folder are recorded in the staging folder, so the
// files of an import killed between the move and the merge can be found there too.
//
// Every method blocks (file-system work): call them on a worker.
class ImportStaging {
public:
    // Makes a new staging folder beside the picture folder. Throws StorageError.
    static std::shared_ptr<ImportStaging> create(const QString &pictureFolder);

    const QString &folder() const { return m_folder; }
    // The path of a staged file: the staging folder + "/" + a plain file name. Any thread.
    QString pathOf(const QString &name) const;

    // Flushes the staged files of these names to the disk and moves them into the picture folder,
    // never replacing a file there: a name already taken gets a suffix ("x_1.jpg"). Returns staged name -> name in the
    // picture folder, for the names that moved. Throws StorageError when the names cannot be
    // recorded or a file cannot be moved (the files moved before stay recorded).
    QHash<QString, QString> commit(const QStringList &names);

    // Removes the staging folder and what is left in it (the import went through).
    void remove();

    // Removes the staging folder and what is left in it, and deletes from the picture folder the
    // files it moved there unless `keep` names them (an import that failed after the move).
    // Returns how many files it deleted from the picture folder.
    int discard(const QSet<QString> &keep);

    // The record of the names moved into the picture folder, inside the staging folder.
    static QString movedRecordName();
    // The folder that holds the staging folders of a picture folder.
    static QString stagingRoot(const QString &pictureFolder);

private:
    ImportStaging(QString pictureFolder, QString folder);

    QString m_pictureFolder;
    QString m_folder;
};

// True when imports that did not end left staging folders beside the picture folder.
bool hasImportLeftovers(const QString &pictureFolder);

// Removes the staging folders that imports which did not end left beside the picture folder, and
// deletes from the picture folder the files they had moved there that `referenced` does not name.
// Returns how many files it deleted from the picture folder. Blocking.
int removeImportLeftovers(const QString &pictureFolder, const QSet<QString> &referenced);

// The start-up clean-up of the store's picture folder: removeImportLeftovers off the UI thread,
// with the names the library's phrases hold. Returns how many files it deleted from the picture
// folder. Failures reach the caller.
QCoro::Task<int> sweepImportLeftovers(PhraseStore &store);

// What an import staged: the groups to merge (naming its files by their staged names), the staged
// files to move into the picture folder, files of the library an importer reused (kept even when
// their phrase turns out a duplicate), and its counts.
struct StagedImport {
    QList<ImportGroup> groups;
    QStringList files;
    QSet<QString> keepFiles;
    int missing = 0;
    int skippedRows = 0;
};

// The end of every import that stores files: awaits the work that stages them, moves the staged
// files into the picture folder (renaming them in the groups where a name was taken meanwhile),
// merges the groups into the store and removes the staging folder. On any failure, of the work
// too, the staged files and those moved go again, except the ones the library names by then (a
// merge whose save failed keeps its phrases, to be saved with the next change); the failure is
// then raised again.
QCoro::Task<ImportResult> mergeStagedImport(PhraseStore &store, std::shared_ptr<ImportStaging> staging,
                                            QCoro::Task<StagedImport> work);
