#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One entry of an archive built for a test, with the odd properties real and hostile archives
// have: raw name bytes without the UTF-8 flag, Unix modes (links), sizes that lie, extra fields.
struct FixtureEntry {
    QByteArray rawName;
    QByteArray data;
    bool utf8Flag = true;
    bool deflate = true;
    std::optional<quint32> unixMode;     // st_mode in the external attributes (made on Unix)
    std::optional<quint64> claimedSize;  // the uncompressed size the headers state
    QByteArray extraField;               // stored in the local and the central header
    bool encryptedFlag = false;          // sets bit 0 of the flags without encrypting

    static FixtureEntry file(const QString &name, const QByteArray &data)
    {
        FixtureEntry e;
        e.rawName = name.toUtf8();
        e.data = data;
        return e;
    }
};

// A zip archive of the entries, in order.
QByteArray buildZip(const QList<FixtureEntry> &entries);
// The same archive with every central directory record after entry `index` describing and pointing
// at that entry's data: they all share its one body (their names must be as long as its name, as
// local headers are checked against them). How a small file makes a reader inflate one body many
// times.
QByteArray withSharedData(QByteArray zip, int index);

// A zip of UTF-8 named entries (name, bytes).
QByteArray zipOf(const QList<std::pair<QString, QByteArray>> &files);

// An xlsx package of the given parts (name, XML text); nothing is added.
QByteArray buildXlsx(const QList<std::pair<QString, QString>> &parts);

// The entries of a zip: name -> bytes (names decoded as the reader decodes them).
QList<std::pair<QString, QByteArray>> unzipAll(const QByteArray &zip);
