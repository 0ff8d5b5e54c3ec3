/*
 * Builds zip archives in memory for tests, including ones whose headers disagree with their
 * contents. In buildZip() each entry's body is deflated by rawDeflate() or left as it is, written
 * raw, and closed with a checksum and size given by the code itself. withSharedData() patches the
 * finished bytes of such an archive, while zipOf() and buildXlsx() only turn their pairs into
 * plain entries for buildZip(). unzipAll() goes the other way, through ZipReader. Failures while
 * building throw std::runtime_error.
 */
#include "zip_fixture.h"

#include "data/zip_archive.h"

#include <QBuffer>

#include <quazip/quazip.h>
#include <quazip/zip.h>

#include <stdexcept>
#include <zlib.h>

namespace {

QByteArray rawDeflate(const QByteArray &data)
{
    z_stream s{};
    // Negative window bits give a bare deflate stream without zlib's header and trailer, the form
    // a zip entry holds.
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    QByteArray out(qsizetype(deflateBound(&s, uLong(data.size()))), Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    // deflateBound() sized the output for the worst case, so one call with Z_FINISH can take all
    // the input and end the stream.
    deflate(&s, Z_FINISH);
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

}  // namespace

QByteArray buildZip(const QList<FixtureEntry> &entries)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QuaZip zip(&buffer);
    zip.setAutoClose(false);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot create a zip");
    zipFile zf = zip.getZipFile();
    for (const FixtureEntry &e : entries) {
        zip_fileinfo info{};
        info.tmz_date = {0, 0, 12, 15, 5, 2024};
        const bool unix = e.unixMode.has_value();
        // The Unix mode sits in the upper 16 bits, and madeBy names host 3 (Unix) to go with it: a
        // link's 0120777 becomes 0xA1FF0000.
        info.external_fa = unix ? uLong(*e.unixMode) << 16 : 0;
        const uLong madeBy = unix ? (3u << 8) | 20u : 20u;
        const uLong flags = (e.utf8Flag ? 0x800u : 0u) | (e.encryptedFlag ? 1u : 0u);
        const QByteArray name = e.rawName;
        const int method = e.deflate ? Z_DEFLATED : 0;
        // The 1 after the compression level selects raw mode: minizip stores the bytes as they
        // come, so the checksum and the uncompressed size must be passed on closing.
        if (zipOpenNewFileInZip4_64(zf, name.constData(), &info, e.extraField.constData(), uInt(e.extraField.size()),
                                    e.extraField.constData(), uInt(e.extraField.size()), nullptr, method,
                                    Z_BEST_COMPRESSION, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, flags,
                                    0)
            != ZIP_OK)
            throw std::runtime_error("cannot add an entry");
        const QByteArray body = e.deflate ? rawDeflate(e.data) : e.data;
        if (!body.isEmpty() && zipWriteInFileInZip(zf, body.constData(), unsigned(body.size())) != ZIP_OK)
            throw std::runtime_error("cannot write an entry");
        const uLong crc = ::crc32(0L, reinterpret_cast<const Bytef *>(e.data.constData()), uInt(e.data.size()));
        if (zipCloseFileInZipRaw64(zf, e.claimedSize.value_or(quint64(e.data.size())), crc) != ZIP_OK)
            throw std::runtime_error("cannot close an entry");
    }
    zip.close();
    return buffer.data();
}

QByteArray withSharedData(QByteArray zip, int index)
{
    const auto le16 = [&zip](qsizetype at) { return quint32(uchar(zip[at])) | quint32(uchar(zip[at + 1])) << 8; };
    const auto le32 = [&](qsizetype at) { return le16(at) | le16(at + 2) << 16; };
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        throw std::runtime_error("no end of central directory");
    const quint32 count = le16(end + 10);
    qsizetype at = qsizetype(le32(end + 16));
    QList<qsizetype> records;
    for (quint32 i = 0; i < count; ++i) {
        records.append(at);
        // A record is 46 fixed bytes, then name, extra field and comment, whose lengths stand at
        // 28, 30 and 32.
        at += 46 + le16(at + 28) + le16(at + 30) + le16(at + 32);
    }
    // Flags, method, time, checksum, sizes and the local header's offset: all of the shared entry's.
    const qsizetype from = records.at(index);
    for (const qsizetype record : records.mid(index + 1)) {
        // Bytes 8 to 27 and 42 to 45 are overwritten. The lengths from 28 on and the names stay,
        // so no record changes size and the offsets gathered above still hold.
        for (const auto &[at, size] : {std::pair{8, 20}, std::pair{42, 4}}) {
            for (int b = 0; b < size; ++b)
                zip[record + at + b] = zip[from + at + b];
        }
    }
    return zip;
}

QByteArray zipOf(const QList<std::pair<QString, QByteArray>> &files)
{
    QList<FixtureEntry> entries;
    for (const auto &[name, data] : files)
        entries.append(FixtureEntry::file(name, data));
    return buildZip(entries);
}

QByteArray buildXlsx(const QList<std::pair<QString, QString>> &parts)
{
    QList<FixtureEntry> entries;
    for (const auto &[name, xml] : parts)
        entries.append(FixtureEntry::file(name, xml.toUtf8()));
    return buildZip(entries);
}

QList<std::pair<QString, QByteArray>> unzipAll(const QByteArray &zip)
{
    QList<std::pair<QString, QByteArray>> out;
    auto reader = ZipReader::openBytes(zip, nullptr, 1'000'000);
    for (const ZipEntry &e : reader->entries())
        out.append({e.name, e.isFile() ? reader->readAll(e, qint64(1) << 32) : QByteArray()});
    return out;
}
