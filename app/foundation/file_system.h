#pragma once

#include <QString>

// Removes a path and, for a real folder, everything in it. Symbolic links are removed themselves,
// never followed. Returns false when something could not be removed.
bool removeTreeNoFollow(const QString &path);

// The same for the entry `name` of the open folder dirfd. A missing entry is no failure.
bool removeAtNoFollow(int dirfd, const char *name);
