/*
 * Writes archive entries into new files of the staging folder, pictures in their stored form and
 * other entries as they are. For pictures the calling thread reads the entries one after another
 * and starts a pool job for each usable one, while a semaphore counted in MiB holds back further
 * reading until enough memory is free. Each job marks its own slot, and the slots are read once
 * the pool has drained.
 */
#include "data/import_files.h"

#include "data/image_codec.h"
#include "data/image_processor.h"
#include "data/import_staging.h"
#include "data/zip_archive.h"
#include "foundation/app_error.h"
#include "foundation/file_system.h"
#include "foundation/phrase_storage.h"

#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kMiB = 1 << 20;

// A new file of the staging folder (never one that exists), written whole; its writing out to the
// disk begins at once, and ImportStaging::commit waits for it.
class StagedFile {
public:
    explicit StagedFile(QString path) : m_path(std::move(path))
    {
        m_fd = UniqueFd(::open(QFile::encodeName(m_path).constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!m_fd.valid())
            fail();
    }
    void write(const char *p, qsizetype left)
    {
        // A write may be partial, so the loop goes on until nothing is left; an empty range writes
        // nothing and leaves an empty file.
        while (left > 0) {
            const ssize_t n = ::write(m_fd.get(), p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail();
            p += n;
            left -= n;
        }
    }
    // Offset 0 with length 0 means up to the end of the file. The call starts the write-out
    // without waiting for it and promises no durability, so its result is not checked.
    void finish() { ::sync_file_range(m_fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE); }

private:
    [[noreturn]] void fail() const
    {
        throw StorageError(errno, QStringLiteral("cannot stage ") + m_path);
    }
    QString m_path;
    UniqueFd m_fd;
};

}  // namespace

QList<bool> stagePictures(ZipReader &archive, const QList<FileToStage> &pictures, const ImportStaging &staging,
                          const ImportLimits &limits, qint64 decodeAllowance, const std::function<void()> &stepDone)
{
    // The allowance of the pictures under way, in MiB: the bytes read and the pixels decoded.
    const int room = int(std::max<qint64>(1, limits.maxPictureDecodeBytes / kMiB));
    QSemaphore free(room);
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // One slot per picture, since jobs end in any order on several threads. Slots start as false,
    // so a picture skipped before its job counts as not stored.
    std::vector<std::atomic<bool>> stored(size_t(pictures.size()));
    const auto done = [&stepDone] {
        if (stepDone)
            stepDone();
    };

    // Kept until the pool has drained instead of thrown at once: running jobs use locals of this
    // function by reference, and stored would be destroyed before the pool's destructor waits for
    // them.
    std::exception_ptr fatal;
    qint64 decodedInAll = 0;
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const FileToStage &picture = pictures[i];
        QByteArray bytes;
        try {
            bytes = archive.readAll(archive.entries().at(picture.entry), limits.maxPictureBytes);
        } catch (const ZipError &e) {
            // The inflate allowance belongs to the whole import, so passing it ends the loop;
            // another archive error costs this picture alone.
            if (e.reason() == ZipError::Reason::inflateLimit) {
                fatal = std::current_exception();
                break;
            }
            done();
            continue;
        }
        // A picture already in the stored form is passed on unchanged, without decoding, so it
        // costs only its bytes.
        const qint64 decode = isStoredPictureForm(bytes) ? 0 : pictureDecodeBytes(bytes, kPictureMaxSide);
        if (decode > limits.maxPictureDecodeBytes) {
            done();
            continue;
        }
        // Many pictures that are small in the file and large in pixels would take minutes.
        decodedInAll += decode;
        if (decodedInAll > decodeAllowance) {
            fatal = std::make_exception_ptr(BackupFormatException(
                BackupFormatException::Reason::tooMuchContent,
                QStringLiteral("pictures decode more than %1 bytes").arg(decodeAllowance)));
            break;
        }
        // A picture of 3 MiB that decodes to 45 MiB takes 49 permits, so with 192 three such run
        // together and a fourth waits. Adding 1 covers the fraction lost in the division. The
        // upper clamp matters: acquiring more permits than room would block forever.
        const int cost = int(std::clamp<qint64>((bytes.size() + decode) / kMiB + 1, 1, room));
        free.acquire(cost);
        const QString path = staging.pathOf(picture.name);
        const qint64 maxDecode = limits.maxPictureDecodeBytes;
        // i, cost, path and maxDecode are copied because they end or change with the loop pass;
        // what is captured by reference outlives the jobs thanks to waitForDone.
        pool.start([&, i, cost, path, maxDecode, bytes = std::move(bytes)]() mutable {
            try {
                const QByteArray jpeg = storedPictureForm(bytes, maxDecode);
                // Drops this job's hold on the source bytes before the disk is written.
                bytes = QByteArray();
                StagedFile file(path);
                file.write(jpeg.constData(), jpeg.size());
                file.finish();
                // Set last, so true means that the whole file was written.
                stored[size_t(i)] = true;
            } catch (const std::exception &) {
                // This picture only: it counts as not found.
                QFile::remove(path);
            }
            // Outside the try block, so a failed picture also gives back exactly the permits it
            // took; otherwise the reading thread could wait forever.
            free.release(cost);
            done();
        });
    }
    pool.waitForDone();
    if (fatal)
        std::rethrow_exception(fatal);
    QList<bool> out;
    out.reserve(pictures.size());
    for (const std::atomic<bool> &s : stored)
        out.append(s.load());
    return out;
}

// Works on the calling thread alone. The result counts the bytes handed to the callback, not a
// size the archive declares.
qint64 stageEntry(ZipReader &archive, const FileToStage &attachment, const ImportStaging &staging, qint64 cap)
{
    StagedFile file(staging.pathOf(attachment.name));
    qint64 written = 0;
    archive.read(archive.entries().at(attachment.entry), cap, [&](QByteArrayView chunk) {
        file.write(chunk.constData(), chunk.size());
        written += chunk.size();
    });
    file.finish();
    return written;
}
