#pragma once

#include <QString>

// The application-support folder ($XDG_DATA_HOME/Quipstow), created with mode 0700 when missing;
// an existing one of the user's that others can read (0755) is tightened to 0700. Throws
// AppError (storage) when it cannot be named or created.
QString appSupportDir();

// The user's cache folder ($XDG_CACHE_HOME or ~/.cache), not created.
QString userCacheDir();

// A private folder for the program's own temporary files (<cache>/Quipstow/tmp), created 0700.
QString privateTempDir();

// Creates a folder (and its parents) and restricts it to the user (0700).
bool makePrivateDir(const QString &path);
