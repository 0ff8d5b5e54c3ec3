#pragma once

#include "models/phrase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class PhraseStore;

// A file the user picked in the phrase editor: its name (for the extension and the attachment
// title) and where it is.
struct PickedItem {
    QString name;
    QString path;
};

// What an ingest stored, and how many picked files it did not take and why.
struct IngestResult {
    QStringList images;                   // stored names of the pictures added, in pick order
    QList<PhraseAttachment> attachments;  // attachments added, in pick order
    int overLimit = 0;                    // not taken: the phrase already held the most files
    int tooBig = 0;                       // videos and documents over their size cap
    int unsupported = 0;                  // neither picture, video nor document, or refused for its type
    int failed = 0;                       // reading, decoding or copying failed
};

// The most files (pictures and attachments together) one phrase holds.
constexpr int kPhraseFileLimit = 9;

// True for the extensions taken as pictures: jpg, jpeg, png, heic, heif, webp, gif, bmp.
bool isPictureName(const QString &fileName);

// Stores picked files in the picture folder: pictures compressed through the picture store,
// videos and documents copied as attachments. Each file fails on its own and is counted; the
// ingest itself never fails, changes no phrase and writes no "phrases.json". heldCount is the
// number of files the phrase already holds.
QCoro::Task<IngestResult> ingestPicked(PhraseStore *store, QList<PickedItem> items, int heldCount);

// The folders whose files are copies the program made itself (its private temporary folder and
// its cache folder), never a folder where the user keeps files.
QCoro::Task<QStringList> pickerCacheRoots();

// Deletes the picked files that are copies inside pickerCacheRoots (strictly below a root, after
// resolving links and ".."); a file picked from anywhere else is never touched. Returns how many
// were deleted.
QCoro::Task<int> discardPickerCopies(QList<PickedItem> items);
