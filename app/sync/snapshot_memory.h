#pragma once

#include <cstddef>

// Memory for the large arrays of sync snapshots. A sync run builds and drops several snapshots
// of the whole library; on a large library their arrays are megabytes each, which the system
// would hand back fresh (mapped and cleared page by page) on every run. Blocks of 256 KiB and
// more that are released stay in a small process-wide cache instead (at most 64 MiB, the most
// recent first) and serve the next request that fits. Smaller requests go to operator new.
// Thread-safe.
namespace snapshotmemory {

void *allocate(std::size_t bytes);
// bytes: as asked of allocate().
void release(void *block, std::size_t bytes);

}  // namespace snapshotmemory

// A standard allocator over that memory.
template <typename T> struct SnapshotAllocator {
    using value_type = T;

    SnapshotAllocator() = default;
    template <typename U> SnapshotAllocator(const SnapshotAllocator<U> &) noexcept {}

    T *allocate(std::size_t n) { return static_cast<T *>(snapshotmemory::allocate(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { snapshotmemory::release(p, n * sizeof(T)); }

    template <typename U> bool operator==(const SnapshotAllocator<U> &) const noexcept { return true; }
};
