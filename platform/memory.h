// The allocator of the meshers' stores and tables.
//
// Every block that can grow with the size of a surface goes through here, so a
// run that cannot get its memory sees a null result and ends without a result
// instead of aborting the host. Tests set a limit on the bytes in use to make
// that happen at will.
#pragma once

#include <cstddef>
#include <cstdint>

namespace iw {

// A block of at least bytes bytes, aligned for any type; null when memory runs
// out or the test limit would be passed. MemAllocZeroed fills it with zeros.
void* MemAlloc(std::size_t bytes);
void* MemAllocZeroed(std::size_t bytes);
// Releases a block of MemAlloc or MemAllocLarge (null accepted).
void MemFree(void* block);

// Hints that a block of MemAlloc holds large arrays used through a run, so the
// system may back it with large pages (fewer faults as it is first written and
// a quicker release); the block's use is unchanged. The backends provide it.
void AdviseLargeBlock(void* block, std::size_t bytes);
// The size of the large pages AdviseLargeBlock can give (a power of two), 0
// where it gives none.
std::size_t LargePageBytes();

// Pages straight from the system for large blocks, where the system can map
// and move them (the backends provide them). MapPages: bytes of zero-filled
// pages, page-aligned; null when memory runs out or the system maps none here.
// RemapPages: the pages of a block of MapPages moved to a block of newBytes,
// content kept up to the smaller size and the pages themselves moved, not
// copied; null when that fails (the block then stays as it was). largePages:
// the whole mapping may be backed by large pages (as AdviseLargeBlock), and
// then starts at one. UnmapPages releases a block with the size it was mapped
// or remapped to.
void* MapPages(std::size_t bytes, bool largePages);
void* RemapPages(void* block, std::size_t oldBytes, std::size_t newBytes, bool largePages);
void UnmapPages(void* block, std::size_t bytes);

// A block like MemAlloc's for large arrays written all over through a run:
// where the system has large pages and the block spans one, it is aligned to
// them and advised for them (the alignment costs address space, not memory,
// and is not counted). Released by MemFree; never given to ReserveStore or
// GrowStore.
void* MemAllocLarge(std::size_t bytes);

// The growth of a record store (count, capacity, array of MemAlloc): when count
// has reached capacity, the array moves to a block of 10000 records if it had
// none, else of twice count, keeping the count records in order. False when the
// block cannot be had; the store is then unchanged.
bool GrowStore(void** array, std::int32_t count, std::int32_t* capacity, std::size_t recordBytes);

// The room that appends one by one would leave for needed records: the array
// moves at once to a block of 10000 records (when it had none) doubled until it
// holds needed, keeping the count records in order. False when the block cannot
// be had or its capacity would not fit the field; the store is then unchanged.
bool ReserveStore(void** array, std::int32_t count, std::int32_t* capacity, std::int64_t needed,
                  std::size_t recordBytes);

// Bytes in blocks of MemAlloc not yet released.
std::size_t MemBytesInUse();
// The most bytes in use at one time since the start or the last reset (which
// starts again from the bytes in use now); for benchmarks.
std::size_t MemPeakBytesInUse();
void ResetMemPeakForTesting();
// Makes MemAlloc fail whenever the bytes in use would pass limit; 0 removes it.
void SetMemLimitForTesting(std::size_t limit);

}  // namespace iw
