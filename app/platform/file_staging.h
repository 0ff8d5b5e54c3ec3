#pragma once

#include "foundation/app_error.h"
#include "foundation/file_system.h"

#include <QString>

// The blocking steps of staging files in a staging folder (the send folder, the share folder):
// the folder is checked and then only ever used through a handle opened without following links,
// so a link planted in it, or a folder that someone else can write, never redirects a copy or a
// deletion. Meant to run on a worker.
namespace filestaging {

// A staging folder that is not private to the user: a link, another user's folder, or one that the
// group or others can use. Nothing is staged in it.
class UnsafeFolderError : public AppError {
public:
    UnsafeFolderError(QString folder, const QString &reason)
        : AppError(Kind::rejected, QStringLiteral("the staging folder %1 is not safe: %2").arg(folder, reason)),
          m_folder(std::move(folder))
    {
    }
    const QString &folder() const { return m_folder; }

private:
    QString m_folder;
};

// Opens a staging folder, creating it (with its parents, 0700) when it is missing. Its path is
// checked with lstat: a real folder, owned by the user, with no group or other access. Throws
// UnsafeFolderError when it is not, AppError (storage) when it cannot be made or opened.
UniqueFd openStagingRoot(const QString &root);

// Deletes the entries of the staging folder last changed before the cut-off (milliseconds since
// the epoch), links without following them. Stops at the first failure; never throws.
void cleanOld(const QString &root, qint64 cutoffMs);
// The same for the real folders (never links or files) whose names begin with the prefix.
void cleanOldFolders(const QString &root, qint64 cutoffMs, const QByteArray &prefix);

// Makes a new private folder (0700) in the open folder `parent` (whose path is parentPath), named
// `prefix` followed by `micros`, or the next number up when that name is taken; returns its name.
// Throws AppError (storage).
QByteArray makeFreshFolder(int parentfd, const QString &parentPath, const QByteArray &prefix, qint64 micros);

// Copies source into a new file `name` (mode 0600) of the open folder, which must not exist yet.
// Only a regular source is read. Throws AppError (storage).
void copyInto(int dirfd, const QByteArray &name, const QString &source);

// Stages source as <root>/<subName>/<fileName>: reuses a copy there that this user wrote (a regular
// file with one link, owned by the user, in a private sub-folder) when it has the source's size and
// is not older than the source; otherwise copies through a hidden ".part" file renamed into place.
// Returns the staged path. Throws UnsafeFolderError or AppError (storage).
QString stage(const QString &source, const QString &root, const QString &subName, const QString &fileName);

// Removes <root>/<subName> with everything in it; a link is removed, never followed. Never throws.
void forget(const QString &root, const QString &subName);

}  // namespace filestaging
