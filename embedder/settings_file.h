#pragma once

#include <QByteArray>
#include <QString>

// Lent to the host by the App's foundation beside embedder/app_services.h: writes a small
// settings file as the App writes its own, into "<path>.tmp" (mode 0600), flushed to disk,
// renamed over the file and the folder flushed, so a reader finds the old or the new bytes whole.
// Throws a std::exception (the App's StorageError) when it cannot.
void writeSettingsFile(const QString &path, const QByteArray &bytes);
