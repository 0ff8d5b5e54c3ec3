#pragma once

#include <QPainterPath>
#include <QString>

// Reads the subset of SVG path data that the app's drawn marks use: M, L, H, V, C, S and Z, each
// absolute (upper case) or relative (lower case), numbers with an optional sign and point and no
// exponent. Numbers after a command repeat it (after M and m they draw lines). Any other command,
// or numbers before the first one, fail with AppError (format) "unsupported svg command " and the
// letter.
QPainterPath parseSvgPath(const QString &data);
