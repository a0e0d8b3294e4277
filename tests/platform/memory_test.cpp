// The counting allocator of the stores and its test limit.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace iw {
namespace {

TEST(Memory, CountsBytesInUseAndHonoursTheLimit) {
  const std::size_t base = MemBytesInUse();
  void* a = MemAlloc(1000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(MemBytesInUse(), base + 1000);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % alignof(double), 0u);
  std::memset(a, 0xab, 1000);

  SetMemLimitForTesting(base + 1500);
  EXPECT_EQ(MemAlloc(600), nullptr);
  EXPECT_EQ(MemBytesInUse(), base + 1000) << "a refused block counts nothing";
  void* b = MemAllocZeroed(500);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(static_cast<unsigned char*>(b)[i], 0);
  SetMemLimitForTesting(0);

  MemFree(a);
  MemFree(b);
  MemFree(nullptr);
  EXPECT_EQ(MemBytesInUse(), base);
}

TEST(Memory, AHugeRequestIsNullNotACrash) {
  EXPECT_EQ(MemAlloc(static_cast<std::size_t>(-1)), nullptr);
  EXPECT_EQ(MemAllocZeroed(static_cast<std::size_t>(-1) - 4), nullptr);
  EXPECT_EQ(MemAllocLarge(static_cast<std::size_t>(-1) - 4), nullptr);
}

// Large blocks count their bytes only, are aligned to the large pages where
// there are some, hold what is written at both ends and go back through MemFree.
TEST(Memory, LargeBlocksAreCountedAlignedAndReleased) {
  const std::size_t page = LargePageBytes();
  EXPECT_EQ(page & (page - 1), 0u) << "a power of two or 0";
  const std::size_t base = MemBytesInUse();
  for (const std::size_t bytes :
       {std::size_t{4096}, (std::size_t{3} << 20) + 24, (std::size_t{40} << 20) + 24}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(MemAllocLarge(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MemBytesInUse(), base + bytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(double), 0u);
    if (page != 0 && bytes >= page) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % page, 0u);
    }
    block[0] = 1;
    block[bytes - 1] = 2;
    EXPECT_EQ(block[0] + block[bytes - 1], 3);
    MemFree(block);
    EXPECT_EQ(MemBytesInUse(), base);
  }
  SetMemLimitForTesting(base + (std::size_t{1} << 20));
  EXPECT_EQ(MemAllocLarge(std::size_t{3} << 20), nullptr);
  EXPECT_EQ(MemBytesInUse(), base) << "a refused block counts nothing";
  SetMemLimitForTesting(0);
}

// A store grown record by record from 10000 records to 40 MiB keeps every
// record at each move: on the heap, from there into pages of its own and
// between those. Large zeroed blocks are zero; a growth the limit refuses
// leaves the store as it was; every byte is given back.
TEST(Memory, GrowingStoresKeepTheirRecordsAsTheyMove) {
  const std::size_t base = MemBytesInUse();
  constexpr std::size_t kZeroed = std::size_t{40} << 20;
  auto* zeros = static_cast<unsigned char*>(MemAllocZeroed(kZeroed));
  ASSERT_NE(zeros, nullptr);
  std::size_t nonZero = 0;
  for (std::size_t n = 0; n < kZeroed; n += 64) nonZero += zeros[n] != 0;
  EXPECT_EQ(nonZero, 0u);
  MemFree(zeros);
  EXPECT_EQ(MemBytesInUse(), base);

  void* array = nullptr;
  std::int32_t capacity = 0;
  std::int32_t count = 0;
  for (; count < 5000000; ++count) {
    ASSERT_TRUE(GrowStore(&array, count, &capacity, sizeof(std::int64_t)));
    static_cast<std::int64_t*>(array)[count] = count * 7919LL;
  }
  EXPECT_EQ(capacity, 5120000);
  EXPECT_EQ(MemBytesInUse(), base + std::size_t{5120000} * sizeof(std::int64_t));
  std::int32_t wrong = 0;
  for (std::int32_t n = 0; n < count; ++n)
    wrong += static_cast<std::int64_t*>(array)[n] != n * 7919LL;
  EXPECT_EQ(wrong, 0);

  // Room for 10240000 records would pass the limit beside the store.
  SetMemLimitForTesting(MemBytesInUse() + (std::size_t{50} << 20));
  void* const kept = array;
  EXPECT_FALSE(ReserveStore(&array, count, &capacity, 6000000, sizeof(std::int64_t)));
  SetMemLimitForTesting(0);
  EXPECT_EQ(array, kept);
  EXPECT_EQ(capacity, 5120000);
  EXPECT_EQ(static_cast<std::int64_t*>(array)[count - 1], (count - 1) * 7919LL);
  MemFree(array);
  EXPECT_EQ(MemBytesInUse(), base);
}

}  // namespace
}  // namespace iw
