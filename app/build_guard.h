#pragma once

#include <QString>
#include <QStringList>

// The build's facts as one diagnostic line ("[BuildGuard] BT1|t=...|END").
QString buildConfigLine();

// Names of required build defines that were not given, in order. `required` is the
// comma-separated list of required names (a build setting; empty in this build).
QStringList missingBuildParams(const QString &required);
QStringList missingBuildParams();

// Prints the build line, and an error line when required build defines are missing.
void reportBuildConfig();
