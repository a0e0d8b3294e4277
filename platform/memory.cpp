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

std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_limit{0};

void* Allocate(std::size_t bytes, bool zeroed) {
  if (bytes > static_cast<std::size_t>(-1) - kHeader) return nullptr;
  const std::size_t limit = g_limit.load(std::memory_order_relaxed);
  const std::size_t before = g_in_use.fetch_add(bytes, std::memory_order_relaxed);
  if (limit != 0 && before + bytes > limit) {
    g_in_use.fetch_sub(bytes, std::memory_order_relaxed);
    return nullptr;
  }
  void* raw = zeroed ? std::calloc(1, kHeader + bytes) : std::malloc(kHeader + bytes);
  if (raw == nullptr) {
    g_in_use.fetch_sub(bytes, std::memory_order_relaxed);
    return nullptr;
  }
  std::memcpy(raw, &bytes, sizeof bytes);
  return static_cast<char*>(raw) + kHeader;
}

}  // namespace

void* MemAlloc(std::size_t bytes) { return Allocate(bytes, false); }
void* MemAllocZeroed(std::size_t bytes) { return Allocate(bytes, true); }

void MemFree(void* block) {
  if (block == nullptr) return;
  char* raw = static_cast<char*>(block) - kHeader;
  std::size_t bytes;
  std::memcpy(&bytes, raw, sizeof bytes);
  g_in_use.fetch_sub(bytes, std::memory_order_relaxed);
  std::free(raw);
}

std::size_t MemBytesInUse() { return g_in_use.load(std::memory_order_relaxed); }
void SetMemLimitForTesting(std::size_t limit) { g_limit.store(limit, std::memory_order_relaxed); }

}  // namespace iw
