#include "sync/snapshot_memory.h"

#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr std::size_t kLargeBlock = 256 * 1024;
constexpr std::size_t kCacheLimit = 64 * 1024 * 1024;
constexpr std::size_t kCachedBlocks = 16;
// A large block starts with a header that holds its size; the caller's part follows.
constexpr std::size_t kHeader = 64;
constexpr std::align_val_t kAlignment{kHeader};

struct Cache {
    std::mutex mutex;
    std::vector<std::byte *> blocks;  // headers, the most recently released last
    std::size_t bytes = 0;
};

Cache &cache()
{
    // Never destroyed: snapshots held by other statics may be released after it at exit.
    static Cache *instance = new Cache;
    return *instance;
}

std::size_t &capacityOf(std::byte *header) { return *reinterpret_cast<std::size_t *>(header); }

void free(std::byte *header) { ::operator delete(header, kAlignment); }

}  // namespace

namespace snapshotmemory {

void *allocate(std::size_t bytes)
{
    if (bytes < kLargeBlock)
        return ::operator new(bytes);
    Cache &c = cache();
    {
        // The smallest cached block that fits without wasting more than half of it.
        const std::lock_guard lock(c.mutex);
        auto best = c.blocks.end();
        for (auto it = c.blocks.begin(); it != c.blocks.end(); ++it) {
            const std::size_t capacity = capacityOf(*it);
            if (capacity >= bytes && capacity / 2 <= bytes && (best == c.blocks.end() || capacity < capacityOf(*best)))
                best = it;
        }
        if (best != c.blocks.end()) {
            std::byte *header = *best;
            c.blocks.erase(best);
            c.bytes -= capacityOf(header);
            return header + kHeader;
        }
    }
    auto *header = static_cast<std::byte *>(::operator new(bytes + kHeader, kAlignment));
    capacityOf(header) = bytes;
    return header + kHeader;
}

void release(void *block, std::size_t bytes)
{
    if (!block)
        return;
    if (bytes < kLargeBlock) {
        ::operator delete(block);
        return;
    }
    std::byte *header = static_cast<std::byte *>(block) - kHeader;
    const std::size_t capacity = capacityOf(header);
    if (capacity > kCacheLimit / 2) {
        free(header);
        return;
    }
    std::vector<std::byte *> evicted;
    {
        const std::lock_guard lock(cache().mutex);
        Cache &c = cache();
        c.blocks.push_back(header);
        c.bytes += capacity;
        while (c.bytes > kCacheLimit || c.blocks.size() > kCachedBlocks) {
            c.bytes -= capacityOf(c.blocks.front());
            evicted.push_back(c.blocks.front());
            c.blocks.erase(c.blocks.begin());
        }
    }
    for (std::byte *old : evicted)
        free(old);
}

}  // namespace snapshotmemory
