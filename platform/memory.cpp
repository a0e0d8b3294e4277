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
// it holds the block's offset in the block it was carved from.
constexpr std::size_t kLargeFlag = ~(static_cast<std::size_t>(-1) >> 1);
// The size word of a block whose pages were mapped from the system has this bit
// set. A 32-bit size word has no bit to spare (a block there may pass 1 GiB):
// no block is mapped there.
constexpr std::size_t kMappedFlag = sizeof(std::size_t) >= 8 ? kLargeFlag >> 1 : 0;
constexpr std::size_t kSizeBits = ~(kLargeFlag | kMappedFlag);

// Blocks of this many bytes and more are mapped here, where the system maps
// pages. The runtime maps blocks of that size itself, but at any address, and
// moves them to any address as they grow, which splits their large pages; and
// once such a block is advised for large pages, its mapping is split and it is
// copied instead. Smaller blocks stay on the runtime's heap, which keeps freed
// pages for the next run. Under the address sanitizer every block stays on the
// heap, whose bounds it checks.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMapBytes = static_cast<std::size_t>(-1);
#else
constexpr std::size_t kMapBytes =
    kMappedFlag != 0 ? std::size_t{32} << 20 : static_cast<std::size_t>(-1);
#endif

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

// The caller's part of a raw block: the size and the flags in its header.
void* Finish(void* raw, std::size_t bytes, std::size_t flags, std::size_t before) {
  const std::size_t word = bytes | flags;
  std::memcpy(raw, &word, sizeof word);
  NotePeak(before + bytes);
  return static_cast<char*>(raw) + kHeader;
}

// A raw block of total bytes: pages mapped from the system when total reaches
// kMapBytes and the system maps them here (zero-filled then, and backed by
// large pages where they can be when large), else from the runtime's heap,
// zero-filled when zeroed. *mapped tells which. Null when memory runs out.
char* TakeRaw(std::size_t total, bool zeroed, bool large, bool* mapped) {
  *mapped = false;
  if (total >= kMapBytes) {
    if (void* pages = MapPages(total, large)) {
      *mapped = true;
      return static_cast<char*>(pages);
    }
  }
  return static_cast<char*>(zeroed ? std::calloc(1, total) : std::malloc(total));
}

void ReleaseRaw(char* raw, std::size_t total, bool mapped) {
  if (mapped) {
    UnmapPages(raw, total);
  } else {
    std::free(raw);
  }
}

// Counts bytes more as in use and takes a raw block of total bytes (TakeRaw);
// null, with nothing counted, when the test limit would be passed or memory
// runs out. *before receives the bytes in use before.
char* TakeCounted(std::size_t bytes, std::size_t total, bool zeroed, bool large,
                  std::size_t* before, bool* mapped) {
  if (!CountIn(bytes, before)) return nullptr;
  char* raw = TakeRaw(total, zeroed, large, mapped);
  if (raw == nullptr) g_in_use.fetch_sub(bytes, std::memory_order_relaxed);
  return raw;
}

// A block of bytes bytes, zero-filled when zeroed; large: it may be backed by
// large pages where the system has them (AdviseLargeBlock).
void* Allocate(std::size_t bytes, bool zeroed, bool large) {
  if (bytes > kSizeBits - kHeader) return nullptr;
  std::size_t before;
  bool mapped;
  char* raw = TakeCounted(bytes, kHeader + bytes, zeroed, large, &before, &mapped);
  if (raw == nullptr) return nullptr;
  void* block = Finish(raw, bytes, mapped ? kMappedFlag : 0, before);
  if (large && !mapped) AdviseLargeBlock(block, bytes);
  return block;
}

// Moves a block of Allocate to one of bytes bytes, keeping its content up to
// the smaller size; null when memory runs out or the test limit would be
// passed by the old and the new block together (the old block then stays).
// Mapped pages move to the larger mapping; a heap block that grows to be
// mapped is copied once. large as for Allocate.
void* Reallocate(void* block, std::size_t bytes, bool large) {
  if (bytes > kSizeBits - kHeader) return nullptr;
  char* raw = static_cast<char*>(block) - kHeader;
  std::size_t word;
  std::memcpy(&word, raw, sizeof word);
  const std::size_t old = word & kSizeBits;
  const bool wasMapped = (word & kMappedFlag) != 0;
  std::size_t before;
  if (!CountIn(bytes, &before)) return nullptr;
  const bool big = kHeader + bytes >= kMapBytes;
  void* moved = nullptr;
  bool mapped = false;
  if (wasMapped && big) {
    moved = RemapPages(raw, kHeader + old, kHeader + bytes, large);
    mapped = true;
  } else {
    char* fresh = big ? static_cast<char*>(MapPages(kHeader + bytes, large)) : nullptr;
    mapped = fresh != nullptr;
    if (fresh == nullptr && !wasMapped) {
      moved = std::realloc(raw, kHeader + bytes);  // in place where the heap can
    } else {
      if (fresh == nullptr) fresh = static_cast<char*>(std::malloc(kHeader + bytes));
      if (fresh != nullptr) {
        std::memcpy(fresh + kHeader, block, old < bytes ? old : bytes);
        ReleaseRaw(raw, kHeader + old, wasMapped);
        moved = fresh;
      }
    }
  }
  if (moved == nullptr) {
    g_in_use.fetch_sub(bytes, std::memory_order_relaxed);
    return nullptr;
  }
  void* result = Finish(moved, bytes, mapped ? kMappedFlag : 0, before);
  g_in_use.fetch_sub(old, std::memory_order_relaxed);
  if (large && !mapped) AdviseLargeBlock(result, bytes);
  return result;
}

}  // namespace

void* MemAlloc(std::size_t bytes) { return Allocate(bytes, false, false); }
void* MemAllocZeroed(std::size_t bytes) { return Allocate(bytes, true, false); }

void* MemAllocLarge(std::size_t bytes) {
  const std::size_t page = LargePageBytes();
  if (page == 0 || bytes < page) return MemAlloc(bytes);
  if (bytes > kSizeBits - 2 * kHeader - page) return nullptr;
  std::size_t before;
  bool mapped;
  // The block is never moved, so the advice may split a mapping; it covers the
  // large pages from the aligned start on, while the header keeps a small one.
  char* raw = TakeCounted(bytes, 2 * kHeader + page + bytes, false, false, &before, &mapped);
  if (raw == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + 2 * kHeader;
  char* block = raw + (((start + page - 1) & ~static_cast<std::uintptr_t>(page - 1)) -
                       reinterpret_cast<std::uintptr_t>(raw));
  const std::size_t word = bytes | kLargeFlag | (mapped ? kMappedFlag : 0);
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
  const std::size_t bytes = word & kSizeBits;
  char* raw = at - kHeader;
  std::size_t total = kHeader + bytes;
  if ((word & kLargeFlag) != 0) {
    std::size_t offset;
    std::memcpy(&offset, at - 2 * kHeader, sizeof offset);
    raw = at - offset;
    total = 2 * kHeader + LargePageBytes() + bytes;
  }
  g_in_use.fetch_sub(bytes, std::memory_order_relaxed);
  ReleaseRaw(raw, total, (word & kMappedFlag) != 0);
}

namespace {

// ReserveStore's move; byRecord: the store is grown record by record
// (GrowStore). Such a store is written through to its end, so once it spans two
// large pages it is backed by them where the system has them: a fault per
// small page costs about 2.8 us on a VM. Reserved stores, filled at once at a
// run's end, keep small pages: there the one large fault's wait is not spread
// over the work, and where several threads fill one, a large fault can stall
// one of them for milliseconds while the system compacts memory for it.
bool Reserve(void** array, std::int32_t* capacity, std::int64_t needed, std::size_t recordBytes,
             bool byRecord) {
  if (needed <= *capacity) return true;
  if (needed > 0x7FFFFFFF) return false;  // the count would not fit the field
  std::int64_t grown = *capacity == 0 ? 10000 : *capacity;
  while (grown < needed) grown *= 2;
  if (grown > 0x7FFFFFFF) return false;
  if (static_cast<std::uint64_t>(grown) > static_cast<std::size_t>(-1) / recordBytes) return false;
  const std::size_t bytes = static_cast<std::size_t>(grown) * recordBytes;
  const bool large = byRecord && LargePageBytes() != 0 && bytes >= 2 * LargePageBytes();
  if (*array == nullptr) {
    *array = Allocate(bytes, false, large);
    if (*array == nullptr) return false;
  } else {
    // The store keeps its records across the move; counted as a new block
    // beside the old one, as a copy would need, so limits and peaks are the
    // same. A mapped store's pages move instead of being copied, which spares
    // touching fresh memory for the records already stored.
    void* bigger = Reallocate(*array, bytes, large);
    if (bigger == nullptr) return false;
    *array = bigger;
  }
  *capacity = static_cast<std::int32_t>(grown);
  return true;
}

}  // namespace

bool ReserveStore(void** array, std::int32_t count, std::int32_t* capacity, std::int64_t needed,
                  std::size_t recordBytes) {
  return Reserve(array, capacity, needed, recordBytes, false);
}

bool GrowStore(void** array, std::int32_t count, std::int32_t* capacity, std::size_t recordBytes) {
  if (count < *capacity) return true;
  if (count > 0x3FFFFFFF) return false;  // twice the count would not fit the field
  return Reserve(array, capacity, static_cast<std::int64_t>(count) + 1, recordBytes, true);
}

std::size_t MemBytesInUse() { return g_in_use.load(std::memory_order_relaxed); }
std::size_t MemPeakBytesInUse() { return g_peak.load(std::memory_order_relaxed); }
void ResetMemPeakForTesting() { g_peak.store(MemBytesInUse(), std::memory_order_relaxed); }
void SetMemLimitForTesting(std::size_t limit) { g_limit.store(limit, std::memory_order_relaxed); }

}  // namespace iw
