#pragma once

#include <QString>

// Titles of the Settings tab, written out in nine languages; the other languages take them from
// their translation tables.
QString settingsContentTitle();
QString moreAppsTitle();
QString moreSettingsTitle();
