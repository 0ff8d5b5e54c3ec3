#pragma once

#include "data/import_limits.h"

#include <QList>
#include <QString>

#include <functional>

class ImportStaging;
class ZipReader;

// One picture or attachment an import stores: the archive entry it comes from and the name it gets.
struct FileToStage {
    int entry = -1;  // index in the archive's entries
    QString name;    // the name it is stored under
};

// Stages the pictures of an import: reads each entry in turn (the archive is read by the calling
// thread alone), turns it into its stored form (storedPictureForm) on a pool of threads of its own,
// several at once while their bytes and decoded pixels together stay within
// limits.maxPictureDecodeBytes, and writes it into the staging folder under its name, flushed.
// Returns for each picture whether it was stored. A picture that cannot be read, decoded or
// written fails alone; the archives passing their shared allowance (ZipError inflateLimit) fail
// the whole, once the pictures under way are done. `stepDone` is called once a picture, on any
// thread. Blocking: runs on a worker. (Staged files are flushed to the disk by the commit.)
QList<bool> stagePictures(ZipReader &archive, const QList<FileToStage> &pictures, const ImportStaging &staging,
                          const ImportLimits &limits, const std::function<void()> &stepDone);

// Copies an entry as it is (an attachment, an older backup's picture) into the staging folder under
// its name, inflating at most cap bytes. Returns the bytes written. Throws ZipError (entryTooLarge past the cap, and the rest of
// ZipReader::read) and StorageError. Blocking.
qint64 stageEntry(ZipReader &archive, const FileToStage &file, const ImportStaging &staging, qint64 cap);
