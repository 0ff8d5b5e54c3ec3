#pragma once

#include <QByteArray>

// True when no array or object of the JSON text lies more than maxDepth levels deep. One pass
// that builds nothing, so a deeply nested document is refused before a parser builds a tree of it.
bool jsonDepthWithin(const QByteArray &text, int maxDepth);
