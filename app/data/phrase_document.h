#pragma once

#include "models/phrase.h"

#include <QByteArray>
#include <QList>

#include <cstddef>

// The document of "phrases.json": {"groups": [group, ...], "phrases": [phrase, ...]}.
struct PhraseDocument {
    QList<PhraseGroup> groups;  // as read, not repaired
    QList<Phrase> phrases;
};

// How many zero bytes must follow the document for parsePhraseDocument(data, size): the parser
// reads ahead in blocks.
inline constexpr size_t kPhraseDocumentPadding = 64;

// Reads a document (the library can hold 100,000 phrases): the records are read exactly as
// Phrase::fromJson and PhraseGroup::fromJson read them, the phrases on several threads. Throws
// RecordFormatError when the bytes are not a JSON object (or not UTF-8), when "groups" or
// "phrases" is missing or not a list, when a record lacks a required text, or when values nest
// deeper than 64 levels.
PhraseDocument parsePhraseDocument(const QByteArray &utf8);
// The same, read where the bytes lie; they must be followed by kPhraseDocumentPadding zero bytes
// (PaddedBytes gives that).
PhraseDocument parsePhraseDocument(const char *data, size_t size);

// Writes a document in the compact form of the records' toJson (the same bytes as dumping the
// JSON tree), without building the tree.
QByteArray encodePhraseDocument(const QList<PhraseGroup> &groups, const QList<Phrase> &phrases);
