#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class ImageCompressor;
class LibraryStore;

// What adding picked files to a library needs besides the files.
struct LibraryIngestOptions {
    // Files larger than this are skipped before anything is read.
    qint64 pickLimit = 0;
    // Pictures (image library): read, shrunk when large (compressLibraryImage), then skipped when
    // still over storedLimit. Other files are copied as they are.
    bool pictures = false;
    qint64 storedLimit = 0;
    ImageCompressor *compressor = nullptr;  // may be null
    // How many files are worked on at once (at least 1).
    int parallel = 1;
    // Called on the UI thread after each file is listed or skipped: how many are done, of all.
    std::function<void(int done, int total)> progress;
};

struct LibraryIngestResult {
    int added = 0;
    int skipped = 0;  // over the size limits
};

// Adds picked files to a group of the library. Up to `parallel` files are read, shrunk and
// written into the library folder at the same time, on the thread pool; the files are listed in
// the order picked, in runs (one index write for every file done meanwhile; the first few one by
// one), so that they appear while the rest are still worked on and the index is not rewritten
// once per file. Throws the
// first failure once the files already being worked on are done; the files before it stay listed,
// a file written for nothing is deleted. Throws AppError (state) when the library goes away.
QCoro::Task<LibraryIngestResult> ingestLibraryFiles(LibraryStore *library, QString groupId, QStringList paths,
                                                     LibraryIngestOptions options);
