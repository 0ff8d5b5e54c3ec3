#pragma once

#include <QString>

// A display name made safe to use as one file name: "/", "\" and control characters become "_",
// and "." or ".." become underscores. An empty name stays empty.
QString shareSafeFileName(const QString &name);
