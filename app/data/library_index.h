#pragma once

#include "data/library_records.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <string_view>

// What a library's index file holds (compact JSON, UTF-8):
// {"groups": [...], "items": [...], "syncBoundarySet": true, "localOnlyIds": [...],
//  "syncLoadFailed": true (only while set), "syncNeedsRestore": true (only while set)}.
struct LibraryIndex {
    QList<LibraryGroup> groups;
    QList<LibraryItem> items;
    QStringList localOnlyIds;
    bool syncLoadFailed = false;
    bool syncNeedsRestore = false;
};

// An index as far as it could be read. `failed` says that something in the text could not be
// decoded: the text is not JSON (or nests deeper than the JSON limit), not an object, a list is
// missing or of the wrong type, or an entry is malformed. A bad entry is skipped so that no valid
// entry is lost because of another one; so is an item whose stored name cannot be a file of the
// library folder (isStoredFileName). An index without "syncBoundarySet" makes every item it holds
// local-only. Linear in the size of the text.
struct DecodedLibraryIndex {
    LibraryIndex index;
    bool failed = false;
};
DecodedLibraryIndex decodeLibraryIndex(std::string_view utf8);

// The index text of a state, always with "syncBoundarySet": true.
QByteArray encodeLibraryIndex(const LibraryIndex &index);
