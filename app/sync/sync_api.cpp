#include "sync/sync_api.h"

#include <QUrl>

#ifndef QUIPSTOW_SYNC_BASE_URL
#define QUIPSTOW_SYNC_BASE_URL "https://api.quipstow.app"
#endif

QString syncServiceBaseUrl() { return QStringLiteral(QUIPSTOW_SYNC_BASE_URL); }
QString syncServiceHost() { return QUrl(syncServiceBaseUrl()).host(); }
