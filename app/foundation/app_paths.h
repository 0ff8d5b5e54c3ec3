#pragma once

// appSupportDir(), userCacheDir() and makePrivateDir(), which the host uses too, are declared with
// the embedder's services.
#include "embedder/app_services.h"

#include <QString>

// A private folder for the program's own temporary files (<cache>/Quipstow/tmp), created 0700.
QString privateTempDir();
