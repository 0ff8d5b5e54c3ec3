#pragma once

#include "foundation/padded_bytes.h"

#include <QElapsedTimer>
#include <QString>

#include <simdjson.h>

#include <cstdio>
#include <cstdlib>

// The reference read of a phrases document: map the file and parse it into a simdjson DOM. Its
// time in nanoseconds; the process ends when simdjson refuses the file.
inline qint64 mapAndParseNs(const QString &path)
{
    QElapsedTimer t;
    t.start();
    const auto file = PaddedBytes::mapFile(path, simdjson::SIMDJSON_PADDING);
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(file->data(), file->size(), false).get(root)) {
        std::fprintf(stderr, "simdjson cannot parse %s\n", qPrintable(path));
        std::exit(1);
    }
    return t.nsecsElapsed();
}
