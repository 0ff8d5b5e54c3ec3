/*
 * Reads and writes zip archives through QuaZip and the minizip calls beneath it. Opening a reader
 * walks the central directory once, turning each record into an entry with a decoded name and a
 * saved directory position, which a later read jumps back to. Inflated bytes are counted chunk by
 * chunk before the sink gets them. A reader has one current entry, so a sink must not start
 * another read on the same reader. A writer adds entries one at a time and learns whether the
 * archive was finished only from an explicit close.
 */
#include "data/zip_archive.h"

#include "foundation/file_system.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <quazip/unzip.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagUtf8 = 0x0800;
constexpr quint16 kUnicodePathField = 0x7075;
constexpr int kUnixHost = 3;
constexpr qint64 kChunk = 64 * 1024;

// The stateless flag makes a multi-byte sequence cut off at the end count as an error instead of
// being held for a next call. Failure comes back as nullopt, so the caller can try another
// encoding.
std::optional<QString> strictDecode(QStringDecoder::Encoding encoding, const QByteArray &bytes)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> strictDecode(const char *encoding, const QByteArray &bytes)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    // Encodings looked up by name depend on how Qt was built; an unknown one counts as a failed
    // decode, and the name falls through to the next candidate.
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The casts to uchar keep bytes of 0x80 and above from being sign-extended. The low byte comes
// first: 34 12 gives 0x1234.
quint16 le16(const char *p) { return quint16(uchar(p[0]) | uchar(p[1]) << 8); }
quint32 le32(const char *p) { return quint32(le16(p)) | quint32(le16(p + 2)) << 16; }

// The UTF-8 name of an Info-ZIP Unicode path field, when the field belongs to this raw name.
std::optional<QString> unicodePathName(const QByteArray &raw, const QByteArray &extra)
{
    qsizetype at = 0;
    while (at + 4 <= extra.size()) {
        const quint16 id = le16(extra.constData() + at);
        const quint16 size = le16(extra.constData() + at + 2);
        const qsizetype data = at + 4;
        // A field that claims more bytes than are left ends the search, which keeps the reads
        // below inside the block.
        if (data + size > extra.size())
            break;
        // The five bytes are the version and the CRC; the name is whatever follows, so size 5
        // means an empty name.
        if (id == kUnicodePathField && size >= 5 && uchar(extra[data]) == 1) {
            // The field stores the CRC of the raw name it was made for. A tool that renames an
            // entry but keeps the old field leaves a mismatch, and the field is then passed over.
            const quint32 crc = le32(extra.constData() + data + 1);
            const uLong actual = ::crc32(0L, reinterpret_cast<const Bytef *>(raw.constData()), uInt(raw.size()));
            if (crc == quint32(actual))
                return strictDecode(QStringDecoder::Utf8, extra.mid(data + 5, size - 5));
        }
        // Steps over the header and the data: a field at 0 with size 9 puts the next one at 13.
        at = data + size;
    }
    return std::nullopt;
}

// minizip counts months from 0 but gives the full year, hence the + 1 on the month alone. A date
// field of zero yields month 0, which is invalid, and the result is a null QDateTime. Valid values
// are taken as local time, since zip's DOS time names no zone.
QDateTime dosTime(const tm_unz &t)
{
    const QDate date(int(t.tm_year), int(t.tm_mon) + 1, int(t.tm_mday));
    const QTime time(int(t.tm_hour), int(t.tm_min), int(t.tm_sec));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

}  // namespace

void InflateBudget::consume(qint64 n)
{
    // Reaching the maximum exactly is allowed: with 100, consuming 60 and 40 passes and one more
    // byte throws. The excess stays counted, so later reads on the same budget fail too.
    m_used += n;
    if (m_used > m_max)
        throw ZipError(ZipError::Reason::inflateLimit,
                       QStringLiteral("archives inflated more than %1 bytes").arg(m_max));
}

QString decodeZipEntryName(const QByteArray &raw, quint16 flags, const QByteArray &extraField)
{
    std::optional<QString> name;
    if (flags & kFlagUtf8)
        name = strictDecode(QStringDecoder::Utf8, raw);
    if (!name)
        name = unicodePathName(raw, extraField);
    // Strict UTF-8 is tried before GB18030 because ordinary GB18030 text rarely forms valid UTF-8,
    // while UTF-8 bytes often decode as GB18030. This also means a set UTF-8 flag with invalid
    // bytes is not fatal.
    if (!name)
        name = strictDecode(QStringDecoder::Utf8, raw);
    if (!name)
        name = strictDecode("GB18030", raw);
    if (!name)
        name = strictDecode("IBM437", raw);
    // Latin-1 maps every byte, so name holds a value from here on and the dereference below is
    // valid.
    if (!name)
        name = QString::fromLatin1(raw);
    return name->normalized(QString::NormalizationForm_C);
}

// ---- reading ----

struct ZipReader::Impl {
    // Declared before zip so that it is destroyed after it: in openBytes the QuaZip works on a
    // pointer to this buffer.
    QBuffer buffer;
    std::unique_ptr<QuaZip> zip;
};

ZipReader::ZipReader() : d(std::make_unique<Impl>()) {}
ZipReader::~ZipReader()
{
    if (d->zip)
        d->zip->close();
}

std::unique_ptr<ZipReader> ZipReader::openFile(const QString &path, std::shared_ptr<InflateBudget> budget,
                                               qint64 maxEntries)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw AppError(AppError::Kind::storage, QStringLiteral("not a readable file: %1").arg(path));
    std::unique_ptr<ZipReader> reader(new ZipReader);
    reader->m_budget = std::move(budget);
    reader->d->zip = std::make_unique<QuaZip>(path);
    if (!reader->d->zip->open(QuaZip::mdUnzip)) {
        // QuaZip's failure does not tell an unreadable file from one that is no archive. Opening
        // the file plainly separates the two, so the user gets a storage error or a format error.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            throw AppError(AppError::Kind::storage,
                           QStringLiteral("cannot read %1: %2").arg(path, probe.errorString()));
        throw ZipError(ZipError::Reason::notAnArchive, QStringLiteral("not a zip archive: %1").arg(path));
    }
    reader->list(maxEntries);
    return reader;
}

std::unique_ptr<ZipReader> ZipReader::openBytes(QByteArray bytes, std::shared_ptr<InflateBudget> budget,
                                                qint64 maxEntries)
{
    std::unique_ptr<ZipReader> reader(new ZipReader);
    reader->m_budget = std::move(budget);
    // The reader keeps the bytes itself, so they last as long as entries can be read from them.
    reader->d->buffer.setData(std::move(bytes));
    reader->d->zip = std::make_unique<QuaZip>(&reader->d->buffer);
    if (!reader->d->zip->open(QuaZip::mdUnzip))
        throw ZipError(ZipError::Reason::notAnArchive, QStringLiteral("not a zip archive"));
    reader->list(maxEntries);
    return reader;
}

void ZipReader::list(qint64 maxEntries)
{
    unzFile uf = d->zip->getUnzFile();
    // Zip stores name and extra field lengths in 16 bits, at most 65535, so these buffers hold the
    // longest of either.
    QByteArray nameBuffer(65536, Qt::Uninitialized);
    QByteArray extraBuffer(65536, Qt::Uninitialized);
    int rc = unzGoToFirstFile(uf);
    while (rc == UNZ_OK) {
        // Checked before appending: with a limit of 2, two entries pass and finding a third
        // throws.
        if (m_entries.size() >= maxEntries)
            throw ZipError(ZipError::Reason::tooManyEntries,
                           QStringLiteral("the archive has more than %1 entries").arg(maxEntries));
        unz_file_info64 info{};
        rc = unzGetCurrentFileInfo64(uf, &info, nameBuffer.data(), uLong(nameBuffer.size()), extraBuffer.data(),
                                     uLong(extraBuffer.size()), nullptr, 0);
        if (rc != UNZ_OK)
            break;
        unz64_file_pos pos{};
        // Leaving here with rc still UNZ_OK also ends in the error below the loop, because only
        // the end-of-list code counts as success.
        if (unzGetFilePos64(uf, &pos) != UNZ_OK)
            break;
        ZipEntry e;
        e.index = int(m_entries.size());
        e.rawName =
            QByteArray(nameBuffer.constData(), qMin<qsizetype>(qsizetype(info.size_filename), nameBuffer.size()));
        const QByteArray extra(extraBuffer.constData(),
                               qMin<qsizetype>(qsizetype(info.size_file_extra), extraBuffer.size()));
        e.name = decodeZipEntryName(e.rawName, quint16(info.flag), extra);
        // Unix tools put the file mode in the upper 16 bits. For 0xA1FF0000 the mode is 0xA1FF,
        // whose type bits 0xA000 are S_IFLNK, a symbolic link. The mode is trusted only when the
        // host byte says Unix.
        const quint32 unixMode = quint32(info.external_fa >> 16);
        const bool unixHost = (info.version >> 8) == kUnixHost;
        e.isSymlink = unixHost && (unixMode & S_IFMT) == S_IFLNK;
        // Tools mark folders differently: a trailing slash or backslash, the DOS directory bit
        // 0x10, or the Unix mode. One sign is enough.
        e.isDirectory = e.rawName.endsWith('/') || e.rawName.endsWith('\\') || (info.external_fa & 0x10) != 0
            || (unixHost && (unixMode & S_IFMT) == S_IFDIR);
        e.isEncrypted = (info.flag & kFlagEncrypted) != 0;
        e.method = quint16(info.compression_method);
        // Clamped because an unsigned 64-bit claim above the qint64 maximum would otherwise turn
        // negative.
        e.declaredSize = qint64(qMin<ZPOS64_T>(info.uncompressed_size, ZPOS64_T(std::numeric_limits<qint64>::max())));
        e.compressedSize = qint64(qMin<ZPOS64_T>(info.compressed_size, ZPOS64_T(std::numeric_limits<qint64>::max())));
        e.modified = dosTime(info.tmu_date);
        e.dirPosition = qint64(pos.pos_in_zip_directory);
        e.dirIndex = qint64(pos.num_of_file);
        m_entries.append(std::move(e));
        rc = unzGoToNextFile(uf);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        throw ZipError(ZipError::Reason::notAnArchive, QStringLiteral("the archive's directory is damaged"));
}

const ZipEntry *ZipReader::find(const QString &name) const
{
    // Names were normalised to NFC when listed, so a decomposed name finds nothing. The pointer
    // stays valid while the reader lives, as the list is filled only during opening.
    for (const ZipEntry &e : m_entries) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

void ZipReader::read(const ZipEntry &entry, qint64 maxBytes, const std::function<void(QByteArrayView)> &sink)
{
    const auto unreadable = [&entry](const char *why) {
        return ZipError(ZipError::Reason::unreadableEntry,
                        QStringLiteral("cannot read %1: %2").arg(entry.name, QLatin1String(why)));
    };
    if (entry.isEncrypted)
        throw unreadable("encrypted");
    if (entry.isDirectory || entry.isSymlink)
        throw unreadable("not a file");
    unzFile uf = d->zip->getUnzFile();
    unz64_file_pos pos{ZPOS64_T(entry.dirPosition), ZPOS64_T(entry.dirIndex)};
    if (unzGoToFilePos64(uf, &pos) != UNZ_OK)
        throw unreadable("not found");
    if (unzOpenCurrentFile(uf) != UNZ_OK)
        throw unreadable("damaged or of an unsupported method");
    // The guard closes the entry when something below throws. The normal path closes it itself to
    // see the result, and clears this flag first so that it is not closed twice.
    bool open = true;
    const auto closer = qScopeGuard([&] {
        if (open)
            unzCloseCurrentFile(uf);
    });
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const int n = unzReadCurrentFile(uf, chunk.data(), unsigned(chunk.size()));
        if (n < 0)
            throw unreadable("damaged data");
        if (n == 0)
            break;
        total += n;
        // Both limits are checked before the sink is called. With maxBytes 100000 and full chunks,
        // the first 65536 bytes are delivered, and the second chunk brings the total to 131072 and
        // throws undelivered.
        if (total > maxBytes)
            throw ZipError(ZipError::Reason::entryTooLarge,
                           QStringLiteral("%1 holds more than %2 bytes").arg(entry.name).arg(maxBytes));
        // Without a budget only the caller's cap applies.
        if (m_budget)
            m_budget->consume(n);
        sink(QByteArrayView(chunk.constData(), n));
    }
    open = false;
    // minizip compares the checksum on closing, once all data has been read. The sink has the
    // whole entry by then, so its caller must discard the result when this throws.
    if (unzCloseCurrentFile(uf) != UNZ_OK)
        throw unreadable("checksum mismatch");
}

QByteArray ZipReader::readAll(const ZipEntry &entry, qint64 maxBytes)
{
    QByteArray out;
    // The declared size is only a hint, so the reservation is held to maxBytes and 16 MiB. A claim
    // of 1 GiB with a cap of 5 MiB reserves 5 MiB; larger real content grows the array as it
    // arrives.
    if (entry.declaredSize > 0)
        out.reserve(qMin(entry.declaredSize, qMin<qint64>(maxBytes, 16 << 20)));
    read(entry, maxBytes, [&out](QByteArrayView bytes) { out.append(bytes); });
    return out;
}

// ---- writing ----

struct ZipWriter::Impl {
    std::unique_ptr<QuaZip> zip;
    bool closed = false;

    [[noreturn]] void fail(const QString &what) const
    {
        throw ZipError(ZipError::Reason::writeFailed,
                       QStringLiteral("%1 (zip error %2)").arg(what).arg(zip ? zip->getZipError() : 0));
    }

    // Shared by add and addFile: opens one entry, lets body fill it, then closes it. If body
    // throws, the entry is left partial, so the archive should be abandoned.
    void write(const QuaZipNewInfo &info, Method method, const std::function<void(QuaZipFile &)> &body)
    {
        QuaZipFile file(zip.get());
        const int zmethod = method == Method::store ? 0 : Z_DEFLATED;
        const int level = method == Method::store ? 0 : Z_DEFAULT_COMPRESSION;
        if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, zmethod, level))
            fail(QStringLiteral("cannot add %1").arg(info.name));
        body(file);
        file.close();
        // close() returns nothing, and flushing the last compressed data can fail there, so the
        // error code has to be asked for afterwards.
        if (file.getZipError() != ZIP_OK)
            fail(QStringLiteral("cannot add %1").arg(info.name));
    }
};

ZipWriter::ZipWriter(QIODevice *device, bool zip64) : d(std::make_unique<Impl>())
{
    d->zip = std::make_unique<QuaZip>(device);
    // QuaZip would otherwise close the device along with the archive, before its owner could
    // commit it.
    d->zip->setAutoClose(false);
    d->zip->setUtf8Enabled(true);
    d->zip->setZip64Enabled(zip64);
    if (!d->zip->open(QuaZip::mdCreate))
        d->fail(QStringLiteral("cannot start the archive"));
}

ZipWriter::~ZipWriter()
{
    if (!d->closed && d->zip && d->zip->isOpen())
        d->zip->close();
}

void ZipWriter::add(const QString &name, const QByteArray &bytes, Method method, const QDateTime &modified,
                    QFileDevice::Permissions permissions)
{
    QuaZipNewInfo info(name);
    info.dateTime = modified;
    info.setPermissions(permissions);
    d->write(info, method, [&](QuaZipFile &file) {
        // An empty array skips the write and still leaves an entry of zero bytes.
        if (!bytes.isEmpty() && file.write(bytes) != bytes.size())
            d->fail(QStringLiteral("cannot write %1").arg(name));
    });
}

// Copies from the descriptor's current offset to the end of the file. The descriptor is neither
// rewound nor closed; both are up to the caller.
qint64 ZipWriter::addFile(const QString &name, int fd, Method method)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot read %1: %2").arg(name, errnoText(errno)));
    QuaZipNewInfo info(name);
    info.dateTime = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    // Qt's permission flags have their own values, so the mode is translated bit by bit. The
    // owner's bits set both Owner and User flags: 0640 becomes owner and user read and write, plus
    // group read.
    info.setPermissions(QFileDevice::Permissions::fromInt(
        ((st.st_mode & S_IRUSR) ? int(QFileDevice::ReadOwner | QFileDevice::ReadUser) : 0)
        | ((st.st_mode & S_IWUSR) ? int(QFileDevice::WriteOwner | QFileDevice::WriteUser) : 0)
        | ((st.st_mode & S_IXUSR) ? int(QFileDevice::ExeOwner | QFileDevice::ExeUser) : 0)
        | ((st.st_mode & S_IRGRP) ? int(QFileDevice::ReadGroup) : 0)
        | ((st.st_mode & S_IWGRP) ? int(QFileDevice::WriteGroup) : 0)
        | ((st.st_mode & S_IXGRP) ? int(QFileDevice::ExeGroup) : 0)
        | ((st.st_mode & S_IROTH) ? int(QFileDevice::ReadOther) : 0)
        | ((st.st_mode & S_IWOTH) ? int(QFileDevice::WriteOther) : 0)
        | ((st.st_mode & S_IXOTH) ? int(QFileDevice::ExeOther) : 0)));
    qint64 copied = 0;
    d->write(info, method, [&](QuaZipFile &file) {
        QByteArray chunk(256 * 1024, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::read(fd, chunk.data(), size_t(chunk.size()));
            // A signal can interrupt the read before data arrives; that is no failure, and the
            // read is repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw AppError(AppError::Kind::storage,
                               QStringLiteral("cannot read %1: %2").arg(name, errnoText(errno)));
            if (n == 0)
                break;
            if (file.write(chunk.constData(), n) != n)
                d->fail(QStringLiteral("cannot write %1").arg(name));
            copied += n;
        }
    });
    // Counted from the reads, not taken from fstat, so it is right even when the file grew or
    // shrank during the copy.
    return copied;
}

void ZipWriter::close()
{
    d->zip->close();
    // Set before the error check so that, when fail throws, the destructor does not close the
    // archive a second time.
    d->closed = true;
    if (d->zip->getZipError() != ZIP_OK)
        d->fail(QStringLiteral("cannot finish the archive"));
}
