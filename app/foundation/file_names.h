#pragma once

#include <QString>

// True for a name that can only ever mean a file directly inside a folder: not empty, at most 255
// bytes of UTF-8, no "/", "\" or NUL, not "." or "..", and no leading ".". Every file name that
// comes from a record, the network, an archive or the user passes this before it becomes a path.
bool isPlainFileName(const QString &name);

// The rule for names a library record stores: the same, but a leading "." is allowed, so that a
// record of a file named like ".profile" is kept. Still nothing but a file directly inside the
// library folder.
bool isStoredFileName(const QString &name);
