#include "foundation/huge_pages.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
constexpr uintptr_t kPage = 4096;

uintptr_t roundUp(uintptr_t v, uintptr_t to) { return (v + to - 1) & ~(to - 1); }
uintptr_t roundDown(uintptr_t v, uintptr_t to) { return v & ~(to - 1); }

}  // namespace

void adviseHugePages(void *data, size_t bytes)
{
    const uintptr_t begin = roundUp(uintptr_t(data), kHugePage);
    const uintptr_t end = roundDown(uintptr_t(data) + bytes, kHugePage);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);  // only advice
}

void *allocateBulkMemory(size_t bytes)
{
    // Reserve a huge page more than asked, then give back what lies before the aligned start and
    // after the end.
    const size_t size = roundUp(bytes, kPage);
    void *raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t begin = roundUp(uintptr_t(raw), kHugePage);
    if (begin > uintptr_t(raw))
        ::munmap(raw, begin - uintptr_t(raw));
    const uintptr_t rawEnd = uintptr_t(raw) + size + kHugePage;
    if (rawEnd > begin + size)
        ::munmap(reinterpret_cast<void *>(begin + size), rawEnd - (begin + size));
    adviseHugePages(reinterpret_cast<void *>(begin), size);
    return reinterpret_cast<void *>(begin);
}

void releaseBulkMemory(void *data, size_t bytes)
{
    if (data)
        ::munmap(data, roundUp(bytes, kPage));
}

void trimBulkMemory(void *data, size_t used, size_t bytes)
{
    const uintptr_t begin = roundUp(uintptr_t(data) + used, kPage);
    const uintptr_t end = uintptr_t(data) + roundUp(bytes, kPage);
    if (end <= begin)
        return;
    // Still advised for huge pages, the huge page the used part ends in would be filled back to its
    // whole 2 MiB a few seconds later by the kernel's background collapsing.
    const uintptr_t partial = std::max(roundDown(begin, kHugePage), roundUp(uintptr_t(data), kPage));
    (void)::madvise(reinterpret_cast<void *>(partial), end - partial, MADV_NOHUGEPAGE);
    (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}
