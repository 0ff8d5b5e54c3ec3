#pragma once

#include <QString>

// The folder the file dialog last took files from (or saved into), kept across runs in
// "file_dialog.json" in the application-support folder: {"lastFolder": "<absolute path>"}.

// The kept folder; empty when none is kept or the file cannot be read or makes no sense.
QString loadLastDialogFolder();
// Keeps the folder; a failure to write is logged, never shown (the next run starts elsewhere).
void saveLastDialogFolder(const QString &folder);
