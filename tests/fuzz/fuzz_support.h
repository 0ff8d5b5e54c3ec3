#pragma once

#include "data/import_limits.h"
#include "data/table_import.h"
#include "data/zip_archive.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstdint>

// Limits small enough that one input runs in milliseconds and a few megabytes.
inline ImportLimits fuzzLimits()
{
    ImportLimits l;
    l.maxEntries = 2000;
    l.minInflatedBytes = 16 << 20;
    l.inflatedPerByte = 16;
    l.minWorkbookBytes = 8 << 20;
    l.maxTextFileBytes = 8 << 20;
    l.maxPictureBytes = 4 << 20;
    l.maxPictureDecodeBytes = 16 << 20;
    l.minManifestBytes = 1 << 20;
    l.maxBackupJsonBytes = 4 << 20;
    l.maxLegacyBackupBytes = 32 << 20;
    l.minCells = 200'000;
    l.maxCells = 200'000;
    l.minChars = 4 << 20;
    l.maxChars = 4 << 20;
    return l;
}

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Splits the input at the byte 0x1E (record separator) into the parts of a structured input.
inline QList<QByteArray> partsOf(const QByteArray &input) { return input.split('\x1e'); }

// A zip of the named parts, stored, written by the program's own writer.
inline QByteArray zipOf(const QList<std::pair<QString, QByteArray>> &parts)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ZipWriter writer(&buffer);
    for (const auto &[name, bytes] : parts)
        writer.add(name, bytes, ZipWriter::Method::store);
    writer.close();
    return buffer.data();
}

inline ImportVocabulary fuzzVocabulary()
{
    ImportVocabulary v = ImportVocabulary::builtIn();
    v.addGroupWord(QStringLiteral("Gruppe 1"));
    v.addPhraseWord(QStringLiteral("Textbaustein (Pflichtfeld)"));
    return v;
}

// Qt's own warnings (a damaged archive makes QBuffer complain about seeks) are noise here and
// slow the run down.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}
