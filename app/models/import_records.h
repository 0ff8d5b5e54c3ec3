#pragma once

#include "models/phrase.h"

#include <QList>
#include <QString>
#include <QStringList>

// One phrase an importer hands to PhraseStore::mergeImport.
struct ImportPhrase {
    QString content;
    // Picture names; once the importer has written the files into the picture folder, their
    // stored names.
    QStringList images;
    // Attachment file names as the input wrote them (the merge does not read them).
    QStringList attachmentNames;
    // Attachments whose files are already in the picture folder.
    QList<PhraseAttachment> attachments;
};

// One group to merge, identified by its path of names.
struct ImportGroup {
    QString name;         // the last name of the path
    QStringList parents;  // the names above it, top level first; empty for a top-level group
    QList<ImportPhrase> phrases;
    // For each level of the path (top level first), which of the groups of that name under the
    // same parent it is: 0 the first, 1 the second, ... A level the list does not reach is 0. So
    // sibling groups that share a name stay apart.
    QList<int> siblings;
};
