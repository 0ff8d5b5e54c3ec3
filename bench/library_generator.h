#pragma once

#include "models/phrase.h"

#include <QList>

struct GeneratedLibrary {
    QList<PhraseGroup> groups;
    QList<Phrase> phrases;
};

// A reproducible phrase library: groups three levels deep (10 top-level groups, 5 below each,
// 4 below each of those), phrases spread over all of them with texts of 10 to 200 characters in
// several scripts (Latin, Chinese, Cyrillic, Arabic, Devanagari, Japanese, emoji), about one in
// ten with pictures and one in fifty with an attachment.
GeneratedLibrary generateLibrary(int phraseCount, quint32 seed = 42);
