#pragma once

// isPlainFileName(), which the host uses too, is declared with the embedder's services.
#include "embedder/app_services.h"

#include <QString>

// The rule for names a library record stores: that of isPlainFileName, but a leading "." is allowed, so that a
// record of a file named like ".profile" is kept. Still nothing but a file directly inside the
// library folder.
bool isStoredFileName(const QString &name);
