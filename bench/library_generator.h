#pragma once

#include "models/phrase.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

struct GeneratedLibrary {
    QList<PhraseGroup> groups;
    QList<Phrase> phrases;
};

// A reproducible phrase library: groups three levels deep (10 top-level groups, 5 below each,
// 4 below each of those), phrases spread over all of them with texts of 10 to 200 characters in
// several scripts (Latin, Chinese, Cyrillic, Arabic, Devanagari, Japanese, emoji), about one in
// ten with pictures and one in fifty with an attachment.
GeneratedLibrary generateLibrary(int phraseCount, quint32 seed = 42);

// A clipboard history file ("desktop_clipboard.json") as capture leaves it: `records` texts of the
// generated library (seed 7), newest first, each with the links, addresses and numbers found in it.
QByteArray generateClipboardHistory(int records);

// An image library of `pictures` photos in one group: writes "image_library.json" and the pictures
// (JPEG, `width` x `width` * 3 / 4, a few distinct ones repeated as hard links) into `dataFolder`.
bool writeImageLibrary(const QString &dataFolder, int pictures, int width = 1024);

// `count` photo-like JPEG files of about `kilobytes` each (never over 1 MiB) in `folder`, named
// "photo-0001.jpg" and on; returns their paths.
QStringList writePhotos(const QString &folder, int count, int kilobytes);
