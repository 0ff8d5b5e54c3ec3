#pragma once

#include <QString>

// What the App lends its host beside the entry point: the interface language for the host's own
// texts, the program's folders and the rules for file names, so the host's dialogs, channels and
// single-instance guard follow the App's rules without including the App. The App's lower layers
// define them (the language layer tr, its foundation the rest) and include this header to do it.

// The text of a Chinese/English pair in the current language. Inside a QObject subclass call it
// as ::tr(...): QObject's own static tr would otherwise hide it.
//
// A text that carries run-time values is built before the call, with the same values in both
// texts: ::tr(QStringLiteral("已选择 %1 项").arg(n), QStringLiteral("%1 selected").arg(n)).
// The translation table keeps it under the pattern key "{P0} selected" (see tools/l10n/README.md).
QString tr(const QString &zh, const QString &en);

// The application-support folder ($XDG_DATA_HOME/Quipstow), created with mode 0700 when missing;
// an existing one of the user's that others can read (0755) is tightened to 0700. Throws a
// std::exception (the App's AppError, storage) when it cannot be named or created.
QString appSupportDir();

// The user's cache folder ($XDG_CACHE_HOME or ~/.cache), not created.
QString userCacheDir();

// Creates a folder (and its parents) and restricts it to the user (0700).
bool makePrivateDir(const QString &path);

// True for a name that can only ever mean a file directly inside a folder: not empty, at most 255
// bytes of UTF-8, no "/", "\" or NUL, not "." or "..", and no leading ".". Every file name that
// comes from a record, the network, an archive or the user passes this before it becomes a path.
bool isPlainFileName(const QString &name);

// Whether another program would run the file rather than open it: a launcher (".desktop") or
// anything with an execute bit. Such files are never handed to the desktop to open.
bool isLaunchable(const QString &path);
