#pragma once

#include "models/phrase.h"

#include <QByteArray>
#include <QList>

// The document of "phrases.json": {"groups": [group, ...], "phrases": [phrase, ...]}.
struct PhraseDocument {
    QList<PhraseGroup> groups;  // as read, not repaired
    QList<Phrase> phrases;
};

// Reads a document in one pass without building a JSON tree (the library can hold 100,000
// phrases). The records are read exactly as Phrase::fromJson and PhraseGroup::fromJson read them.
// Throws RecordFormatError when the bytes are not a JSON object (or not UTF-8), nest deeper than
// jsonreading::kMaxDepth, when "groups" or "phrases" is missing or not a list, or when a record lacks a
// required text.
PhraseDocument parsePhraseDocument(const QByteArray &utf8);

// Writes a document in the compact form of the records' toJson (the same bytes as dumping the
// JSON tree), without building the tree.
QByteArray encodePhraseDocument(const QList<PhraseGroup> &groups, const QList<Phrase> &phrases);
