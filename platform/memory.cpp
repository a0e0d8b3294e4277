// Counting allocator with an optional limit, shared by both backends.
#include "platform/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace iw {
namespace {

// Each block carries its size in a header of one max-aligned unit.
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t)
                                    ? alignof(std::max_align_t)
                                    : sizeof(std::size_t);

// The size word of a block of MemAllocLarge has this bit set; the word before
// it holds the block's offset in the runtime's block.
constexpr std::size_t kLargeFlag = ~(static_cast<std::size_t>(-1) >> 1);

std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_limit{0};
std::atomic<std::size_t> g_peak{0};

void NotePeak(std::size_t inUse) {
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (inUse > peak && !g_peak.compare_exchange_weak(peak, inUse, std::memory_order_relaxed)) {
  }
}

// Counts bytes more as in use; false (nothing counted) when the test limit
// would be passed. *before receives the bytes in use before.
bool CountIn(std::size_t bytes, std::size_t* before) {
  const std::size_t limit = g_limit.load(std::memory_order_relaxed);
  *before = g_in_use.fetch_add(bytes, std::memory_order_relaxed);
  if (limit != 0 && *before + bytes > limit) {
    g_in_use.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  return true;
}

// The caller's part of a block of the runtime: the size in its header.
void* Finish(void* raw, std::size_t bytes, std::size_t before) {
  std::memcpy(raw, &bytes, sizeof bytes);
  NotePeak(before + bytes);
  return static_cast<char*>(raw) + kHeader;
}

// Counts bytes more as in use and takes a block of total bytes from the
// runtime, zero-filled when zeroed; null, with nothing counted, when the test
// limit would be passed or the runtime has no such block. *before receives the
// bytes in use before.
char* TakeCounted(std::size_t bytes, std::size_t total, bool zeroed, std::size_t* before) {
  if (!CountIn(bytes, before)) return nullptr;
  void* raw = zeroed ? std::calloc(1, total) : std::malloc(total);
  if (raw == nullptr) g_in_use.fetch_sub(bytes, std::memory_order_relaxed);
  return static_cast<char*>(raw);
}

void* Allocate(std::size_t bytes, bool zeroed) {
  if (bytes > static_cast<std::size_t>(-1) - kHeader) return nullptr;
  std::size_t before;
  char* raw = TakeCounted(bytes, kHeader + bytes, zeroed, &before);
  return raw != nullptr ? Finish(raw, bytes, before) : nullptr;
}

// Moves a block of Allocate to one of bytes bytes, keeping its content up to
// the smaller size; null when memory runs out or the test limit would be
// passed by the old and the new block together (the old block then stays).
void* Reallocate(void* block, std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(-1) - kHeader) return nullptr;
  char* raw = static_cast<char*>(block) - kHeader;
  std::size_t old;
  std::memcpy(&old, raw, sizeof old);
  std::size_t before;
  if (!CountIn(bytes, &before)) return nullptr;
  void* moved = std::realloc(raw, kHeader + bytes);
  if (moved == nullptr) {
    g_in_use.fetch_sub(bytes, std::memory_order_relaxed);
    return nullptr;
  }
  void* result = Finish(moved, bytes, before);
  g_in_use.fetch_sub(old, std::memory_order_relaxed);
  return result;
}

}  // namespace

void* MemAlloc(std::size_t bytes) { return Allocate(bytes, false); }
void* MemAllocZeroed(std::size_t bytes) { return Allocate(bytes, true); }

void* MemAllocLarge(std::size_t bytes) {
  const std::size_t page = LargePageBytes();
  if (page == 0 || bytes < page) return MemAlloc(bytes);
  if (bytes > static_cast<std::size_t>(-1) - 2 * kHeader - page) return nullptr;
  std::size_t before;
  char* raw = TakeCounted(bytes, 2 * kHeader + page + bytes, false, &before);
  if (raw == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + 2 * kHeader;
  char* block = raw + (((start + page - 1) & ~static_cast<std::uintptr_t>(page - 1)) -
                       reinterpret_cast<std::uintptr_t>(raw));
  const std::size_t word = bytes | kLargeFlag;
  const std::size_t offset = static_cast<std::size_t>(block - raw);
  std::memcpy(block - kHeader, &word, sizeof word);
  std::memcpy(block - 2 * kHeader, &offset, sizeof offset);
  NotePeak(before + bytes);
  AdviseLargeBlock(block, bytes);
  return block;
}

void MemFree(void* block) {
  if (block == nullptr) return;
  char* at = static_cast<char*>(block);
  std::size_t word;
  std::memcpy(&word, at - kHeader, sizeof word);
  char* raw = at - kHeader;
  if ((word & kLargeFlag) != 0) {
    std::size_t offset;
    std::memcpy(&offset, at - 2 * kHeader, sizeof offset);
    raw = at - offset;
  }
  g_in_use.fetch_sub(word & ~kLargeFlag, std::memory_order_relaxed);
  std::free(raw);
}

bool ReserveStore(void** array, std::int32_t count, std::int32_t* capacity, std::int64_t needed,
                  std::size_t recordBytes) {
  if (needed <= *capacity) return true;
  if (needed > 0x7FFFFFFF) return false;  // the count would not fit the field
  std::int64_t grown = *capacity == 0 ? 10000 : *capacity;
  while (grown < needed) grown *= 2;
  if (grown > 0x7FFFFFFF) return false;
  if (static_cast<std::uint64_t>(grown) > static_cast<std::size_t>(-1) / recordBytes) return false;
  const std::size_t bytes = static_cast<std::size_t>(grown) * recordBytes;
  if (*array == nullptr) {
    *array = MemAlloc(bytes);
    if (*array == nullptr) return false;
  } else {
    // The store keeps its records across the move; counted as a new block
    // beside the old one, as a copy would need, so limits and peaks are the
    // same. The runtime may move the pages instead of copying them, which
    // spares touching fresh memory for the records already stored.
    void* bigger = Reallocate(*array, bytes);
    if (bigger == nullptr) return false;
    *array = bigger;
  }
  *capacity = static_cast<std::int32_t>(grown);
  return true;
}

bool GrowStore(void** array, std::int32_t count, std::int32_t* capacity, std::size_t recordBytes) {
  if (count < *capacity) return true;
  if (count > 0x3FFFFFFF) return false;  // twice the count would not fit the field
  if (!ReserveStore(array, count, capacity, static_cast<std::int64_t>(count) + 1, recordBytes))
    return false;
  // A store grown record by record is written through to its end: large pages
  // spare a fault per small page of it (about 2.8 us each on a VM). Reserved
  // stores, filled at once at a run's end, keep small pages: there the one
  // large fault's wait is not spread over the work.
  const std::size_t bytes = static_cast<std::size_t>(*capacity) * recordBytes;
  if (LargePageBytes() != 0 && bytes >= 2 * LargePageBytes()) AdviseLargeBlock(*array, bytes);
  return true;
}

std::size_t MemBytesInUse() { return g_in_use.load(std::memory_order_relaxed); }
std::size_t MemPeakBytesInUse() { return g_peak.load(std::memory_order_relaxed); }
void ResetMemPeakForTesting() { g_peak.store(MemBytesInUse(), std::memory_order_relaxed); }
void SetMemLimitForTesting(std::size_t limit) { g_limit.store(limit, std::memory_order_relaxed); }

}  // namespace iw
