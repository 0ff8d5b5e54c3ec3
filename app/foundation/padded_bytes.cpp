/*
 * Provides read-only bytes with zeros after their end, either by mapping a file or by copying a
 * buffer. Both factories fill a private object and hand it out as shared const, so the bytes live
 * as long as the last holder. The destructor unmaps only what mapFile set up; a copy is freed by
 * its QByteArray.
 */
#include "foundation/padded_bytes.h"

#include "foundation/phrase_storage.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString &path, int err)
{
    throw StorageError(err, QStringLiteral("cannot read ") + path);
}

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

PaddedBytes::~PaddedBytes()
{
    if (m_region)
        ::munmap(m_region, m_regionSize);
}

std::shared_ptr<const PaddedBytes> PaddedBytes::mapFile(const QString &path, size_t padding)
{
    const QByteArray name = QFile::encodeName(path);
    const Fd file{::open(name.constData(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        fail(path, errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        fail(path, errno);
    // Directories, pipes and devices are refused, since st_size gives no usable content length for
    // them.
    if (!S_ISREG(st.st_mode))
        fail(path, EINVAL);
    const size_t size = size_t(st.st_size);
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, a 4096-byte file and 64 bytes of padding give filePages 4096 and total
    // 8192; the second page stays anonymous and zero.
    const size_t filePages = (size + page - 1) / page * page;
    const size_t total = (size + padding + page - 1) / page * page;
    // Reserve zeroed memory for the file and its padding, then lay the file over its start: the
    // bytes after the file's end are zero whether or not it ends on a page boundary.
    void *region = ::mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        fail(path, errno);
    std::shared_ptr<PaddedBytes> out(new PaddedBytes);
    // The object owns the region before the second mmap, so a failure there unmaps it while the
    // exception unwinds.
    out->m_region = region;
    out->m_regionSize = total;
    // An empty file skips this step, because mmap rejects a zero length.
    if (filePages > 0
        && ::mmap(region, filePages, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, file.fd, 0) == MAP_FAILED)
        fail(path, errno);
    out->m_data = static_cast<const char *>(region);
    out->m_size = size;
    return out;
}

std::shared_ptr<const PaddedBytes> PaddedBytes::copyOf(const QByteArray &bytes, size_t padding)
{
    std::shared_ptr<PaddedBytes> out(new PaddedBytes);
    out->m_copy = QByteArray(bytes.size() + qsizetype(padding), '\0');
    std::memcpy(out->m_copy.data(), bytes.constData(), size_t(bytes.size()));
    out->m_data = out->m_copy.constData();
    out->m_size = size_t(bytes.size());
    return out;
}
