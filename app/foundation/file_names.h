#pragma once

#include <QString>

// True for a name that can only ever mean a file directly inside a folder: not empty, at most 255
// bytes of UTF-8, no "/", "\" or NUL, not "." or "..", and no leading ".". Every file name that
// comes from a record, the network, an archive or the user passes this before it becomes a path.
bool isPlainFileName(const QString &name);
