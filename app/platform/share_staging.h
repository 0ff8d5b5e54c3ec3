#pragma once

#include "foundation/timing.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

// Temporary copies of several files under their display names, made before a phrase's files go to
// the share sheet. The stage folder is private to the user ("quipstow_share" in the program's own
// temporary folder); each named file gets a numbered sub-folder of its own. Handed-out copies must
// outlive the share (a pasted file is read later), so stages are removed by the next share a day
// on, like the send folder's copies, and only a share that handed nothing out cleans up at once.
class ShareStage {
public:
    // The paths to share, in input order, with the staged copies in place of the named files.
    QStringList paths;
    // The stage folder; empty when nothing was staged.
    QString directory;

    // Copies every path that `names` gives a display name to. Names that differ only in case get
    // " (2)", " (3)"... before their extension. Stages older than a day are removed first. Throws
    // filestaging::UnsafeFolderError when the share folder is not private to the user, AppError
    // (storage) when a copy fails; the stage folder is then removed.
    static QCoro::Task<ShareStage> prepare(QStringList paths, QHash<QString, QString> names,
                                           std::shared_ptr<Clock> clock = {});
    // Deletes the stage folder with its contents; failures are ignored.
    void cleanup() const;

    // A file-system-safe name: "/" and "\" become "_", surrounding white space is trimmed; an empty
    // result, "." or ".." gives the fallback.
    static QString safeName(const QString &name, const QString &fallback);
};
