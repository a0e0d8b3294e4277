// The allocator of the meshers' stores and tables.
//
// Every block that can grow with the size of a surface goes through here, so a
// run that cannot get its memory sees a null result and ends without a result
// instead of aborting the host. Tests set a limit on the bytes in use to make
// that happen at will.
#pragma once

#include <cstddef>

namespace iw {

// A block of at least bytes bytes, aligned for any type; null when memory runs
// out or the test limit would be passed. MemAllocZeroed fills it with zeros.
void* MemAlloc(std::size_t bytes);
void* MemAllocZeroed(std::size_t bytes);
// Releases a block of MemAlloc (null accepted).
void MemFree(void* block);

// Bytes in blocks of MemAlloc not yet released.
std::size_t MemBytesInUse();
// Makes MemAlloc fail whenever the bytes in use would pass limit; 0 removes it.
void SetMemLimitForTesting(std::size_t limit);

}  // namespace iw
