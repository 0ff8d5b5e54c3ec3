#pragma once

#include <QString>

// Titles of the Settings tab, written out in nine languages (English for the others).
QString settingsContentTitle();
QString moreAppsTitle();
QString moreSettingsTitle();
