#pragma once

#include <cstddef>

// Memory that is filled once in bulk (a block of records read from a large file) faults in one
// page at a time; where each first touch of a page is expensive (a virtual
// machine traps to its host for it), huge pages make that one fault per 2 MiB instead of 512.

// Asks the kernel to back the whole huge pages inside [data, data + bytes) with huge pages when it
// first touches them. Best effort: the memory stays usable as it was when the kernel declines.
void adviseHugePages(void *data, size_t bytes);

// Anonymous zeroed memory aligned to a huge page and advised as above; nullptr when the kernel has
// none. Release it with releaseBulkMemory with the same size.
void *allocateBulkMemory(size_t bytes);
void releaseBulkMemory(void *data, size_t bytes);
// Gives back the pages of [data + used, data + bytes) that hold nothing, and keeps them and the
// rest of the huge page the used part ends in from being made huge pages again; the block stays
// bytes long for releaseBulkMemory.
void trimBulkMemory(void *data, size_t used, size_t bytes);
